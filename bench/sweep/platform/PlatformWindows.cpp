// rova-bench on Windows: the machine from CPUID, the memory status and the system's version (Wine's too,
// under Wine); Ctrl-C through the console's control handler; files through the wide Win32 calls; ROVA on
// the system's Direct3D 11 in a real window, its device named by its DXGI adapter (LayerHooks.h's
// interface) and its frame read back through a staging copy of the back buffer; the Vulkan loader
// (vulkan-1.dll) loaded at run time; the references' SPIR-V compiled at build time (RovaReferenceShaders.h).
// Deliberately not here: the offscreen and null targets, the load average and steal time (Windows keeps
// neither), and counts of the driver's own objects.
#include "platform/Platform.h"

#include "Harness.h"
#include "RovaReferenceShaders.h"
#include "base/Text.h"
#include "platform/LayerHooks.h"

#include "loop/GameLoop.h"

#include <d3d11.h>
#include <dxgi.h>
#include <psapi.h>
#include <windows.h>

#include <cpuid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace rova::bench::platform {
namespace {

// The default argument is evaluated in the caller, so Reason() picks up the calling thread's last
// error before this body makes any call of its own. A caller that has made other calls since the
// failure saves the code first and passes it in, as AcquireLock does.
std::string Reason(DWORD code = GetLastError()) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // fourth-from-last pointer argument, hence the cast of &text; LocalFree below gives it back.
    // IGNORE_INSERTS leaves placeholders such as %1 alone, since no arguments are passed to fill
    // them.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = length > 0 ? WideToUtf8(std::wstring_view(text, length)) : "";
    if (text != nullptr)
        LocalFree(text);
    // System messages end in a full stop and a line break; both go, because callers put the reason
    // inside a sentence or parentheses of their own.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    // A code without a message text still yields something to print: code 1234 becomes "error
    // 1234".
    return reason.empty() ? "error " + std::to_string(code) : reason;
}

std::wstring Wide(const std::string& path) {
    return Utf8ToWide(path);
}

// Set by InstallInterruptHandler and read on the console's control thread, not on the thread that
// set it.
void (*interruptCallback)(int, const char*) = nullptr;

// The exit codes are those of SIGINT and SIGBREAK, as the C runtime numbers them, past 128.
BOOL WINAPI OnConsoleControl(DWORD event) {
    // FALSE hands the other events (console closed, logoff, shutdown) to the next handler in the
    // chain, in the end the system's default.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // SIGINT is 2 and SIGBREAK is 21, so the codes are 128 + 2 = 130 and 128 + 21 = 149.
    if (interruptCallback != nullptr)
        interruptCallback(event == CTRL_C_EVENT ? 130 : 149, event == CTRL_C_EVENT ? "Ctrl-C" : "Ctrl-Break");
    // TRUE ends the chain here. Otherwise the default handler would end the process, whatever the
    // callback decided.
    return TRUE;
}

// The frame the capture is armed for, copied before its Present.
struct Capture {
    // Set by ArmFrameCapture and cleared by the first CaptureBeforePresent after it, so one arming
    // copies one frame at most.
    bool armed = false;
    // True only after a complete copy; width, height and rgba mean something only then.
    bool taken = false;
    unsigned width = 0;
    unsigned height = 0;
    // Tightly packed, width * 4 bytes a row, top row first.
    std::vector<std::uint8_t> rgba;
    // Why the copy failed; empty when none was tried, which TakeFrameCapture reports in words of
    // its own.
    std::string error;
} capture;

