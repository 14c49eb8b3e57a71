// rova-bench holds no more loops than it measures: a runner for the next target rebuilds the process's
// gameLoop, so the earlier loop's 12 worker threads end instead of idling beside the new ones. And the
// score's search may ask for N = 1024: the layer takes frames of 1,048,576 draws on the null device.
#include "measure/RovaRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace rova::bench {
namespace {

std::size_t ThreadsOfThisProcess() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

TEST(RunnerLoops, EachTargetRebuildsTheOneGameLoop) {
    std::filesystem::current_path(ROVA_SHADER_DIR);
    std::string error;
    RovaRunner first;
    ASSERT_TRUE(first.Initialize(Target::Null, 64, 64, &error)) << error;
    const std::size_t threads = ThreadsOfThisProcess();
    for (int target = 0; target < 3; ++target) {
        RovaRunner next;
        ASSERT_TRUE(next.Initialize(Target::Null, 64, 64, &error)) << error;
        EXPECT_EQ(ThreadsOfThisProcess(), threads) << "target " << target;
        next.Apply({.target = Target::Null,
                    .n = 8,
                    .mode = Mode::Deferred,
                    .threads = 4,
                    .method = Method::UpdateSubresource,
                    .burn = false});
        next.RunFrame(); // the rebuilt loop draws on its own workers
        EXPECT_EQ(gameLoop.graphics.GetDeferredContextCount(), 4u);
    }
}

TEST(RunnerLoops, TheNullDeviceTakesFramesOfAMillionDraws) {
    std::filesystem::current_path(ROVA_SHADER_DIR);
    std::string error;
    RovaRunner runner;
    ASSERT_TRUE(runner.Initialize(Target::Null, 64, 64, &error)) << error;
    const unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    for (Mode mode : {Mode::Immediate, Mode::Deferred})
        for (Method method : {Method::UpdateSubresource, Method::MapUnmap}) {
            SCOPED_TRACE(std::string(ModeName(mode)) + " " + MethodName(method));
            runner.Apply({.target = Target::Null,
                          .n = 1024,
                          .mode = mode,
                          .threads = mode == Mode::Deferred ? threads : 0,
                          .method = method,
                          .burn = false});
            for (int frame = 0; frame < 3; ++frame) // more frames than are in flight: the rings come round
                EXPECT_GT(runner.RunFrameAt(frame / 60.0).record, 0.0);
            runner.WaitForFrames();
            EXPECT_FALSE(runner.DeviceLost());
        }
}

} // namespace
} // namespace rova::bench
