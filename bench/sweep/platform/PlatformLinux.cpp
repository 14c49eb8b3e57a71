// rova-bench on Linux: readings from /proc, /etc/os-release and uname; POSIX signals and files; and our
// layer's own hooks (vulkan/Testing.h, NativeWindow.h) for the offscreen window, the presented frame and
// the device's counts. The references' shaders are compiled by the layer's HLSL compiler at run time, from
// the same file ROVA compiles. The device's identity is LayerHooks.cpp's.
#include "platform/Platform.h"

#include "Harness.h"
#include "NativeWindow.h"
#include "base/Text.h"
#include "vulkan/Testing.h"

#include "loop/GameLoop.h"

#include <d3dcompiler.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <map>
#include <sched.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace rova::bench::platform {
namespace {

std::string Reason() {
    return std::strerror(errno);
}

std::string ValueAfterColon(const std::string& path, const std::string& key) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(key, 0) == 0) {
            std::size_t colon = line.find(':');
            if (colon != std::string::npos && colon + 1 < line.size())
                return line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    }
    return "";
}

void (*interruptCallback)(int, const char*) = nullptr;

void OnSignal(int signal) {
    const char* name = signal == SIGINT ? "Ctrl-C" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
    if (interruptCallback != nullptr)
        interruptCallback(128 + signal, name);
}

} // namespace

// ---- Targets ---------------------------------------------------------------------------------------

Target DefaultTarget() {
    return Target::Offscreen;
}

const char* TargetHelp() {
    return "offscreen: where ROVA draws: offscreen, window (needs a display), null (CPU cost alone)";
}

bool TargetAvailable(Target, std::string*) {
    return true;
}

bool WindowsAvailable(std::string* error) {
    if (std::getenv("DISPLAY") != nullptr)
        return true;
    *error = "the window target needs a display (DISPLAY is not set)";
    return false;
}

void WindowSizeForClient(DWORD, unsigned*, unsigned*) {}

HWND CreateOffscreenWindow(unsigned width, unsigned height) {
    return user32::CreateOffscreenWindow(width, height);
}

void InitializeLoop(GameLoop& loop, HWND& window, Target target) {
    harness::Initialize(loop, window, target == Target::Null ? d3d11::Backend::Null : d3d11::Backend::Vulkan);
}

// ---- Machine and noise -----------------------------------------------------------------------------

std::string CpuName() {
    return ValueAfterColon("/proc/cpuinfo", "model name");
}

std::uint64_t MemoryBytes() {
    std::istringstream memory(ValueAfterColon("/proc/meminfo", "MemTotal"));
    unsigned long long kibibytes = 0;
    return memory >> kibibytes ? kibibytes * 1024 : 0;
}

unsigned UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
}

// Each online CPU's package and core as sysfs numbers them: the distinct pairs are the cores.
void CpuCores(unsigned* cores, unsigned* threadsPerCore) {
    *cores = *threadsPerCore = 0;
    std::map<std::pair<long, long>, unsigned> threadsOf;
    for (long cpu = 0; cpu < 4096; ++cpu) {
        const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        long package = -1, core = -1;
        if (!(std::ifstream(topology + "physical_package_id") >> package) ||
            !(std::ifstream(topology + "core_id") >> core)) {
            if (std::ifstream("/sys/devices/system/cpu/cpu" + std::to_string(cpu)).good())
                continue; // offline, or no topology: not counted
            break;
        }
        ++threadsOf[{package, core}];
    }
    *cores = static_cast<unsigned>(threadsOf.size());
    for (const auto& [core, threads] : threadsOf)
        *threadsPerCore = std::max(*threadsPerCore, threads);
}

std::string OperatingSystem() {
    std::ifstream release("/etc/os-release");
    std::string line, name;
    while (std::getline(release, line))
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            name = line.substr(12);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                name = name.substr(1, name.size() - 2);
        }
    utsname uts{};
    std::string kernel =
        uname(&uts) == 0 ? std::string(uts.sysname) + " " + uts.release + " " + uts.machine : "";
    return name.empty() ? kernel : name + ", " + kernel;
}

std::tm UtcTime(std::time_t time) {
    std::tm utc{};
    gmtime_r(&time, &utc);
    return utc;
}

// Read with plain file calls: the soak samples it and counts heap allocations around it.
std::uint64_t ResidentBytes() {
    int file = open("/proc/self/statm", O_RDONLY);
    if (file < 0)
        return 0;
    char text[128] = {};
    ssize_t length = read(file, text, sizeof text - 1);
    close(file);
    unsigned long long size = 0, resident = 0;
    if (length <= 0 || std::sscanf(text, "%llu %llu", &size, &resident) != 2)
        return 0;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::uint64_t HeapInUseBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 0; // the sanitizer's allocator stands in for the C library's, which then holds nothing
#else
    const struct mallinfo2 info = mallinfo2(); // every arena: the driver's threads have their own
    return info.uordblks + info.hblkhd;
#endif
}

double LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string first;
    if (!(file >> first))
        return -1;
    std::istringstream text(first);
    text.imbue(std::locale::classic());
    double load = -1;
    return text >> load ? load : -1;
}

// The kernel's CPU latency request (PM QoS): a limit of 0 us leaves the idle governor only the polling
// state, and the request stands while the file is open. The descriptor is kept to the end of the process.
bool HoldCpusAwake(std::string* why) {
    const int descriptor = open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        *why = std::string("/dev/cpu_dma_latency cannot be opened (") + std::strerror(errno) + ")";
        return false;
    }
    const std::int32_t microseconds = 0;
    if (write(descriptor, &microseconds, sizeof microseconds) != static_cast<ssize_t>(sizeof microseconds)) {
        *why = std::string("/dev/cpu_dma_latency refused the request (") + std::strerror(errno) + ")";
        close(descriptor);
        return false;
    }
    return true;
}

bool ReadCpuTimes(std::uint64_t* total, std::uint64_t* steal) {
    std::ifstream file("/proc/stat");
    std::string label;
    if (!(file >> label) || label != "cpu")
        return false;
    std::uint64_t field = 0;
    for (int i = 0; i < 8 && file >> field; ++i) { // user nice system idle iowait irq softirq steal
        *total += field;
        if (i == 7)
            *steal = field;
    }
    return true;
}

// /proc/self/task/TID/stat: "tid (name) state ..." with minflt the 10th field, majflt the 12th, utime
// and stime the 14th and 15th in clock ticks; the name may hold blanks and parentheses.
bool ReadThreadStat(const std::string& path, ThreadCounters* thread) {
    std::ifstream file(path);
    std::string text;
    if (!std::getline(file, text))
        return false;
    const std::size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    thread->id = std::strtoul(text.c_str(), nullptr, 10);
    thread->name = text.substr(open + 1, close - open - 1);
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    std::uint64_t values[13] = {}; // fields 3 to 15
    for (int i = 0; i < 13 && fields >> field; ++i)
        values[i] = std::strtoull(field.c_str(), nullptr, 10);
    static const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    thread->faults = values[7] + values[9];
    thread->userSeconds = static_cast<double>(values[11]) * tick;
    thread->systemSeconds = static_cast<double>(values[12]) * tick;
    return true;
}

bool ReadThreadCounters(std::vector<ThreadCounters>* threads) {
    threads->clear();
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return false;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        ThreadCounters thread;
        if (ReadThreadStat(std::string("/proc/self/task/") + entry->d_name + "/stat", &thread))
            threads->push_back(std::move(thread)); // a thread that ended meanwhile is left out
    }
    closedir(tasks);
    return !threads->empty();
}

unsigned long CurrentThreadId() {
    return static_cast<unsigned long>(gettid());
}

// ---- Ctrl-C and the signals that end a run --------------------------------------------------------

// SIGTERM (timeout, kill, a shutdown) and SIGHUP (the terminal closed) stop a run as Ctrl-C does, so that
// what it measured is kept; the handler holds the others off while it runs.
void InstallInterruptHandler(void (*onInterrupt)(int, const char*)) {
    interruptCallback = onInterrupt;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        // A run started under nohup (SIGHUP ignored) goes on when its terminal closes.
        if (signal != SIGINT && sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}

// Only write(2) and _exit(2): this runs in the signal handler.
void ExitAtOnce(int code) {
    if (isatty(STDERR_FILENO)) {
        const char clear[] = "\r\033[K";
        const ssize_t ignored = write(STDERR_FILENO, clear, sizeof clear - 1);
        (void)ignored;
    }
    _exit(code);
}

// ---- Files -----------------------------------------------------------------------------------------

bool WriteNewFile(const std::string& path, const std::string& text, std::string* error) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) {
        *error = "cannot create " + path + ": " + Reason();
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(file, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *error = "cannot write " + path + ": " + Reason();
            close(file);
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    if (fsync(file) != 0 || close(file) != 0) {
        *error = "cannot write " + path + ": " + Reason();
        return false;
    }
    return true;
}

bool ReplaceFile(const std::string& from, const std::string& to, std::string* error) {
    if (rename(from.c_str(), to.c_str()) == 0)
        return true;
    *error = "cannot put " + to + " in place: " + Reason();
    return false;
}

void RemoveFile(const std::string& path) {
    unlink(path.c_str());
}

unsigned long ProcessId() {
    return static_cast<unsigned long>(getpid());
}

// After the lock is taken the path must still name the locked file: a holder that finished unlinked it,
// and whoever locked the unlinked file holds nothing.
LockFailure AcquireLock(const std::string& path, std::intptr_t* handle, std::string* reason) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0) {
            *reason = Reason();
            return LockFailure::Open;
        }
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            *reason = Reason();
            close(descriptor);
            return busy ? LockFailure::Busy : LockFailure::Lock;
        }
        struct stat held {
        }, named{};
        if (fstat(descriptor, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            *handle = descriptor;
            return LockFailure::None;
        }
        close(descriptor);
    }
    return LockFailure::Replaced;
}