// Takes the pointer by reference and nulls it, so a null pointer or a second call does nothing.
// The loop in ListLayerDevices and the shared clean-up in DescribeLayerDevice rely on that.
template <typename T> void Release(T*& object) {
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

// The back buffer through a staging texture: the one read of a swap chain's image Direct3D 11 allows
// before Present, whatever the swap effect.
bool CopyBackBuffer(GameLoop& loop, std::string* error) {
    // GetResource and QueryInterface each add a reference. The resource's goes as soon as the
    // texture interface is held, and the texture's once the copy is recorded, so each early return
    // below releases just what is held by then.
    ID3D11Resource* resource = nullptr;
    loop.graphics.GetRenderTargetView()->GetResource(&resource);
    ID3D11Texture2D* backBuffer = nullptr;
    if (resource == nullptr ||
        FAILED(resource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&backBuffer)))) {
        Release(resource);
        *error = "the render target is not a 2D texture";
        return false;
    }
    Release(resource);
    D3D11_TEXTURE2D_DESC desc{};
    backBuffer->GetDesc(&desc);
    // Only these two layouts are turned into RGBA8. Any other format, the sRGB variants included,
    // is refused with its DXGI number rather than read with the wrong channel order.
    const bool bgra = desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM;
    if (!bgra && desc.Format != DXGI_FORMAT_R8G8B8A8_UNORM) {
        Release(backBuffer);
        *error = "the back buffer's format is " + std::to_string(desc.Format) + ", not RGBA8 or BGRA8";
        return false;
    }
    // The copy keeps the back buffer's size and format, as CopyResource requires. A staging
    // texture can't be bound to the pipeline, so the bind flags go, and the CPU read flag is what
    // lets Map read it.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    if (FAILED(loop.graphics.GetDevice()->CreateTexture2D(&desc, nullptr, &staging))) {
        Release(backBuffer);
        *error = "cannot create a staging texture for the back buffer";
        return false;
    }
    ID3D11DeviceContext* context = loop.graphics.GetImmediateContext();
    context->CopyResource(staging, backBuffer);
    Release(backBuffer);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Without the DO_NOT_WAIT flag, Map blocks until the GPU has finished the copy, so no separate
    // wait is needed before reading the pixels.
    if (FAILED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        Release(staging);
        *error = "cannot map the copy of the back buffer";
        return false;
    }
    capture.width = desc.Width;
    capture.height = desc.Height;
    capture.rgba.resize(static_cast<std::size_t>(desc.Width) * desc.Height * 4);
    // The driver may pad rows, so source and target advance by different steps. At a width of 100
    // a packed row is 400 bytes while RowPitch may be 512; row 2 is then read from byte 1024 and
    // written at byte 800. One memcpy of the whole image would shear it.
    for (unsigned y = 0; y < desc.Height; ++y) {
        const auto* row =
            static_cast<const std::uint8_t*>(mapped.pData) + static_cast<std::size_t>(y) * mapped.RowPitch;
        std::uint8_t* out = &capture.rgba[static_cast<std::size_t>(y) * desc.Width * 4];
        std::memcpy(out, row, desc.Width * 4);
        if (bgra)
            for (unsigned x = 0; x < desc.Width; ++x)
                std::swap(out[4 * x], out[4 * x + 2]);
    }
    context->Unmap(staging, 0);
    Release(staging);
    return true;
}

// The version the system reports of itself, not the one a manifest-less program is told.
std::string WindowsVersion() {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    // ntdll is mapped into every Windows process, so its handle is looked up without loading it,
    // and there is nothing to free.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto getVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW version{};
    // The call checks this size to know which version of the structure it was given, so it has to
    // be set first.
    version.dwOSVersionInfoSize = sizeof version;
    // RtlGetVersion returns an NTSTATUS, where 0 is success, the opposite of the BOOL that most
    // Win32 calls return.
    if (getVersion == nullptr || getVersion(&version) != 0)
        return "Windows";
    return "Windows " + std::to_string(version.dwMajorVersion) + "." +
           std::to_string(version.dwMinorVersion) + "." + std::to_string(version.dwBuildNumber);
}

// Wine's own exports say which Wine runs the program, and on which system.
std::string WineVersion() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using WineVersionFunction = const char*(CDECL*)();
    using HostVersionFunction = void(CDECL*)(const char**, const char**);
    auto wine = reinterpret_cast<WineVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    // Real Windows has no such export. The empty string tells OperatingSystem to leave out the
    // part in parentheses.
    if (wine == nullptr)
        return "";
    std::string text = std::string("Wine ") + wine();
    auto host = reinterpret_cast<HostVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_host_version")));
    const char* system = nullptr;
    const char* release = nullptr;
    // The host's name and release are optional: if the export is missing, both pointers stay null
    // and the text ends after Wine's own version.
    if (host != nullptr)
        host(&system, &release);
    if (system != nullptr && release != nullptr)
        text += std::string(" on ") + system + " " + release;
    return text;
}

