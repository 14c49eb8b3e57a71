// The program's frame, driven from outside, on either platform. RenderFrame follows GameLoop::Render and
// CubeRenderer::Render step for step, through the same steps, so that a traced frame (loop/FrameTrace.h)
// has the same spans; tests/harness checks that both send the same calls, tests/loop that both trace the
// same spans. What differs between the platforms (the device's set-up, the stand-in counter) is in
// HarnessLinux.cpp and HarnessWindows.cpp.
#include "Harness.h"

#include "app/RenderSettings.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace rova::harness {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds since *mark; moves the mark to now.
double Lap(Clock::time_point* mark) {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - *mark).count();
    *mark = now;
    return seconds;
}

std::int64_t standInCounter = 0;

std::int64_t ReadStandInCounter() {
    return standInCounter;
}

// A test-only stretch: 0 unless the variable holds a decimal in [0, 10].
double DelayFrom(const char* variable) {
    const char* text = std::getenv(variable);
    double value = 0;
    if (text == nullptr)
        return 0.0;
    const char* end = text + std::strlen(text);
    auto [stop, failure] = std::from_chars(text, end, value, std::chars_format::fixed);
    return failure == std::errc() && stop == end && value >= 0 && value <= 10 ? value : 0.0;
}

double RecordDelay() {
    static const double delay = DelayFrom("ROVA_HARNESS_RECORD_DELAY");
    return delay;
}

// Spins until the step begun at `start` has lasted (1 + delay) times as long as it had.
void Stretch(Clock::time_point start, double delay) {
    if (delay <= 0)
        return;
    const auto natural = Clock::now() - start;
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(natural * delay);
    while (Clock::now() < until) {
    }
}

void StretchStep(Clock::time_point start) {
    Stretch(start, RecordDelay());
}

} // namespace

double FrameDelay() {
    static const double delay = DelayFrom("ROVA_HARNESS_FRAME_DELAY");
    return delay;
}

void StretchSince(std::chrono::steady_clock::time_point start) {
    Stretch(start, FrameDelay());
}

void SetThreadCount(GameLoop& loop, unsigned count) {
    threadCount = count;
    GraphicsDevice& graphics = loop.graphics;
    while (graphics.GetDeferredContextCount() < count) {
        const unsigned before = graphics.GetDeferredContextCount();
        loop.renderer.AddThreadContext();
        if (graphics.GetDeferredContextCount() == before)
            break;
    }
    while (graphics.GetDeferredContextCount() > count)
        loop.renderer.RemoveThreadContext();
}

void ApplySettings(GameLoop& loop, const Settings& settings) {
    cubesPerSide = settings.cubesPerSide;
    immediateMode = settings.immediate ? 1 : 0;
    burnCpu = settings.burnCpu;
    useMapUnmap = settings.method == UploadMethod::MapUnmap ? 1 : 0;
    SetThreadCount(loop, settings.threads);
}

// The program's own FrameTimer, run on a counter of 10 MHz that only this function moves.
void SetAnimationTime(GameLoop& loop, double seconds) {
    UseStandInCounter(&ReadStandInCounter);
    FrameTimer timer;
    const std::int64_t end = standInCounter + std::llround(seconds * 1e7);
    while (standInCounter < end) { // the timer clamps every step to 0.1 s
        standInCounter = std::min<std::int64_t>(standInCounter + 1000000, end);
        timer.Tick([] {});
    }
    UseRealCounter();
    loop.renderer.Update(timer);
}

FrameTimes RunFrame(GameLoop& loop, HWND& window) {
    Clock::time_point mark = Clock::now();
    loop.Tick(window);
    const double tick = Lap(&mark);
    FrameTimes times = RenderFrame(loop);
    times.tick = tick;
    return times;
}

FrameTimes RunFrameAt(GameLoop& loop, HWND& window, double seconds, const PresentHook& hook,
                      DeviceTimer* timer) {
    Clock::time_point mark = Clock::now();
    loop.Tick(window);
    const double tick = Lap(&mark);
    SetAnimationTime(loop, seconds);
    FrameTimes times = RenderFrame(loop, hook, timer);
    times.tick = tick;
    return times;
}

FrameTimes RenderFrame(GameLoop& loop, const PresentHook& hook, DeviceTimer* timer) {
    FrameTimes times;
    if (loop.deviceRemoved)
        return times;
    ID3D11DeviceContext* context = loop.graphics.GetImmediateContext();
    if (timer != nullptr)
        timer->Begin(context);
    Clock::time_point mark = Clock::now();
    loop.ClearTargets();
    times.clears = Lap(&mark);
    if (immediateMode) {
        loop.renderer.Render(loop.camera);
        StretchStep(mark);
        times.cubes = Lap(&mark);
    } else {
        loop.renderer.DispatchTasks(loop.camera);
        StretchStep(mark);
        times.cubes = Lap(&mark);
        loop.renderer.ExecuteCommandLists();
        times.execute = Lap(&mark);
    }
    if (timer != nullptr) {
        timer->End(context);
        mark = Clock::now(); // not part of the frame's times
    }
    if (hook.beforePresent != nullptr) {
        hook.beforePresent(loop, hook.context);
        mark = Clock::now(); // not part of the frame's times
    }
    loop.PresentFrame();
    times.present = Lap(&mark);
    return times;
}

} // namespace rova::harness
