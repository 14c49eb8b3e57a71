// The program's frame, taken apart at its own seams by the harness. Every runner draws with the
// process's gameLoop; a runner for another target rebuilds it, so that the process never holds more
// loops, nor their 12 worker threads each, than the one it measures.
#include "measure/RovaRunner.h"

#include "measure/RowTrace.h"
#include "platform/LayerHooks.h"
#include "platform/Platform.h"

#include "Harness.h"

#include "app/RenderSettings.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace rova::bench {
namespace {

bool gameLoopUsed = false;

// Destroys the previous target's loop (its pool ends its worker threads) and builds gameLoop anew,
// zero-filled as at static initialisation. The system releases its Direct3D objects only with the
// process: a copy of the old loop's bytes keeps them reachable until then, as gameLoop kept them.
void RebuildGameLoop() {
    static auto* retired = new std::vector<std::byte*>; // never freed, like the objects it keeps reachable
    retired->push_back(new std::byte[sizeof(GameLoop)]);
    std::memcpy(retired->back(), static_cast<const void*>(&gameLoop), sizeof(GameLoop));
    std::destroy_at(&gameLoop);
    std::construct_at(&gameLoop);
}

LRESULT CALLBACK BenchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

bool RovaRunner::CreateTargetWindow(std::string* error) {
    if (target != Target::Window) {
        window = platform::CreateOffscreenWindow(width, height);
        if (window == nullptr)
            *error = "cannot create an offscreen window";
        return window != nullptr;
    }
    if (!platform::WindowsAvailable(error))
        return false;
    static bool registered = false;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!registered) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = BenchWindowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = L"RovaBenchWindow";
        registered = RegisterClassExW(&windowClass) != 0;
    }
    unsigned outerWidth = width, outerHeight = height;
    platform::WindowSizeForClient(WS_OVERLAPPEDWINDOW, &outerWidth, &outerHeight);
    window = CreateWindowExW(0, L"RovaBenchWindow", L"rova-bench", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, static_cast<int>(outerWidth), static_cast<int>(outerHeight),
                             nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        *error = "cannot create the window";
        return false;
    }
    RECT client{};
    GetClientRect(window, &client);
    width = static_cast<unsigned>(client.right - client.left);
    height = static_cast<unsigned>(client.bottom - client.top);
    return true;
}

bool RovaRunner::Initialize(Target newTarget, unsigned newWidth, unsigned newHeight, std::string* error) {
    target = newTarget;
    width = newWidth;
    height = newHeight;
    if (!CreateTargetWindow(error))
        return false;
    if (gameLoopUsed)
        RebuildGameLoop();
    gameLoopUsed = true;
    platform::InitializeLoop(gameLoop, window, target);
    deviceTimer.Release();
    framesInTurn = 0;
    if (target != Target::Null && !deviceTimer.Create(gameLoop.graphics.GetDevice()))
        std::fprintf(stderr, "rova-bench: the device's timestamp queries cannot be made; no device time\n");
    if (target == Target::Window) {
        ShowWindow(window, SW_SHOW);
        PumpMessages();
    }
    return true;
}

void RovaRunner::Apply(const Combination& combination) {
    const bool immediate = combination.mode == Mode::Immediate;
    harness::ApplySettings(gameLoop, {.cubesPerSide = combination.n,
                                      .immediate = immediate,
                                      .threads = immediate ? threadCount : combination.threads,
                                      .burnCpu = combination.burn,
                                      .method = combination.method});
}

void RovaRunner::WaitForFrames() {
    platform::WaitForFrames(gameLoop);
    if (timingDevice)
        deviceTimer.Collect(gameLoop.graphics.GetImmediateContext());
    framesInTurn = 0;
    if (turnStarted) // the test-only slower build: the turn, idle to idle, stretched
        harness::StretchSince(turnStart);
    turnStarted = false;
}

bool RovaRunner::TimeDevice(bool on) {
    timingDevice = on && deviceTimer.Active();
    return timingDevice;
}

void RovaRunner::TraceFrames(unsigned frames) {
    const auto workers = static_cast<unsigned>(gameLoop.renderer.Workers().Size());
    gameLoop.trace.Start(workers, TraceSpansPerLane(workers));
    gameLoop.framesToTrace = frames;
}

TraceProcess RovaRunner::TakeTrace(std::int64_t zeroTicks, std::int64_t frequency) {
    gameLoop.framesToTrace = 0;
    gameLoop.trace.Stop();
    PlaceDeviceSpans(gameLoop.trace, deviceTimer); // traced frame k drew the device pass's frame k's moment
    TraceProcess process = TraceProcessOf(gameLoop.trace, "", zeroTicks, frequency);
    gameLoop.trace.Clear();
    return process;
}

bool RovaRunner::Describe(DeviceDescription* device) {
    return DescribeLayerDevice(gameLoop.graphics.GetDevice(), device);
}

void RovaRunner::PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The clears open the frame, where the layer may wait for a free frame: they count as waiting.
FramePhases RovaRunner::RunFrame() {
    if (target == Target::Window)
        PumpMessages();
    return Phases(harness::RunFrame(gameLoop, window));
}

FramePhases RovaRunner::RunFrameAt(double animationSeconds) {
    if (!turnStarted && harness::FrameDelay() > 0) {
        turnStart = std::chrono::steady_clock::now();
        turnStarted = true;
    }
    if (target == Target::Window)
        PumpMessages();
    if (framesInTurn++ == 0 && timingDevice)
        deviceTimer.StartTurn();
    return Phases(
        harness::RunFrameAt(gameLoop, window, animationSeconds, {}, timingDevice ? &deviceTimer : nullptr));
}

FramePhases RovaRunner::Phases(const harness::FrameTimes& times) {
    FramePhases phases;
    phases.record = times.tick + times.cubes;
    phases.execute = times.execute;
    phases.present = times.clears + times.present;
    return phases;
}

bool RovaRunner::RunCapturedFrameAt(double animationSeconds, std::vector<std::uint8_t>* rgba,
                                    std::string* error) {
    if (target == Target::Null) {
        *error = "the null device draws no pixels";
        return false;
    }
    if (target == Target::Window)
        PumpMessages();
    platform::ArmFrameCapture();
    harness::PresentHook hook{[](GameLoop& loop, void*) { platform::CaptureBeforePresent(loop); }, nullptr};
    harness::RunFrameAt(gameLoop, window, animationSeconds, hook);
    unsigned capturedWidth = 0, capturedHeight = 0;
    if (!platform::TakeFrameCapture(gameLoop, rgba, &capturedWidth, &capturedHeight, error))
        return false;
    if (capturedWidth != width || capturedHeight != height) {
        *error =
            "the captured image is " + std::to_string(capturedWidth) + " x " + std::to_string(capturedHeight);
        return false;
    }
    return true;
}

} // namespace rova::bench