std::string DriverVersion(IDXGIAdapter* adapter) {
    LARGE_INTEGER version{};
    if (FAILED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &version)))
        return "";
    const auto value = static_cast<std::uint64_t>(version.QuadPart);
    return std::to_string(value >> 48) + "." + std::to_string((value >> 32) & 0xffff) + "." +
           std::to_string((value >> 16) & 0xffff) + "." + std::to_string(value & 0xffff);
}

// The enum holds the major number in bits 12 to 15 and the minor in bits 8 to 11:
// D3D_FEATURE_LEVEL_11_0 is 0xb000, which gives "11_0", and 0xb100 gives "11_1".
std::string FeatureLevel(D3D_FEATURE_LEVEL level) {
    return std::to_string((level >> 12) & 0xf) + "_" + std::to_string((level >> 8) & 0xf);
}

std::string ExecutableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A path too long for the buffer is cut off and the buffer's full size returned, so only a
        // length below the size proves the path whole. The buffer otherwise doubles from MAX_PATH
        // (260) to 520, 1040 and so on.
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return ".";
        if (length < path.size()) {
            // Drops the unused NULs at the end, which would otherwise become part of the path.
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return PathToUtf8(std::filesystem::path(path).parent_path());
}

// FNV-1a over the bytes other than '\r', as rova-embed-shaders hashed the file it compiled.
std::uint64_t SourceHash(const std::string& text) {
    // Skipping '\r' gives a file the same hash with CRLF as with LF line ends. The cast to
    // unsigned char matters where char is signed: a byte such as 0xE9 would be sign-extended and
    // flip the upper 56 bits of the hash too.
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : text)
        if (c != '\r')
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

} // namespace

// ---- Targets ---------------------------------------------------------------------------------------

Target DefaultTarget() {
    return Target::Window;
}

const char* TargetHelp() {
    return "window: where ROVA draws: window (offscreen and null are our Linux layer's)";
}

// Writes *error only for the two targets it refuses; for the window target the string is left as
// it was.
bool TargetAvailable(Target target, std::string* error) {
    if (target == Target::Offscreen)
        *error =
            "--target=offscreen draws into a window of our Linux layer that no display shows; on Windows "
            "ROVA draws in a window of its own (--target=window)";
    else if (target == Target::Null)
        *error = "--target=null is our Linux layer's device that draws nothing; on Windows ROVA draws on the "
                 "system's Direct3D 11 (--target=window)";
    return target == Target::Window;
}

bool WindowsAvailable(std::string*) {
    return true;
}

void WindowSizeForClient(DWORD style, unsigned* width, unsigned* height) {
    // The client area starts at 0,0 and the call grows it outwards, so left and top usually turn
    // negative and the size must be taken as a difference. For 800 x 600, a frame of -8, -31, 808,
    // 608 gives 816 x 639. FALSE means the window has no menu bar. If the call fails, the client
    // size stays.
    RECT frame{0, 0, static_cast<LONG>(*width), static_cast<LONG>(*height)};
    if (AdjustWindowRectEx(&frame, style, FALSE, 0)) {
        *width = static_cast<unsigned>(frame.right - frame.left);
        *height = static_cast<unsigned>(frame.bottom - frame.top);
    }
}

HWND CreateOffscreenWindow(unsigned, unsigned) {
    return nullptr;
}

// The target is not looked at: TargetAvailable accepts only the window here.
void InitializeLoop(GameLoop& loop, HWND& window, Target) {
    harness::Initialize(loop, window);
}

// ---- Machine and noise -----------------------------------------------------------------------------

std::string CpuName() {
    unsigned registers[12] = {};
    // The brand string fills the extended leaves 0x80000002 to 0x80000004, so a processor whose
    // highest extended leaf is lower has none.
    if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000004u)
        return "";
    // Each leaf yields 16 bytes in EAX, EBX, ECX and EDX, in that order; three leaves fill the 12
    // registers, 48 bytes of text.
    for (unsigned leaf = 0; leaf < 3; ++leaf)
        __get_cpuid(0x80000002u + leaf, &registers[4 * leaf], &registers[4 * leaf + 1],
                    &registers[4 * leaf + 2], &registers[4 * leaf + 3]);
    // One byte more than the registers hold, so the text ends in a NUL even when all 48 bytes are
    // used.
    char text[sizeof registers + 1] = {};
    std::memcpy(text, registers, sizeof registers);
    std::string name(text);
    // Some processors pad the name with blanks. A name of blanks alone becomes empty: the first
    // erase then removes everything, and in the second npos + 1 wraps to 0.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

