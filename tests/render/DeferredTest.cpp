// Deferred frames on the worker pool: whatever the thread count (beyond the pool's 12 threads too, and
// over fewer contexts than threadCount when a creation failed), the immediate context receives the very
// records and draws of an Immediate frame, band after band in task order, each list opening with the
// pipeline set-up; every slot is empty after the frame and contexts without a band stay unused. Also
// run under ThreadSanitizer.
#include "RendererFixture.h"

namespace {

using namespace rova::testing;

constexpr std::size_t kPipelineCalls = 9;

// The calls of each executed list, as spliced after its ExecuteCommandList.
std::vector<std::vector<CallKind>> Lists(const CallRecord& record) {
    std::vector<std::vector<CallKind>> lists;
    for (const RecordedCall& call : record.calls) {
        if (call.kind == CallKind::ExecuteCommandList)
            lists.emplace_back();
        else if (!lists.empty())
            lists.back().push_back(call.kind);
    }
    return lists;
}

void ExpectSlotsEmpty(unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        EXPECT_EQ(*gameLoop.graphics.GetCommandListSlot(i), nullptr) << "slot " << i;
}

class DeferredFrames : public Renderer {
protected:
    std::vector<DrawnCube> ImmediateCubes() {
        immediateMode = 1;
        std::vector<DrawnCube> cubes = DrawnCubes(DrawFrame());
        immediateMode = 0;
        return cubes;
    }
};

TEST_F(DeferredFrames, SameCubesAsImmediateForEveryThreadCount) {
    SetAnimationTime(0.42);
    struct Case {
        unsigned n, threads;
    } cases[] = {{64, 1},   {64, 3}, {64, 4},  {64, 12}, {64, 13}, {10, 4},
                 {256, 12}, {5, 1},  {12, 12}, {1, 4},   {13, 16}, {3, 16}};
    for (const Case& c : cases) {
        cubesPerSide = c.n;
        UseThreads(c.threads);
        std::vector<DrawnCube> expected = ImmediateCubes();
        for (int frame = 0; frame < 2; ++frame) {
            const CallRecord& r = DrawFrame();
            EXPECT_TRUE(DrawnCubes(r) == expected) << "N " << c.n << " T " << c.threads;
            auto lists = Lists(r);
            EXPECT_EQ(lists.size(), std::min(c.n, c.threads)) << "N " << c.n << " T " << c.threads;
            // Band sizes in task order: N / T rows, the first N mod T one more.
            for (std::size_t i = 0; i < lists.size(); ++i) {
                unsigned rows = c.n / c.threads + (i < c.n % c.threads ? 1 : 0);
                ASSERT_GE(lists[i].size(), kPipelineCalls);
                EXPECT_EQ(lists[i][0], CallKind::VSSetShader);
                EXPECT_EQ(lists[i][kPipelineCalls - 1], CallKind::IASetVertexBuffers);
                EXPECT_EQ(lists[i].size(), kPipelineCalls + 2 * rows * c.n) << "list " << i;
            }
            ExpectSlotsEmpty(c.threads);
        }
    }
}

TEST_F(DeferredFrames, BothMethodsAndBurnCpuMatchImmediate) {
    SetAnimationTime(0.09);
    cubesPerSide = 24;
    UseThreads(5);
    for (int method : {0, 1}) {
        for (bool burn : {false, true}) {
            useMapUnmap = method;
            burnCpu = burn;
            std::vector<DrawnCube> expected = ImmediateCubes();
            EXPECT_TRUE(DrawnCubes(DrawFrame()) == expected) << "method " << method << " burn " << burn;
            ExpectSlotsEmpty(5);
        }
    }
}

TEST_F(DeferredFrames, FewerRowsThanThreadsLeaveTheOtherContextsAndSlotsUnused) {
    cubesPerSide = 3;
    UseThreads(12);
    immediateMode = 0;
    // A call left pending on a context shows whether a list was finished there.
    for (unsigned i = 3; i < 12; ++i)
        gameLoop.graphics.GetDeferredContext(i)->DrawIndexed(999, 0, 0);
    const CallRecord& r = DrawFrame();
    auto lists = Lists(r);
    ASSERT_EQ(lists.size(), 3u);
    for (const auto& list : lists)
        EXPECT_EQ(list.size(), kPipelineCalls + 2 * 3); // one row each
    for (const DrawnCube& cube : DrawnCubes(r))
        EXPECT_EQ(cube.indexCount, 36u);
    ExpectSlotsEmpty(12);
    for (unsigned i = 3; i < 12; ++i) {
        ID3D11DeviceContext* unused = gameLoop.graphics.GetDeferredContext(i);
        EXPECT_EQ(rova::d3d11::null::GetRecord(unused).calls.size(), 1u) << i;
        rova::d3d11::null::ClearRecord(unused);
    }
}

// The contexts may be fewer than threadCount when a creation failed: the frame uses those that exist.
TEST_F(DeferredFrames, FewerContextsThanThreadsStillDrawEveryCube) {
    UseThreads(2);
    threadCount = 6;
    std::vector<DrawnCube> expected = ImmediateCubes();
    const CallRecord& r = DrawFrame();
    EXPECT_TRUE(DrawnCubes(r) == expected);
    EXPECT_EQ(Lists(r).size(), 2u);
    ExpectSlotsEmpty(2);
}

TEST_F(DeferredFrames, SwitchingModesAndCountsLeavesNothingBehind) {
    struct Step {
        int immediate;
        unsigned n, threads;
    } steps[] = {{0, 64, 4}, {1, 64, 4}, {0, 7, 2}, {0, 2, 6}, {1, 9, 6}, {0, 9, 1}};
    for (const Step& s : steps) {
        immediateMode = s.immediate;
        cubesPerSide = s.n;
        UseThreads(s.threads);
        EXPECT_EQ(DrawnCubes(DrawFrame()).size(), std::size_t{s.n} * s.n);
        ExpectSlotsEmpty(s.threads);
    }
}

} // namespace
