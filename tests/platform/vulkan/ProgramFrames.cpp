// The program's frames at fixed animation times, under a counter the test sets.
#include "ProgramFrames.h"

#include "Kernel.h"
#include "Support.h"

#include "app/RenderSettings.h"
#include "loop/GameLoop.h"

#include <unistd.h>

#include <algorithm>

namespace rova::test {
namespace {
std::int64_t fakeCounter = 0;
} // namespace

void StartProgram(HWND window) {
    // The program compiles "Tutorial05.fx" from the working directory.
    ASSERT_EQ(chdir(ROVA_SHADER_DIR), 0);
    kernel::SetCounterSource({[] { return std::int64_t{10000000}; }, [] { return fakeCounter; }});
    gameLoop.Initialize(window);
}

void SetProgramThreads(unsigned threads) {
    while (threadCount < threads) {
        ++threadCount;
        gameLoop.renderer.AddThreadContext();
    }
    while (threadCount > threads) {
        --threadCount;
        gameLoop.renderer.RemoveThreadContext();
    }
}

d3d11::vulkan::CapturedImage ProgramFrame(const FrameSettings& settings, bool capture) {
    fakeCounter = 0;
    FrameTimer timer;
    // The timer clamps a step to 0.1 s: advance in such steps to the exact time.
    const std::int64_t target = static_cast<std::int64_t>(settings.seconds * 10000000.0 + 0.5);
    while (fakeCounter < target) {
        fakeCounter = std::min(fakeCounter + 1000000, target);
        timer.Tick([] {});
    }
    gameLoop.renderer.Update(timer);
    cubesPerSide = settings.n;
    immediateMode = settings.immediate ? 1 : 0;
    SetProgramThreads(settings.threads);
    burnCpu = settings.burn;
    useMapUnmap = settings.map ? 1 : 0;
    if (capture)
        d3d11::vulkan::RequestPresentCapture();
    gameLoop.Render();
    d3d11::vulkan::CapturedImage image;
    if (capture) {
        EXPECT_TRUE(TakeCapture(&image));
    }
    return image;
}

} // namespace rova::test