std::uint64_t MemoryBytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

unsigned UsableCpus() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return 0;
    // The mask has one bit for each CPU the process may run on: 0x0F counts as 4.
    return static_cast<unsigned>(__builtin_popcountll(static_cast<unsigned long long>(process)));
}

void CpuCores(unsigned* cores, unsigned* threadsPerCore) {
    *cores = *threadsPerCore = 0;
    DWORD bytes = 0;
    // The first call has no buffer and is expected to fail; it only reports the bytes needed. If
    // it reports none, or the second call fails, both results stay 0, meaning unknown.
    GetLogicalProcessorInformation(nullptr, &bytes);
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> info(bytes /
                                                           sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    if (info.empty() || !GetLogicalProcessorInformation(info.data(), &bytes))
        return;
    for (const SYSTEM_LOGICAL_PROCESSOR_INFORMATION& entry : info)
        if (entry.Relationship == RelationProcessorCore) {
            // There is one entry for each physical core, whose mask has a bit for each of its
            // hardware threads. Eight cores with masks like 0x3 give 8 and 2. Where cores differ,
            // the largest thread count is reported.
            ++*cores;
            *threadsPerCore =
                std::max(*threadsPerCore, static_cast<unsigned>(__builtin_popcountll(
                                              static_cast<unsigned long long>(entry.ProcessorMask))));
        }
}

std::string OperatingSystem() {
    const std::string wine = WineVersion();
    return WindowsVersion() + " x86_64" + (wine.empty() ? "" : " (" + wine + ")");
}

std::tm UtcTime(std::time_t time) {
    std::tm utc{};
    gmtime_s(&utc, &time);
    return utc;
}

std::uint64_t ResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.WorkingSetSize
                                                                                 : 0;
}

std::uint64_t HeapInUseBytes() {
    // 0 stands for unknown, not for an empty heap.
    return 0;
}

double LoadAverage() {
    // Negative is the interface's sign for a system that keeps no load average; 0 would read as an
    // idle machine.
    return -1;
}

// Windows offers a program no request that keeps idle processors out of their idle states.
bool HoldCpusAwake(std::string* why) {
    *why = "Windows offers no such request to a program";
    return false;
}

bool ReadCpuTimes(std::uint64_t*, std::uint64_t*) {
    return false;
}

// Windows keeps page faults per process only, so the per-thread figures are not measured there.
bool ReadThreadCounters(std::vector<ThreadCounters>* threads) {
    // Emptied even though nothing is measured, so that a caller's earlier figures do not linger.
    threads->clear();
    return false;
}

unsigned long CurrentThreadId() {
    return GetCurrentThreadId();
}

// ---- Ctrl-C ----------------------------------------------------------------------------------------

void InstallInterruptHandler(void (*onInterrupt)(int, const char*)) {
    // Stored before the handler is registered, because a Ctrl-C may arrive on the control thread
    // as soon as SetConsoleCtrlHandler returns.
    interruptCallback = onInterrupt;
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

void ExitAtOnce(int code) {
    if (isatty(STDERR_FILENO)) {
        // Back to the first column, then erase to the end of the line. A console obeys the
        // sequence only with virtual terminal processing on, which wmain asks for.
        const char clear[] = "\r\033[K";
        DWORD written = 0;
        // Goes straight to the handle, past the C library's streams, so it neither waits for a
        // stream's lock nor mixes with buffered text.
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), clear, sizeof clear - 1, &written, nullptr);
    }
    // Runs no destructors or atexit functions and flushes no streams: whatever must survive has to
    // be written out before this call.
    _exit(code);
}

// ---- Files -----------------------------------------------------------------------------------------

