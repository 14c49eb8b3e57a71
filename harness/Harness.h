// Drives the program's GameLoop from outside the program, for benchmarks and tests: its set-up on the
// platform's device, the settings as the keys leave them, a fixed animation time, and one frame cut at
// the seams between its steps so that each phase can be timed. Every step calls the system's own code
// in the program's order (Tick; then Render's clears, cubes, present); nothing is reduced or drawn
// another way. Not part of the program. On Linux the device is one of our layer's backends
// (HarnessLinux.cpp); on Windows it is the system's Direct3D 11 (HarnessWindows.cpp).
// Test-only: ROVA_HARNESS_RECORD_DELAY=F (a decimal fraction, read once) stretches every frame's cubes
// step by F of its own length, so that a tool can be shown a slower ROVA without editing any figure.
// Test-only: ROVA_HARNESS_FRAME_DELAY=F (read once) stretches whole frames, GPU work included: a tool
// calls StretchSince at an idle point with the time of the previous one (rova-bench: each turn's end).
#pragma once

#include "DeviceTimer.h"
#include "UploadMethod.h"
#include "loop/GameLoop.h"

#include <windows.h>

#include <chrono>
#include <cstdint>

#if !defined(_WIN32)
#include "Backend.h"
#endif

namespace rova::harness {

#if defined(_WIN32)
// GameLoop::Initialize on the window, on the system's Direct3D 11, as the program calls it.
void Initialize(GameLoop& loop, HWND& window);
#else
// GameLoop::Initialize on the window with a device of `backend`; the backend chosen before is restored.
void Initialize(GameLoop& loop, HWND& window, d3d11::Backend backend);
#endif

// Sets threadCount to `count` and adds or drops deferred contexts until there are as many (fewer when
// a creation fails: the renderer then splits the rows over those that exist).
void SetThreadCount(GameLoop& loop, unsigned count);

// The five settings the keys change (F1, F2, F3, + and -, Up and Down); set them by name.
struct Settings {
    unsigned cubesPerSide = 64;
    bool immediate = true;
    unsigned threads = 4; // also the number of deferred contexts
    bool burnCpu = false;
    UploadMethod method = UploadMethod::UpdateSubresource;
};

// Writes the five settings and moves the deferred contexts with the thread count (SetThreadCount).
void ApplySettings(GameLoop& loop, const Settings& settings);

// Sets the renderer's animation time to `seconds` through the program's frame timer on a stand-in counter.
void SetAnimationTime(GameLoop& loop, double seconds);

// Until UseRealCounter, QueryPerformanceFrequency reads 10 MHz and QueryPerformanceCounter reads
// `counter()` on the calling thread (other threads keep the real counter on Windows; our Linux layer has
// one counter source for the process).
void UseStandInCounter(std::int64_t (*counter)());
void UseRealCounter();

// Seconds taken by each step of one frame, in the program's order.
struct FrameTimes {
    double tick = 0;    // GameLoop::Tick: timer, title, animation time
    double clears = 0;  // the two clears, where the layer may wait for a free frame
    double cubes = 0;   // Immediate: every draw; Deferred: until every band is recorded on the workers
    double execute = 0; // Deferred: the command lists executed in task order
    double present = 0;
};

// Called once the frame is drawn, just before its Present (a copy of the back buffer); its time is
// left out of the frame's.
struct PresentHook {
    void (*beforePresent)(GameLoop& loop, void* context) = nullptr;
    void* context = nullptr;
};

// ROVA_HARNESS_FRAME_DELAY's fraction (0 when unset or not a decimal in [0, 10]), and the spin that
// makes the time since `start` last (1 + that fraction) times as long.
double FrameDelay();
void StretchSince(std::chrono::steady_clock::time_point start);

// GameLoop::Tick, then RenderFrame.
FrameTimes RunFrame(GameLoop& loop, HWND& window);

// GameLoop::Tick, then the animation time set to `seconds` (not timed), then RenderFrame: the frame the
// program draws at that moment of its animation, whatever the clock says.
FrameTimes RunFrameAt(GameLoop& loop, HWND& window, double seconds, const PresentHook& hook = {},
                      DeviceTimer* timer = nullptr);

// GameLoop::Render step by step: the animation time stays as it is. A timer brackets the frame's device
// work, from before the clears to before the hook and Present.
FrameTimes RenderFrame(GameLoop& loop, const PresentHook& hook = {}, DeviceTimer* timer = nullptr);

} // namespace rova::harness
