// The harness runs the program's frame, not a copy that could drift: on the null device its timed frame
// sends the immediate context the very calls of GameLoop::Render, in both modes and with either update
// method; a run frame also ticks; and the thread count moves the deferred contexts with it.
#include "tests/render/RendererFixture.h"

#include <chrono>
#include <thread>

namespace {

using namespace rova::testing;

class Harness : public Renderer {
protected:
    // Kinds and cubes of what one frame sent, drawn by `frame`.
    template <typename Frame>
    static std::pair<std::vector<CallKind>, std::vector<DrawnCube>> Sent(Frame frame) {
        rova::d3d11::null::ClearRecord(Immediate());
        frame();
        const CallRecord& record = rova::d3d11::null::GetRecord(Immediate());
        return {Kinds(record), DrawnCubes(record)};
    }
};

TEST_F(Harness, RenderFrameSendsWhatGameLoopRenderSends) {
    SetAnimationTime(0.37);
    cubesPerSide = 7;
    UseThreads(3);
    for (std::int32_t mode : {1, 0}) {
        for (std::int32_t method : {0, 1}) {
            immediateMode = mode;
            useMapUnmap = method;
            auto program = Sent([] { gameLoop.Render(); });
            auto harness = Sent([] { rova::harness::RenderFrame(gameLoop); });
            EXPECT_EQ(harness.first, program.first) << "mode " << mode << " method " << method;
            EXPECT_TRUE(harness.second == program.second) << "mode " << mode << " method " << method;
            EXPECT_EQ(program.second.size(), 49u);
        }
    }
}

TEST_F(Harness, RunFrameTicksThenDrawsTheFrame) {
    static HWND window = rova::user32::CreateOffscreenWindow(64, 64);
    immediateMode = 0;
    const double before = gameLoop.timer.GetTotalSeconds();
    auto sent = Sent([] {
        const rova::harness::FrameTimes times = rova::harness::RunFrame(gameLoop, window);
        EXPECT_GE(times.tick, 0.0);
        EXPECT_GT(times.cubes, 0.0);
    });
    EXPECT_GT(gameLoop.timer.GetTotalSeconds(), before);
    EXPECT_EQ(sent.second.size(), 64u * 64u);
}

// One call sets what the keys set: the five settings, with the deferred contexts following the count.
constexpr auto kMap = rova::harness::UploadMethod::MapUnmap;
constexpr auto kUpdate = rova::harness::UploadMethod::UpdateSubresource;

TEST_F(Harness, ApplySettingsSetsAllFiveAndTheContexts) {
    const rova::harness::Settings cases[] = {
        {.cubesPerSide = 7, .immediate = false, .threads = 3, .burnCpu = true, .method = kMap},
        {.cubesPerSide = 256, .immediate = true, .threads = 12, .burnCpu = false, .method = kUpdate},
        {.cubesPerSide = 1, .immediate = false, .threads = 1, .burnCpu = false, .method = kMap}};
    for (const rova::harness::Settings& s : cases) {
        rova::harness::ApplySettings(gameLoop, s);
        EXPECT_EQ(cubesPerSide, s.cubesPerSide);
        EXPECT_EQ(immediateMode, s.immediate ? 1 : 0);
        EXPECT_EQ(threadCount, s.threads);
        EXPECT_EQ(burnCpu, s.burnCpu);
        EXPECT_EQ(useMapUnmap, s.method == kMap ? 1 : 0);
        EXPECT_EQ(gameLoop.graphics.GetDeferredContextCount(), s.threads);
    }
}

// A frame at a given animation time draws what that time draws, however long ago the last frame was.
TEST_F(Harness, RunFrameAtDrawsTheGivenMomentWhateverTheClock) {
    static HWND window = rova::user32::CreateOffscreenWindow(64, 64);
    rova::harness::ApplySettings(gameLoop, {.cubesPerSide = 5, .immediate = true, .threads = 4});
    auto at = [](double seconds) {
        return Sent([seconds] { rova::harness::RunFrameAt(gameLoop, window, seconds); }).second;
    };
    const auto first = at(0.75);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(at(0.75) == first) << "the wall clock moved the cubes";
    EXPECT_FALSE(at(1.25) == first) << "another moment draws the same";
    SetAnimationTime(0.75);
    EXPECT_TRUE(Sent([] { rova::harness::RenderFrame(gameLoop); }).second == first);
}

TEST_F(Harness, SetThreadCountMovesTheContextsWithTheSetting) {
    for (unsigned count : {1u, 12u, 5u, 16u, 4u}) {
        UseThreads(count);
        EXPECT_EQ(threadCount, count);
        EXPECT_EQ(gameLoop.graphics.GetDeferredContextCount(), count);
    }
}

} // namespace