bool WriteNewFile(const std::string& path, const std::string& text, std::string* error) {
    // CREATE_NEW fails if the path exists, so an earlier file is never overwritten, and the share
    // mode of 0 keeps others from opening it until it is closed.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot create " + path + ": " + Reason();
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so the text goes out in pieces of at most 1 GiB: 2.5
        // GiB takes writes of 1, 1 and 0.5. Without the limit the cast would cut off the size of a
        // text of 4 GiB or more.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
        if (!WriteFile(file, text.data() + done, chunk, &written, nullptr) || written == 0) {
            *error = "cannot write " + path + ": " + Reason();
            CloseHandle(file);
            return false;
        }
        done += written;
    }
    const bool flushed = FlushFileBuffers(file) != 0;
    // Saved at once, since CloseHandle may replace the last error. The close comes first in the
    // condition below so that the handle is closed even when the flush failed, and the message
    // then gives the flush's reason.
    const DWORD failure = GetLastError();
    if (!CloseHandle(file) || !flushed) {
        *error = "cannot write " + path + ": " + Reason(flushed ? GetLastError() : failure);
        return false;
    }
    return true;
}

bool ReplaceFile(const std::string& from, const std::string& to, std::string* error) {
    // WRITE_THROUGH returns only once the move is on the disk. Copying is not allowed by the
    // flags, so a move to another volume fails instead of turning into a copy that could be seen
    // half done.
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    *error = "cannot put " + to + " in place: " + Reason();
    return false;
}

void RemoveFile(const std::string& path) {
    DeleteFileW(Wide(path).c_str());
}

unsigned long ProcessId() {
    return GetCurrentProcessId();
}

// A handle that shares nothing is the lock: a second run cannot open the file while it is held, and the
// file goes with the last handle, however the process ends.
LockFailure AcquireLock(const std::string& path, std::intptr_t* handle, std::string* reason) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        *reason = Reason(code);
        // A sharing violation means another handle has the file open, which is what a held lock
        // looks like. Any other code means the file could not be opened at all. The remaining
        // LockFailure values do not occur here.
        return code == ERROR_SHARING_VIOLATION ? LockFailure::Busy : LockFailure::Open;
    }
    *handle = reinterpret_cast<std::intptr_t>(file);
    return LockFailure::None;
}

