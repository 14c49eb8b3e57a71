// The compiler process is started with posix_spawn (the caller already runs worker threads and GTK, so
// nothing but exec may follow a fork) and shares one memory file with its parent: the request goes in,
// the response replaces it. One descriptor is all a compile needs in the caller, so it still works
// where a process may open only a few; the end is found by polling waitpid against the deadline for
// the same reason. Not done: reusing one process for several compiles (each start costs a few ms).
#include "CompilerProcess.h"
#include "Testing.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef ROVA_HLSL_COMPILER
#error "ROVA_HLSL_COMPILER must name the compiler process's executable"
#endif

extern char** environ;

namespace rova::d3dcompiler {
namespace {

std::string& ExecutablePath() {
    static std::string path = ROVA_HLSL_COMPILER;
    return path;
}

// Real shaders compile here in tens of milliseconds; 30 s is far beyond them and still a short wait
// for a user who sees no window until the shaders are made.
constexpr std::uint64_t kDefaultSeconds = 30;
constexpr std::uint64_t kMaxSeconds = 24 * 3600;
// Real shaders need tens of MiB; 4 GiB (half the machine's memory where that is less) stops a
// runaway before it pushes the machine into swap.
constexpr std::uint64_t kDefaultMebibytes = 4096;
constexpr std::uint64_t kMaxMebibytes = std::uint64_t{1} << 24;

std::uint64_t DefaultMebibytes() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kDefaultMebibytes;
    const std::uint64_t half =
        (static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)) >> 21;
    return half < kDefaultMebibytes ? std::max<std::uint64_t>(half, 1) : kDefaultMebibytes;
}

bool ReadVariable(const char* name, const char* unit, std::uint64_t max, std::uint64_t* value,
                  std::string* error) {
    const char* text = std::getenv(name);
    if (!text)
        return true;
    const char* end = text + std::strlen(text);
    std::uint64_t parsed = 0;
    auto [at, failure] = std::from_chars(text, end, parsed);
    if (failure == std::errc() && at == end && at != text && parsed >= 1 && parsed <= max) {
        *value = parsed;
        return true;
    }
    *error = std::string(name) + "=" + text + " is not a whole number of " + unit + " from 1 to " +
             std::to_string(max);
    return false;
}

// The request in a memory file the child reads as its standard input; -1 when it cannot be made.
int WriteRequestFile(const std::string& bytes, std::string* error) {
    const int fd = memfd_create("rova-hlsl-request", MFD_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot make the HLSL compiler's request file: ") + std::strerror(errno);
        return -1;
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            *error = std::string("cannot write the HLSL compiler's request: ") + std::strerror(errno);
            close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(put);
    }
    return fd;
}

// Standard input is the request file; nothing else of the caller's is inherited, and every signal is
// back to its default and unblocked (the caller's threads may block or ignore some).
pid_t Spawn(int requestFd, const CompileLimits& limits, std::string* error) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, requestFd, STDIN_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string bytes = std::to_string(limits.mebibytes << 20);
    // One second past the deadline: the parent's own kill comes first unless the parent is gone.
    const std::string cpuSeconds = std::to_string(limits.seconds + 1);
    char* argv[] = {const_cast<char*>(CompilerExecutable().c_str()), const_cast<char*>(bytes.c_str()),
                    const_cast<char*>(cpuSeconds.c_str()), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        *error = "cannot start the HLSL compiler " + CompilerExecutable() + ": " + std::strerror(failed);
        return -1;
    }
    return pid;
}

enum class Ending { Failed, Exited, TimedOut, Unknown }; // Failed: never started

// Waits for the child until the deadline, then kills it; *status is waitpid's.
Ending Wait(pid_t pid, std::chrono::steady_clock::time_point deadline, int* status) {
    using namespace std::chrono;
    for (;;) {
        const pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid)
            return Ending::Exited;
        if (done < 0 && errno != EINTR)
            return Ending::Unknown; // reaped elsewhere (SIGCHLD ignored): only the response can tell
        if (steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
            }
            return Ending::TimedOut;
        }
        std::this_thread::sleep_for(microseconds(500)); // the most a compile's answer waits
    }
}

bool ReadResponse(int fd, CompileResponse* response) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size <= 0)
        return false;
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return DecodeResponse(bytes, response);
}

