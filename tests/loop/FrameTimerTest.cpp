// FrameTimer against a fake performance counter: the clamp, the tick conversion, the fps window and
// what the step action sees.
#include "loop/FrameTimer.h"

#include "Kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

std::int64_t fakeFrequency = 10000000;
std::int64_t fakeCounter = 0;
int frequencyQueries = 0;
bool counterReadBeforeFrequency = false;

std::int64_t FakeFrequency() {
    ++frequencyQueries;
    return fakeFrequency;
}

std::int64_t FakeCounter() {
    if (frequencyQueries == 0)
        counterReadBeforeFrequency = true;
    return fakeCounter;
}

double SecondsOf(std::uint64_t ticks) {
    return static_cast<double>(ticks) / 10000000.0;
}

class FrameTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeFrequency = 10000000;
        fakeCounter = 1000;
        frequencyQueries = 0;
        counterReadBeforeFrequency = false;
        rova::kernel::SetCounterSource({FakeFrequency, FakeCounter});
    }
    void TearDown() override { rova::kernel::SetCounterSource({nullptr, nullptr}); }

    // Advances the fake counter by `counts`, then ticks once with an empty step action.
    static void Step(FrameTimer& timer, std::int64_t counts) {
        fakeCounter += counts;
        timer.Tick([] {});
    }
};

struct ConversionCase {
    const char* name;
    std::int64_t frequency;
    std::vector<std::int64_t> steps; // counter differences, one per Tick
    std::uint64_t expectedTicks;
};

TEST_F(FrameTimerTest, StepsAreClampedAndConvertedToTicks) {
    const ConversionCase cases[] = {
        {"3 s pause at 10 MHz adds 0.1 s", 10000000, {30000000}, 1000000},
        {"one count is one tick at 10 MHz", 10000000, {1, 1, 1}, 3},
        {"exactly the clamp", 10000000, {1000000}, 1000000},
        {"one count past the clamp", 10000000, {1000001}, 1000000},
        {"3 MHz drops the fraction", 3000000, {1000}, 3333},
        {"the fraction is not carried", 3000000, {1000, 1000, 1000}, 9999},
        {"3 MHz clamp is 0.1 s", 3000000, {9000000}, 1000000},
        {"nanosecond counter, a 60 Hz frame", 1000000000, {16666667}, 166666},
        {"counter running backwards clamps as unsigned", 10000000, {-5}, 1000000},
        {"no time passed", 10000000, {0, 0}, 0},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        fakeFrequency = c.frequency;
        FrameTimer timer;
        for (std::int64_t step : c.steps)
            Step(timer, step);
        EXPECT_EQ(timer.GetTotalSeconds(), SecondsOf(c.expectedTicks));
    }
}

TEST_F(FrameTimerTest, ConstructorReadsFrequencyThenTheFirstCounterValue) {
    fakeCounter = 123456789;
    FrameTimer timer;
    EXPECT_EQ(frequencyQueries, 1);
    EXPECT_FALSE(counterReadBeforeFrequency);
    EXPECT_EQ(timer.GetTotalSeconds(), 0.0);
    EXPECT_EQ(timer.GetFramesPerSecond(), 0u);
    Step(timer, 5); // measured from the construction-time reading
    EXPECT_EQ(timer.GetTotalSeconds(), SecondsOf(5));
}

TEST_F(FrameTimerTest, TotalSecondsAfterThirtyMillionTicksIsExactlyThree) {
    FrameTimer timer;
    for (int i = 0; i < 30; ++i)
        Step(timer, 1000000);
    EXPECT_EQ(timer.GetTotalSeconds(), 3.0);
}

TEST_F(FrameTimerTest, FramesPerSecondPublishedWhenEachWindowCompletes) {
    FrameTimer timer;
    for (int i = 0; i < 9; ++i) {
        Step(timer, 1000000);
        EXPECT_EQ(timer.GetFramesPerSecond(), 0u) << "frame " << i;
    }
    Step(timer, 1000000); // the tenth 0.1 s step completes the first second
    EXPECT_EQ(timer.GetFramesPerSecond(), 10u);

    for (int i = 0; i < 19; ++i)
        Step(timer, 500000);
    EXPECT_EQ(timer.GetFramesPerSecond(), 10u);
    Step(timer, 500000);
    EXPECT_EQ(timer.GetFramesPerSecond(), 20u);
}

TEST_F(FrameTimerTest, LongSetUpPublishesOneOnTheFirstTick) {
    FrameTimer timer;
    Step(timer, 15000000);
    EXPECT_EQ(timer.GetFramesPerSecond(), 1u);
    EXPECT_EQ(timer.GetTotalSeconds(), 0.1);
}

TEST_F(FrameTimerTest, PauseCountsInFullTowardTheWindowAndKeepsTheRemainder) {
    FrameTimer timer;
    for (int i = 0; i < 3; ++i)
        Step(timer, 1000000); // 0.3 s into the window
    Step(timer, 25000000);    // 2.5 s pause: 2.8 s accumulated, 0.8 s carried into the next window
    EXPECT_EQ(timer.GetFramesPerSecond(), 4u);
    EXPECT_EQ(timer.GetTotalSeconds(), 0.4);

    Step(timer, 1000000); // 0.9 s
    EXPECT_EQ(timer.GetFramesPerSecond(), 4u);
    Step(timer, 1000000); // 1.0 s: the window that began inside the pause completes
    EXPECT_EQ(timer.GetFramesPerSecond(), 2u);
}

TEST_F(FrameTimerTest, StepActionRunsOnceSeeingTheNewTotalAndTheOldRate) {
    FrameTimer timer;
    struct Seen {
        double totalSeconds;
        std::uint32_t framesPerSecond;
    };
    std::vector<Seen> seen;
    const auto action = [&] { seen.push_back({timer.GetTotalSeconds(), timer.GetFramesPerSecond()}); };

    for (int i = 1; i <= 11; ++i) {
        fakeCounter += 1000000;
        timer.Tick(action);
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(i));
        EXPECT_EQ(seen.back().totalSeconds, SecondsOf(1000000ull * i)) << "tick " << i;
    }
    // The tenth Tick publishes 10, but only after its step action ran.
    EXPECT_EQ(seen[9].framesPerSecond, 0u);
    EXPECT_EQ(seen[10].framesPerSecond, 10u);
}

} // namespace