void ReleaseLock(const std::string&, std::intptr_t handle) {
    // DELETE_ON_CLOSE makes closing the handle remove the file as well, so the path is not needed.
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// ---- ROVA's frame ----------------------------------------------------------------------------------

void ArmFrameCapture() {
    // Starting afresh drops the pixels or the error of an earlier capture that nobody took.
    capture = Capture{};
    capture.armed = true;
}

void CaptureBeforePresent(GameLoop& loop) {
    if (!capture.armed)
        return;
    // Disarmed before the copy, so a failed copy is not tried again on later frames; its error
    // waits for TakeFrameCapture.
    capture.armed = false;
    capture.taken = CopyBackBuffer(loop, &capture.error);
}

bool TakeFrameCapture(GameLoop&, std::vector<std::uint8_t>* rgba, unsigned* width, unsigned* height,
                      std::string* error) {
    if (!capture.taken) {
        *error = capture.error.empty() ? "no frame was captured" : capture.error;
        return false;
    }
    *width = capture.width;
    *height = capture.height;
    *rgba = std::move(capture.rgba);
    // The pixels have been moved out, so the state is reset: a second take without a new arming
    // fails with "no frame was captured" instead of handing back an empty image.
    capture = Capture{};
    return true;
}

// An event query ends after everything submitted before it; Flush sends the commands on their way.
void WaitForFrames(GameLoop& loop) {
    ID3D11Device* device = loop.graphics.GetDevice();
    ID3D11DeviceContext* context = loop.graphics.GetImmediateContext();
    D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
    ID3D11Query* query = nullptr;
    if (device == nullptr || context == nullptr || FAILED(device->CreateQuery(&desc, &query)))
        return;
    context->End(query);
    context->Flush();
    BOOL done = FALSE;
    // S_FALSE means the GPU has not reached the query yet. Success ends the loop, and so does an
    // error such as a removed device, which would otherwise be waited on for ever. Between polls
    // the thread gives up its time slice.
    while (context->GetData(query, &done, sizeof done, 0) == S_FALSE)
        SwitchToThread();
    query->Release();
}

bool CountLayerObjects(GameLoop&, LayerCounts*) {
    return false;
}

// ---- The raw Vulkan references ---------------------------------------------------------------------

void* VulkanLoaderEntry(std::string* error) {
    // Kept beside the entry, because the lookup runs only once while each later call must still
    // give the reason. It is declared first so that it exists when the lambda writes to it.
    static std::string failure;
    static void* entry = [] {
        HMODULE library = LoadLibraryW(L"vulkan-1.dll");
        if (library == nullptr) {
            failure = "no Vulkan loader (vulkan-1.dll: " + Reason() + ")";
            return static_cast<void*>(nullptr);
        }
        void* found = reinterpret_cast<void*>(GetProcAddress(library, "vkGetInstanceProcAddr"));
        if (found == nullptr)
            failure = "vulkan-1.dll has no vkGetInstanceProcAddr";
        // The library is never freed, so the entry stays valid until the process ends.
        return found;
    }();
    if (entry == nullptr)
        *error = failure;
    return entry;
}

// The program compiles shaderFile itself at run time; the references draw the module compiled from the
// Tutorial05.fx rova-bench.exe was built with, so the two must be the same file.
bool ReferenceShaderCode(ReferenceShader shader, const std::string& shaderFile,
                         std::vector<std::uint32_t>* code, std::string* error) {
    std::ifstream file(PathFromUtf8(shaderFile), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // Checked for each kind of shader, the ladder's two included. A file that cannot be opened
    // gets the same message as one with other contents.
    if (!file || SourceHash(text.str()) != shaders::kProgramSourceHash) {
        *error = shaderFile +
                 " is not the Tutorial05.fx rova-bench.exe was built with, whose shaders the raw "
                 "references draw (use the one beside rova-bench.exe, or --no-reference)";
        return false;
    }
    switch (shader) {
    case ReferenceShader::ProgramVertex:
        code->assign(std::begin(shaders::kProgramVertex), std::end(shaders::kProgramVertex));
        break;
    case ReferenceShader::ProgramPixel:
        code->assign(std::begin(shaders::kProgramPixel), std::end(shaders::kProgramPixel));
        break;
    case ReferenceShader::PushVertex:
        code->assign(std::begin(shaders::kPushVertex), std::end(shaders::kPushVertex));
        break;
    case ReferenceShader::InstancedVertex:
        code->assign(std::begin(shaders::kInstancedVertex), std::end(shaders::kInstancedVertex));
        break;
    }
    return true;
}

std::string DefaultShaderFolder() {
    return ExecutableFolder();
}

} // namespace rova::bench::platform

// ---- ROVA's device, as LayerHooks.h names it on Linux --------------------------------------------------

namespace rova::bench {

bool DescribeLayerDevice(ID3D11Device* device, DeviceDescription* description) {
    IDXGIDevice* dxgiDevice = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIAdapter1* adapter1 = nullptr;
    if (device == nullptr ||
        FAILED(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgiDevice))))
        return false;
    // Goes from the device to its adapter and on to the newer interface, whose description carries
    // the flags. The && stops at the first failure, leaving later pointers null for the releases
    // below.
    const bool found =
        SUCCEEDED(dxgiDevice->GetAdapter(&adapter)) &&
        SUCCEEDED(adapter->QueryInterface(__uuidof(IDXGIAdapter1), reinterpret_cast<void**>(&adapter1)));
    DXGI_ADAPTER_DESC1 desc{};
    const bool described = found && SUCCEEDED(adapter1->GetDesc1(&desc));
    // *description is written only when every query succeeded; on failure the caller's value is
    // untouched. Fields not set here go back to their defaults.
    if (described) {
        const std::string driver = platform::DriverVersion(adapter);
        *description = {};
        description->name = WideToUtf8(desc.Description);
        // The software flag marks a renderer that runs on the processor, such as WARP.
        description->type = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0 ? "CPU" : "GPU";
        description->vendorId = desc.VendorId;
        description->deviceId = desc.DeviceId;
        description->driverName = "Direct3D 11";
        description->driverInfo = "feature level " + platform::FeatureLevel(device->GetFeatureLevel()) +
                                  (driver.empty() ? "" : ", driver " + driver);
        // The LUID identifies the adapter until the system restarts, which tells two cards of the
        // same model apart where name and ids cannot.
        description->luid = HexBytes(&desc.AdapterLuid, sizeof desc.AdapterLuid);
    }
    platform::Release(adapter1);
    platform::Release(adapter);
    platform::Release(dxgiDevice);
    return described;
}