// The limit of this process (and so of the compiler process) on `resource`; RLIM_INFINITY if none.
rlim_t InheritedLimit(int resource) {
    rlimit limit{};
    return getrlimit(resource, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
}

std::string TimeLimitText(const CompileLimits& limits) {
    return "compiling took longer than " + std::to_string(limits.seconds) + " s, the limit for one shader (" +
           kTimeLimitVariable + "=SECONDS sets it)";
}

// SIGXCPU: the compiler process's backstop, or a lower processor-time limit it inherited.
std::string CpuLimitText(const CompileLimits& limits) {
    const rlim_t cpu = InheritedLimit(RLIMIT_CPU);
    if (cpu == RLIM_INFINITY || cpu > limits.seconds)
        return TimeLimitText(limits);
    return "compiling used more than " + std::to_string(cpu) +
           " s of processor time, the limit this program runs under (ulimit -t), below the " +
           std::to_string(limits.seconds) + " s for one shader that " + kTimeLimitVariable + "=SECONDS sets";
}

std::string MemoryLimitText(const CompileLimits& limits) {
    return "compiling needed more than " + std::to_string(limits.mebibytes) +
           " MiB of memory, the limit for one shader (" + kMemoryLimitVariable + "=MIB sets it)";
}

std::string InheritedMemoryText(const CompileLimits& limits) {
    const rlim_t bytes = InheritedLimit(RLIMIT_AS);
    const std::string amount =
        bytes == RLIM_INFINITY ? std::string() : " (" + std::to_string(bytes >> 10) + " KiB)";
    return "compiling needed more memory than the address-space limit this program runs under allows" +
           amount + ": ulimit -v sets it, below the " + std::to_string(limits.mebibytes) +
           " MiB for one shader that " + kMemoryLimitVariable + "=MIB sets";
}

std::string TooDeepText() {
    const rlim_t stack = std::min<rlim_t>(InheritedLimit(RLIMIT_STACK), rlim_t{64} << 20);
    return "the shader is nested too deeply for the HLSL compiler, which ran out of its " +
           std::to_string(stack >> 20) +
           " MiB of stack: nest fewer parentheses, blocks or calls (ulimit -s sets the stack)";
}

// What the child's end says, when it brought no response.
std::string Explain(int status, const CompileLimits& limits) {
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return CpuLimitText(limits);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExitOutOfMemory)
        return MemoryLimitText(limits);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExitOutOfInheritedMemory)
        return InheritedMemoryText(limits);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExitTooDeep)
        return TooDeepText();
    if (WIFSIGNALED(status))
        return "the HLSL compiler " + CompilerExecutable() + " stopped on signal " +
               std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    return "the HLSL compiler " + CompilerExecutable() + " ended with exit code " +
           std::to_string(WEXITSTATUS(status)) + " and no answer";
}

} // namespace

bool ReadCompileLimits(CompileLimits* limits, std::string* error) {
    *limits = {kDefaultSeconds, DefaultMebibytes()};
    return ReadVariable(kTimeLimitVariable, "seconds", kMaxSeconds, &limits->seconds, error) &&
           ReadVariable(kMemoryLimitVariable, "MiB", kMaxMebibytes, &limits->mebibytes, error);
}

bool RunCompilerProcess(const CompileRequest& request, const CompileLimits& limits, CompileResponse* response,
                        std::string* error) {
    const int fd = WriteRequestFile(EncodeRequest(request), error);
    if (fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.seconds);
    const pid_t pid = Spawn(fd, limits, error);
    int status = 0;
    const Ending ending = pid < 0 ? Ending::Failed : Wait(pid, deadline, &status);
    bool answered = false;
    if (ending == Ending::TimedOut)
        *error = TimeLimitText(limits);
    else if (ending == Ending::Exited && !(WIFEXITED(status) && WEXITSTATUS(status) == kExitCompiled))
        *error = Explain(status, limits);
    else if (ending != Ending::Failed && !(answered = ReadResponse(fd, response)))
        *error = "the HLSL compiler " + CompilerExecutable() + " gave no readable answer";
    close(fd);
    return answered;
}

const std::string& CompilerExecutable() {
    return ExecutablePath();
}

void SetCompilerExecutableForTesting(const std::string& path) {
    ExecutablePath() = path.empty() ? std::string(ROVA_HLSL_COMPILER) : path;
}

} // namespace rova::d3dcompiler