// Unlinked while still held: a run that opened it before must check it again.
void ReleaseLock(const std::string& path, std::intptr_t handle) {
    unlink(path.c_str());
    close(static_cast<int>(handle));
}

// ---- ROVA's frame ----------------------------------------------------------------------------------

void ArmFrameCapture() {
    d3d11::vulkan::RequestPresentCapture();
}

// The layer takes the image at Present itself.
void CaptureBeforePresent(GameLoop&) {}

bool TakeFrameCapture(GameLoop&, std::vector<std::uint8_t>* rgba, unsigned* width, unsigned* height,
                      std::string* error) {
    d3d11::vulkan::CapturedImage image;
    if (!d3d11::vulkan::TakePresentCapture(&image)) {
        *error = "the layer captured no image";
        return false;
    }
    *width = image.width;
    *height = image.height;
    *rgba = std::move(image.rgba);
    return true;
}

void WaitForFrames(GameLoop& loop) {
    d3d11::vulkan::WaitForGpu(loop.graphics.GetDevice());
}

bool CountLayerObjects(GameLoop& loop, LayerCounts* counts) {
    d3d11::vulkan::LayerStatistics statistics{};
    if (!d3d11::vulkan::GetLayerStatistics(loop.graphics.GetDevice(), &statistics))
        return false;
    counts->liveObjects = statistics.liveObjects;
    counts->arenas = statistics.arenas;
    counts->pipelines = statistics.pipelines;
    counts->uploadBytes = statistics.uploadBytes;
    counts->commandBytes = statistics.commandMemoryBytes;
    return true;
}

// ---- The raw Vulkan references ---------------------------------------------------------------------

// The library our layer has loaded already: the same loader, and the same drivers, for both.
void* VulkanLoaderEntry(std::string* error) {
    static void* entry = [] {
        void* library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
        return library != nullptr ? dlsym(library, "vkGetInstanceProcAddr") : nullptr;
    }();
    if (entry == nullptr)
        *error = "no Vulkan loader (libvulkan.so.1)";
    return entry;
}

bool ReferenceShaderCode(ReferenceShader shader, const std::string& shaderFile,
                         std::vector<std::uint32_t>* code, std::string* error) {
    const D3D_SHADER_MACRO push[] = {{"PUSH", "1"}, {nullptr, nullptr}};
    const D3D_SHADER_MACRO instanced[] = {{"INSTANCED", "1"}, {nullptr, nullptr}};
    struct Source {
        std::string file;
        const char* entry;
        const char* profile;
        const D3D_SHADER_MACRO* defines;
    };
    const Source sources[] = {{shaderFile, "VS", "vs_4_0", nullptr},
                              {shaderFile, "PS", "ps_4_0", nullptr},
                              {ROVA_LADDER_SHADER, "VS", "vs_5_0", push},
                              {ROVA_LADDER_SHADER, "VS", "vs_5_0", instanced}};
    const Source& source = sources[static_cast<int>(shader)];
    ID3DBlob* blob = nullptr;
    ID3DBlob* messages = nullptr;
    const std::wstring wideFile = Utf8ToWide(source.file);
    HRESULT hr = D3DCompileFromFile(wideFile.c_str(), source.defines, nullptr, source.entry, source.profile,
                                    D3DCOMPILE_ENABLE_STRICTNESS, 0, &blob, &messages);
    std::string text;
    if (messages != nullptr) {
        text = static_cast<const char*>(messages->GetBufferPointer());
        messages->Release();
    }
    if (FAILED(hr)) {
        *error = "cannot compile " + source.file + " (" + source.entry + "): " + text;
        return false;
    }
    const std::size_t size = blob->GetBufferSize();
    code->assign((size + 3) / 4, 0);
    std::memcpy(code->data(), blob->GetBufferPointer(), size);
    blob->Release();
    return true;
}

std::string DefaultShaderFolder() {
    return ROVA_SHADER_DIR;
}

} // namespace rova::bench::platform
