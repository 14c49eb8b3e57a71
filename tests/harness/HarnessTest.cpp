// The harness runs the program's frame, not a copy that could drift: on the null device its timed frame
// sends the immediate context the very calls of GameLoop::Render, in both modes and with either update
// method; a run frame also ticks; and the thread count moves the deferred contexts with it.
#include "tests/render/RendererFixture.h"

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

TEST_F(Harness, SetThreadCountMovesTheContextsWithTheSetting) {
    for (unsigned count : {1u, 12u, 5u, 16u, 4u}) {
        UseThreads(count);
        EXPECT_EQ(threadCount, count);
        EXPECT_EQ(gameLoop.graphics.GetDeferredContextCount(), count);
    }
}

} // namespace
