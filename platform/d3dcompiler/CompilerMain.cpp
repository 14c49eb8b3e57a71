// rova-hlsl-compiler: the compiler process D3DCompileFromFile starts for every shader, so that a shader
// that would cost the front end hours or gigabytes costs only this process, inside the limits it is
// given. Usage: rova-hlsl-compiler ADDRESS-SPACE-BYTES CPU-SECONDS, with the request as standard input,
// a file it may rewrite: the response replaces the request in it. Nothing is printed; how it ended is
// its exit code (Protocol.h). Not a command-line compiler for people: no options, no files of its own.
#include "Protocol.h"
#include "Shaderc.h"

#include <algorithm>
#include <alloca.h>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace rova::d3dcompiler;

bool ParseNumber(const char* text, rlim_t* value) {
    const char* end = text + std::strlen(text);
    unsigned long long parsed = 0;
    auto [at, error] = std::from_chars(text, end, parsed);
    *value = static_cast<rlim_t>(parsed);
    return error == std::errc() && at == end && at != text && parsed > 0;
}

// The stack the front end may use: from the program's file name, the highest string on the initial
// stack, down to `stackBottom` (set by ClaimStack).
std::uintptr_t stackTop = 0, stackBottom = 0;

// The stack's growth counts against the address space too, and a stack page the kernel cannot add is
// a segmentation fault: so the stack is grown to its own limit (at most 64 MiB) before the address
// space is limited, and reaching that limit is always a failed allocation, which OutOfMemory reports.
void ClaimStack() {
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) != 0)
        return;
    const rlim_t limit = std::min<rlim_t>(stack.rlim_cur, rlim_t{64} << 20);
    stackTop = static_cast<std::uintptr_t>(getauxval(AT_EXECFN));
    stackBottom = stackTop > limit ? stackTop - limit : 0;
    const auto here = reinterpret_cast<std::uintptr_t>(&stack);
    const std::uintptr_t margin = std::uintptr_t{64} << 10;
    if (stackTop <= here || stackTop - here + margin >= limit)
        return;
    volatile char* bottom = static_cast<volatile char*>(alloca(limit - (stackTop - here) - margin));
    bottom[0] = 0;
}

// A fault just below the stack is the front end's recursion (deeply nested source) running out of it:
// that is the shader's fault, said as such; any other fault ends the process as it would have.
void OnFault(int, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t guard = std::uintptr_t{1} << 20;
    if (stackTop && at < stackTop && at + guard >= stackBottom)
        _exit(kExitTooDeep);
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
}

void CatchStackOverflow() {
    static char alternate[64 << 10];
    const stack_t stack{alternate, 0, sizeof alternate};
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    if (sigaltstack(&stack, nullptr) == 0)
        sigaction(SIGSEGV, &action, nullptr);
}

// A limit is never raised above what the process inherited (a user's `ulimit -v` or `-t`), which an
// unprivileged process could not do anyway; true when the inherited one is the lower.
bool LowerLimit(int resource, rlim_t soft, rlim_t hard, bool* inheritedLower) {
    rlimit inherited{};
    if (getrlimit(resource, &inherited) != 0)
        return false;
    const rlimit wanted{std::min(soft, inherited.rlim_cur), std::min(hard, inherited.rlim_max)};
    if (inheritedLower)
        *inheritedLower = inherited.rlim_cur < soft;
    return setrlimit(resource, &wanted) == 0;
}

// Set when the address space is limited below what was asked by the limit this process inherited.
bool memoryInherited = false;

// No core file (it would land in the user's shader folder); the CPU limit is a backstop for a parent
// that died, whose own deadline would otherwise never come.
bool SetLimits(rlim_t addressSpace, rlim_t cpuSeconds) {
    return LowerLimit(RLIMIT_CORE, 0, 0, nullptr) &&
           LowerLimit(RLIMIT_CPU, cpuSeconds, cpuSeconds + 1, nullptr) &&
           LowerLimit(RLIMIT_AS, addressSpace, addressSpace, &memoryInherited);
}

void OutOfMemory() {
    _exit(memoryInherited ? kExitOutOfInheritedMemory : kExitOutOfMemory);
}

bool ReadRequest(std::string* bytes) {
    char chunk[65536];
    for (off_t at = 0;;) {
        const ssize_t got = pread(STDIN_FILENO, chunk, sizeof chunk, at);
        if (got == 0)
            return true;
        if (got < 0)
            return false;
        bytes->append(chunk, static_cast<std::size_t>(got));
        at += got;
    }
}

bool WriteResponse(const std::string& bytes) {
    if (ftruncate(STDIN_FILENO, 0) != 0)
        return false;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = pwrite(STDIN_FILENO, bytes.data() + done, bytes.size() - done, done);
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    rlim_t addressSpace = 0, cpuSeconds = 0;
    if (argc != 3 || !ParseNumber(argv[1], &addressSpace) || !ParseNumber(argv[2], &cpuSeconds))
        _exit(kExitBadRequest);
    ClaimStack();
    CatchStackOverflow();
    if (!SetLimits(addressSpace, cpuSeconds))
        _exit(kExitBadRequest);
    std::set_new_handler(OutOfMemory);
    CompileRequest request;
    {
        std::string bytes;
        if (!ReadRequest(&bytes) || !DecodeRequest(bytes, &request))
            _exit(kExitBadRequest);
    }
    CompileResponse response;
    if (!CompileWithShaderc(request, &response))
        OutOfMemory(); // shaderc fails to start only when it cannot allocate
    // _exit: no destructors of the front end's globals, whose work is done.
    _exit(WriteResponse(EncodeResponse(response)) ? kExitCompiled : kExitWriteFailed);
}