// The system's Direct3D 11 lends no Vulkan device: the references make their own on the same adapter.
bool LendLayerDevice(ID3D11Device*, SharedDevice*) {
    return false;
}

bool DescribeDefaultLayerDevice(DeviceDescription*, std::string* error) {
    *error = "on Windows ROVA draws on the system's Direct3D 11, which has no null device";
    return false;
}

// The program's set-up takes the system's default adapter (the first), which only the system's own
// graphics settings choose.
bool ListLayerDevices(std::string* text, std::string* selectionError) {
    IDXGIFactory1* factory = nullptr;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) {
        std::fprintf(stderr, "rova-bench: DXGI lists no adapters (CreateDXGIFactory1 failed)\n");
        return false;
    }
    *text = "Direct3D 11 adapters; ROVA draws on the default one, 0 (the system's graphics settings choose "
            "it):\n";
    IDXGIAdapter1* adapter = nullptr;
    // Each pass receives a new reference on its adapter, released at the end of the pass. The
    // enumeration ends with NOT_FOUND past the last adapter.
    for (UINT i = 0; factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; ++i) {
        DXGI_ADAPTER_DESC1 desc{};
        adapter->GetDesc1(&desc);
        char ids[32];
        // Four hex digits at least, with leading zeros: vendor 0x12 and device 0x345 print as
        // "0012:0345". Even two full 32-bit values need only 18 bytes with the NUL.
        std::snprintf(ids, sizeof ids, "%04x:%04x", desc.VendorId, desc.DeviceId);
        *text += "  " + std::to_string(i) + (i == 0 ? " * " : "   ") + WideToUtf8(desc.Description) + " (" +
                 ids + ", LUID " + HexBytes(&desc.AdapterLuid, sizeof desc.AdapterLuid) +
                 ((desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0 ? ", software" : "") + ")\n";
        platform::Release(adapter);
    }
    platform::Release(factory);
    // No device can be chosen here, so there is never a wrong choice to report.
    selectionError->clear();
    return true;
}

bool ChooseLayerDevice(const std::string&, std::string* error) {
    *error =
        "--device chooses our Linux layer's Vulkan device; on Windows ROVA draws on the system's default "
        "Direct3D 11 adapter, which the system's graphics settings choose";
    return false;
}

std::vector<std::string> RefusedLayerGpus() {
    return {};
}

// ROVA_VULKAN_DEVICE names the references' device here (PhysicalDevice.cpp), never ROVA's.
std::string EnvironmentChoiceError() {
    return "";
}

} // namespace rova::bench

// A console program's entry: the command line past the program's name, to the same wWinMain as on Linux.
// The console takes UTF-8 and the terminal's control sequences (the progress line).
int wmain(int, wchar_t**) {
    SetConsoleOutputCP(CP_UTF8);
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // Fails when stderr is a file or a pipe, which has no console mode to change. The other mode
    // bits are kept.
    if (GetConsoleMode(error, &mode))
        SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    // wWinMain takes its arguments as one unsplit string without the program's name, so the raw
    // command line is used instead of wmain's split arguments.
    const wchar_t* line = GetCommandLineW();
    // A quoted program name ends at the next quote and may hold blanks; an unquoted one ends at
    // the first blank or tab. Both "my tools\rova-bench.exe" --list-devices and rova-bench.exe
    // --list-devices leave --list-devices. With no arguments the result is an empty string, not
    // null.
    if (*line == L'"') {
        for (++line; *line != 0 && *line != L'"'; ++line) {
        }
        if (*line == L'"')
            ++line;
    } else {
        while (*line != 0 && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return wWinMain(GetModuleHandleW(nullptr), nullptr, const_cast<wchar_t*>(line), SW_SHOWDEFAULT);
}
