// What rova-bench asks of the system it runs on, in one place per platform: PlatformLinux.cpp (/proc,
// POSIX, and our layer's hooks for the offscreen window, the device's identity and the frame capture)
// and PlatformWindows.cpp (Win32, DXGI and Direct3D 11). Everything else in the tool is the same code on
// both. The device identity is LayerHooks.h's interface, which PlatformWindows.cpp implements on Windows.
#pragma once

#include "base/BenchTypes.h"

#include <windows.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class GameLoop;

namespace rova::bench {}

namespace rova::bench::platform {

// ---- Targets ---------------------------------------------------------------------------------------
// Linux: offscreen (our layer's window without a display); Windows: a window.
Target DefaultTarget();
// --target's line in --help: the default first, then the targets this platform has.
const char* TargetHelp();
// False, with one line naming the option in *error, for a target this platform does not have.
bool TargetAvailable(Target target, std::string* error);
// False, with the reason in *error, where a real window cannot be made (no X display).
bool WindowsAvailable(std::string* error);
// The outer size of a window of `style` whose client area is *width x *height (our layer's windows are
// sized by their client area already).
void WindowSizeForClient(DWORD style, unsigned* width, unsigned* height);
// Our layer's window without a display (offscreen and null targets); nullptr on Windows, which has none.
HWND CreateOffscreenWindow(unsigned width, unsigned height);
// GameLoop::Initialize through the harness on the target's device: our layer's Vulkan or null device on
// Linux, the system's Direct3D 11 on Windows.
void InitializeLoop(GameLoop& loop, HWND& window, Target target);

// ---- Machine and noise -----------------------------------------------------------------------------
std::string CpuName();         // empty where unknown
std::uint64_t MemoryBytes();   // 0 where unknown
std::string OperatingSystem(); // name, version and kernel (or "Wine x.y" under Wine)
unsigned UsableCpus();         // the CPUs this process may run on (its affinity); 0 where unknown
// Physical cores and hardware threads per core (SMT) as the system reports them; 0 where unknown.
void CpuCores(unsigned* cores, unsigned* threadsPerCore);
std::tm UtcTime(std::time_t time);
std::uint64_t ResidentBytes(); // this process's resident set (working set); 0 where unknown
// The C library heap's bytes handed out and not yet freed, whatever it keeps from the system; 0 where
// unknown (Windows, or an allocator of a sanitizer's).
std::uint64_t HeapInUseBytes();
double LoadAverage(); // one minute; < 0 where the system keeps none
// Asks the system to keep idle CPUs polling instead of halting (entering an idle state whose wake-up takes
// time) until the process ends; false, with the reason, where it cannot be asked.
bool HoldCpusAwake(std::string* why);
// CPU time summed over all CPUs and the share the host took (steal); false where not readable.
bool ReadCpuTimes(std::uint64_t* total, std::uint64_t* steal);

// One thread of this process: its name, CPU time in user and kernel mode, and page faults since it began.
struct ThreadCounters {
    unsigned long id = 0;
    std::string name;
    double userSeconds = 0;
    double systemSeconds = 0;
    std::uint64_t faults = 0; // minor and major
};
// Every thread of this process, the calling one included; false where the system has no per-thread
// counts (Windows: not measured, it keeps no page faults per thread).
bool ReadThreadCounters(std::vector<ThreadCounters>* threads);
unsigned long CurrentThreadId();

// ---- Ctrl-C and the signals that end a run --------------------------------------------------------
// Calls onInterrupt (from a signal handler or the console's control thread) at every Ctrl-C, and on
// Linux at every SIGTERM or SIGHUP, with the exit code a shell reports for it (128 + the signal) and its
// name ("Ctrl-C", "SIGTERM", ...: a static string).
void InstallInterruptHandler(void (*onInterrupt)(int exitCode, const char* name));
// Clears the progress line when stderr is a terminal, then ends the process at once with `code`.
[[noreturn]] void ExitAtOnce(int code);

// ---- Files (paths are UTF-8) -----------------------------------------------------------------------
// Creates `path`, which must not exist, and writes `text` to it whole and to the disk.
bool WriteNewFile(const std::string& path, const std::string& text, std::string* error);
// Renames `from` over `to` in one step.
bool ReplaceFile(const std::string& from, const std::string& to, std::string* error);
void RemoveFile(const std::string& path);
unsigned long ProcessId();
// An exclusive lock held on `path` (made if missing) until ReleaseLock. On failure, what failed and the
// system's reason.
enum class LockFailure { None, Open, Busy, Lock, Replaced };
LockFailure AcquireLock(const std::string& path, std::intptr_t* handle, std::string* reason);
// Releases the lock and removes its file while still holding it.
void ReleaseLock(const std::string& path, std::intptr_t handle);

// ---- ROVA's frame ----------------------------------------------------------------------------------
// The image of the next frame: armed before it, taken just before its Present (the harness's hook), read
// after it as RGBA8, top row first; false, with the reason in *error, where nothing was captured.
void ArmFrameCapture();
void CaptureBeforePresent(GameLoop& loop);
bool TakeFrameCapture(GameLoop& loop, std::vector<std::uint8_t>* rgba, unsigned* width, unsigned* height,
                      std::string* error);

// Blocks until every frame ROVA submitted is done (between the subjects' turns).
void WaitForFrames(GameLoop& loop);

// The soak's counts of our layer's own objects (Soak.h); false on Windows, whose driver keeps its own.
bool CountLayerObjects(GameLoop& loop, LayerCounts* counts);

// ---- The raw Vulkan references ---------------------------------------------------------------------
// The Vulkan loader's vkGetInstanceProcAddr (libvulkan.so.1, vulkan-1.dll), loaded at run time and kept;
// nullptr, with the library's name and the reason in *error, where there is none.
void* VulkanLoaderEntry(std::string* error);

// The shaders the references draw with, as SPIR-V words: the program's from `shaderFile` (Linux: compiled
// now by our layer's HLSL compiler; Windows: compiled by it when rova-bench was built), and the ladder's.
enum class ReferenceShader { ProgramVertex, ProgramPixel, PushVertex, InstancedVertex };
bool ReferenceShaderCode(ReferenceShader shader, const std::string& shaderFile,
                         std::vector<std::uint32_t>* code, std::string* error);

// The folder where Tutorial05.fx is looked for when neither --shader nor the working directory has it:
// the source tree on Linux, the executable's folder on Windows.
std::string DefaultShaderFolder();

} // namespace rova::bench::platform
