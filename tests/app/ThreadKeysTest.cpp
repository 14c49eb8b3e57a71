// The Up and Down arrows on the null device: bounds against the hardware-thread count (asked at every
// press), and exactly one deferred context with an empty slot added or dropped per accepted press.
#include "tests/support/NullDeviceLoop.h"
#include "tests/support/SettingsFixture.h"

#include <vector>

namespace {

class ThreadKeys : public StartSettings {
protected:
    void SetUp() override {
        StartSettings::SetUp();
        InitializeGameLoopOnNullDevice();
        rova::harness::SetThreadCount(gameLoop, threadCount);
    }
    void TearDown() override {
        StartSettings::TearDown();
        rova::harness::SetThreadCount(gameLoop, threadCount);
    }

    static unsigned Contexts() { return gameLoop.graphics.GetDeferredContextCount(); }

    static std::vector<ID3D11DeviceContext*> ContextList() {
        std::vector<ID3D11DeviceContext*> contexts;
        for (unsigned i = 0; i < Contexts(); ++i)
            contexts.push_back(gameLoop.graphics.GetDeferredContext(i));
        return contexts;
    }

    static bool AllSlotsEmpty() {
        for (unsigned i = 0; i < Contexts(); ++i)
            if (*gameLoop.graphics.GetCommandListSlot(i))
                return false;
        return true;
    }
};

TEST_F(ThreadKeys, InitializeMakesOneContextPerStartingThread) {
    EXPECT_EQ(Contexts(), 4u);
    EXPECT_TRUE(AllSlotsEmpty());
}

TEST_F(ThreadKeys, UpAddsOneContextPerPressUpToTheHardwareThreads) {
    HardwareThreads<8>();
    for (unsigned expected = 5; expected <= 8; ++expected) {
        const std::vector<ID3D11DeviceContext*> before = ContextList();
        gameLoop.OnKeyDown(VK_UP);
        ASSERT_EQ(threadCount, expected);
        ASSERT_EQ(Contexts(), expected);
        std::vector<ID3D11DeviceContext*> after = ContextList();
        EXPECT_NE(after.back(), nullptr);
        after.pop_back();
        EXPECT_EQ(after, before) << "the earlier contexts stay in place";
    }
    gameLoop.OnKeyDown(VK_UP);
    EXPECT_EQ(threadCount, 8u);
    EXPECT_EQ(Contexts(), 8u);
    EXPECT_TRUE(AllSlotsEmpty());
}

TEST_F(ThreadKeys, DownDropsTheLastContextUntilOne) {
    const std::vector<ID3D11DeviceContext*> start = ContextList();
    for (unsigned expected = 3; expected >= 1; --expected) {
        gameLoop.OnKeyDown(VK_DOWN);
        ASSERT_EQ(threadCount, expected);
        ASSERT_EQ(Contexts(), expected);
        EXPECT_EQ(ContextList(), std::vector<ID3D11DeviceContext*>(start.begin(), start.begin() + expected));
    }
    gameLoop.OnKeyDown(VK_DOWN);
    EXPECT_EQ(threadCount, 1u);
    EXPECT_EQ(Contexts(), 1u);
}

TEST_F(ThreadKeys, UpThenDownDropsTheContextThatUpMade) {
    HardwareThreads<16>();
    const std::vector<ID3D11DeviceContext*> start = ContextList();
    gameLoop.OnKeyDown(VK_UP);
    ASSERT_EQ(Contexts(), 5u);
    gameLoop.OnKeyDown(VK_DOWN);
    EXPECT_EQ(threadCount, 4u);
    EXPECT_EQ(ContextList(), start);
}

// Where the machine has fewer threads than the start value, Up waits until Down has gone below it.
TEST_F(ThreadKeys, FewerHardwareThreadsThanTheStartValue) {
    HardwareThreads<2>();
    gameLoop.OnKeyDown(VK_UP);
    EXPECT_EQ(threadCount, 4u);
    EXPECT_EQ(Contexts(), 4u);

    const WPARAM presses[] = {VK_DOWN, VK_UP, VK_DOWN, VK_DOWN, VK_DOWN, VK_UP, VK_UP};
    const unsigned expected[] = {3, 3, 2, 1, 1, 2, 2};
    for (std::size_t i = 0; i < std::size(presses); ++i) {
        gameLoop.OnKeyDown(presses[i]);
        ASSERT_EQ(threadCount, expected[i]) << "after press " << i;
        ASSERT_EQ(Contexts(), expected[i]) << "after press " << i;
    }
}

TEST_F(ThreadKeys, TheHardwareIsAskedAtEveryPress) {
    static unsigned hardware = 4;
    hardwareThreadQuery = [] { return hardware; };
    gameLoop.OnKeyDown(VK_UP);
    EXPECT_EQ(threadCount, 4u);
    hardware = 6;
    gameLoop.OnKeyDown(VK_UP);
    EXPECT_EQ(threadCount, 5u);
    EXPECT_EQ(Contexts(), 5u);
}

TEST_F(ThreadKeys, ModeSwitchesLeaveTheContextsAlone) {
    HardwareThreads<16>();
    const std::vector<ID3D11DeviceContext*> start = ContextList();
    gameLoop.OnKeyDown(VK_F1);
    gameLoop.OnKeyDown(VK_F1);
    EXPECT_EQ(ContextList(), start);
    gameLoop.OnKeyDown(VK_F1); // Deferred: the arrows act the same
    gameLoop.OnKeyDown(VK_UP);
    EXPECT_EQ(Contexts(), 5u);
}

} // namespace
