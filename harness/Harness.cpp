// The program's set-up and frame, driven from outside. RenderFrame follows GameLoop::Render and
// CubeRenderer::Render step for step; tests/harness checks that both send the same calls.
#include "Harness.h"

#include "Kernel.h"

#include "app/RenderSettings.h"

#include <algorithm>
#include <chrono>
#include <cmath>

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

} // namespace

void Initialize(GameLoop& loop, HWND& window, d3d11::Backend backend) {
    const d3d11::Backend previous = d3d11::SelectedBackend();
    d3d11::SelectBackend(backend);
    loop.Initialize(window); // the program's own set-up; it ends the process on a failed step
    d3d11::SelectBackend(previous);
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

void SetAnimationTime(GameLoop& loop, double seconds) {
    kernel::SetCounterSource({[] { return std::int64_t{10000000}; }, [] { return standInCounter; }});
    FrameTimer timer;
    const std::int64_t end = standInCounter + std::llround(seconds * 1e7);
    while (standInCounter < end) { // the timer clamps every step to 0.1 s
        standInCounter = std::min<std::int64_t>(standInCounter + 1000000, end);
        timer.Tick([] {});
    }
    kernel::SetCounterSource({nullptr, nullptr});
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

FrameTimes RenderFrame(GameLoop& loop) {
    static const FLOAT black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    FrameTimes times;
    if (loop.deviceRemoved)
        return times;
    GraphicsDevice& graphics = loop.graphics;
    ID3D11DeviceContext* context = graphics.GetImmediateContext();
    Clock::time_point mark = Clock::now();
    context->ClearRenderTargetView(graphics.GetRenderTargetView(), black);
    context->ClearDepthStencilView(graphics.GetDepthStencilView(), D3D11_CLEAR_DEPTH, 1.0f, 0);
    times.clears = Lap(&mark);
    if (immediateMode) {
        loop.renderer.Render(loop.camera);
        times.cubes = Lap(&mark);
    } else {
        loop.renderer.DispatchTasks(loop.camera);
        times.cubes = Lap(&mark);
        loop.renderer.ExecuteCommandLists();
        times.execute = Lap(&mark);
    }
    loop.OnPresented(graphics.Present());
    times.present = Lap(&mark);
    return times;
}

} // namespace rova::harness
