// Percentiles and frame summaries: the arithmetic every printed figure rests on.
#include "Statistics.h"

#include <gtest/gtest.h>

namespace rova::bench {
namespace {

TEST(PercentileTest, InterpolatesBetweenClosestRanks) {
    struct Case {
        std::vector<double> values;
        double p;
        double expected;
    } cases[] = {
        {{}, 50, 0},                // nothing measured
        {{7}, 10, 7},               // one value is every percentile
        {{1, 2, 3, 4}, 50, 2.5},    // even count: between the middle two
        {{5, 1, 4, 2, 3}, 50, 3},   // unsorted input
        {{1, 2, 3, 4, 5}, 10, 1.4}, // rank 0.4
        {{1, 2, 3, 4, 5}, 90, 4.6}, // rank 3.6
        {{3, 1, 2}, 0, 1},          // the minimum
        {{3, 1, 2}, 100, 3},        // the maximum
        {{3, 1, 2}, 150, 3},        // clamped
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Percentile(c.values, c.p), c.expected) << "p" << c.p << " of " << c.values.size();
}

TEST(SummarizeTest, FpsFromFrameTimesAndPhaseMedians) {
    // Four frames of 10 ms and one slow frame of 50 ms, 100 draws each.
    std::vector<FrameSample> samples;
    for (double frame : {0.010, 0.010, 0.050, 0.010, 0.010}) {
        FrameSample sample;
        sample.frame = frame;
        sample.phases = {frame * 0.5, frame * 0.1, frame * 0.4};
        samples.push_back(sample);
    }
    Summary summary = Summarize(samples, 100);
    EXPECT_EQ(summary.frames, 5u);
    EXPECT_DOUBLE_EQ(summary.fpsMedian, 100);
    EXPECT_LT(summary.fpsP10, 100); // the slow frame pulls the 10th percentile down
    EXPECT_GT(summary.fpsP10, 20);
    EXPECT_DOUBLE_EQ(summary.fpsP90, 100);
    EXPECT_DOUBLE_EQ(summary.drawsPerSecond, 500 / 0.090); // all draws over all time, not the median
    EXPECT_DOUBLE_EQ(summary.recordMs, 5);
    EXPECT_DOUBLE_EQ(summary.executeMs, 1);
    EXPECT_DOUBLE_EQ(summary.presentMs, 4);
}

TEST(SummarizeTest, NoSamplesGiveZeros) {
    Summary summary = Summarize({}, 100);
    EXPECT_EQ(summary.frames, 0u);
    EXPECT_EQ(summary.fpsMedian, 0);
    EXPECT_EQ(summary.drawsPerSecond, 0);
}

} // namespace
} // namespace rova::bench
