// Whole frames on the null device, run through the worker pool in Deferred mode: for thread counts up
// to and beyond the pool's 12 and grids smaller and larger than the thread count, every cube's draw
// reaches the immediate context, one command list per band, and every slot is empty afterwards; with
// both update methods and Burn CPU. Run under ThreadSanitizer as well.
#include "app/RenderSettings.h"
#include "tests/app/NullDeviceLoop.h"

#include "null/NullDevice.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class Frames : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeGameLoopOnNullDevice();
        rova::d3d11::null::SetRecording(gameLoop.graphics.GetDevice(), true);
        Reset();
    }
    void TearDown() override {
        rova::d3d11::null::SetRecording(gameLoop.graphics.GetDevice(), false);
        Reset();
    }

    struct FrameCounts {
        std::size_t draws;
        std::size_t executedLists;
    };

    // Draws one frame and counts what reached the immediate context.
    static FrameCounts DrawFrame() {
        ID3D11DeviceContext* immediate = gameLoop.graphics.GetImmediateContext();
        rova::d3d11::null::ClearRecord(immediate);
        gameLoop.Render();
        const auto& calls = rova::d3d11::null::GetRecord(immediate).calls;
        auto count = [&](rova::d3d11::null::CallKind kind) {
            return static_cast<std::size_t>(std::count_if(
                calls.begin(), calls.end(), [kind](const auto& call) { return call.kind == kind; }));
        };
        FrameCounts counts{count(rova::d3d11::null::CallKind::DrawIndexed),
                           count(rova::d3d11::null::CallKind::ExecuteCommandList)};
        rova::d3d11::null::ClearRecord(immediate);
        return counts;
    }

    static void Reset() {
        cubesPerSide = 64;
        immediateMode = 1;
        threadCount = 4;
        burnCpu = false;
        useMapUnmap = 0;
        SetDeferredContextCount(threadCount);
    }

    static void UseThreads(unsigned count) {
        threadCount = count;
        SetDeferredContextCount(count);
    }

    static bool AllSlotsEmpty() {
        for (unsigned i = 0; i < gameLoop.graphics.GetDeferredContextCount(); ++i)
            if (*gameLoop.graphics.GetCommandListSlot(i))
                return false;
        return true;
    }
};

TEST_F(Frames, DeferredFramesEmptyEverySlot) {
    immediateMode = 0;
    const unsigned threads[] = {1, 3, 4, 12, 16};
    const unsigned grids[] = {1, 3, 13, 64};
    for (unsigned t : threads) {
        UseThreads(t);
        for (unsigned n : grids) {
            cubesPerSide = n;
            const FrameCounts counts = DrawFrame();
            EXPECT_EQ(counts.draws, std::size_t{n} * n) << n << " x " << n << " cubes on " << t << " threads";
            EXPECT_EQ(counts.executedLists, std::min(n, t))
                << n << " x " << n << " cubes on " << t << " threads";
            ASSERT_TRUE(AllSlotsEmpty()) << n << " x " << n << " cubes on " << t << " threads";
        }
    }
}

TEST_F(Frames, EveryMethodAndBurnSettingInBothModes) {
    cubesPerSide = 16;
    for (std::int32_t mode : {1, 0}) {
        for (std::int32_t method : {0, 1}) {
            for (bool burn : {false, true}) {
                immediateMode = mode;
                useMapUnmap = method;
                burnCpu = burn;
                EXPECT_EQ(DrawFrame().draws, 256u)
                    << "mode " << mode << ", method " << method << ", burn " << burn;
                ASSERT_TRUE(AllSlotsEmpty());
            }
        }
    }
}

// The contexts may be fewer than threadCount when a creation failed: the frame uses those that exist.
TEST_F(Frames, FewerContextsThanThreadsStillFinishTheFrame) {
    immediateMode = 0;
    threadCount = 6;
    SetDeferredContextCount(2);
    const FrameCounts counts = DrawFrame();
    EXPECT_EQ(counts.draws, 64u * 64u);
    EXPECT_EQ(counts.executedLists, 2u);
    EXPECT_TRUE(AllSlotsEmpty());
}

} // namespace
