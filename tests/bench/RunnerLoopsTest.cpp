// rova-bench holds no more loops than it measures: a runner for the next target rebuilds the process's
// gameLoop, so the earlier loop's 12 worker threads end instead of idling beside the new ones.
#include "RovaRunner.h"

#include <gtest/gtest.h>

#include <filesystem>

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
        next.Apply({Target::Null, 8, Mode::Deferred, 4, Method::UpdateSubresource, false});
        next.RunFrame(); // the rebuilt loop draws on its own workers
        EXPECT_EQ(gameLoop.graphics.GetDeferredContextCount(), 4u);
    }
}

} // namespace
} // namespace rova::bench
