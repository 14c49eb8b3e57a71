// Percentiles, intervals, paired ratios, the stop rule and the tests compare uses: the arithmetic every
// printed figure and mark rests on, on known distributions.
#include "stats/Statistics.h"
#include "measure/Sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <random>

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

TEST(SummarizeTest, FpsFromTurnsAndPhaseMedians) {
    // Turns of one frame: four of 10 ms and one slow one of 50 ms, 100 draws each.
    std::vector<FrameSample> samples;
    for (double frame : {0.010, 0.010, 0.050, 0.010, 0.010}) {
        FrameSample sample;
        sample.frame = frame;
        sample.phases = {frame * 0.5, frame * 0.1, frame * 0.4};
        samples.push_back(sample);
    }
    SubjectResult result;
    Summarize(samples, 100, 1, &result);
    EXPECT_EQ(result.Frames(), 5u);
    EXPECT_DOUBLE_EQ(result.fps.value, 5 / 0.09) << "all frames over all their time";
    EXPECT_DOUBLE_EQ(result.fps.low, 20) << "below 6 turns the interval is the turns' whole range";
    EXPECT_DOUBLE_EQ(result.fps.high, 100);
    EXPECT_DOUBLE_EQ(result.fpsP10, 20 + 0.4 * 80);
    EXPECT_DOUBLE_EQ(result.drawsPerSecond, 500 / 0.09);
    EXPECT_DOUBLE_EQ(result.recordMs.value, 5);
    EXPECT_DOUBLE_EQ(result.executeMs.value, 1);
    EXPECT_DOUBLE_EQ(result.presentMs.value, 4);
    EXPECT_DOUBLE_EQ(result.cpuShare, 0.6) << "rec + exec over the frames' time";
    EXPECT_FALSE(result.deviceMs.Measured()) << "no frame had a device time";
    // The device's median over the frames that have one only (a disjoint frame has none).
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k].device = k == 2 ? -1 : 0.001 * static_cast<double>(k + 1);
    Summarize(samples, 100, 1, &result);
    EXPECT_DOUBLE_EQ(result.deviceMs.value, 3.0) << "the median of 1, 2, 4 and 5 ms";
    EXPECT_LE(result.deviceMs.low, 3.0);
    EXPECT_GE(result.deviceMs.high, 3.0);
    // In turns of idle to idle, a turn's wait sits in its last frame: the rate is the turn's, whatever
    // frame holds the wait.
    std::vector<FrameSample> idleToIdle(8);
    for (std::size_t k = 0; k < idleToIdle.size(); ++k)
        idleToIdle[k].frame = k % 4 == 3 ? 0.037 : 0.001; // 40 ms a turn of 4
    EXPECT_NEAR(FrameRate(idleToIdle, 4).value, 100, 1e-9);
    EXPECT_EQ(TurnRates(idleToIdle, 4), (std::vector<double>{100, 100}));
}

// The verdict at its edges, and the CPU share it comes from: totals over the turns, so that a turn of
// pipelined frames, whose first frames do not wait and whose last holds the wait, counts as it ran.
TEST(BoundTest, ShareOfTheFramesTheCpuWorkTakes) {
    const struct {
        double share;
        Bound bound;
    } cases[] = {{1.0, Bound::Cpu},    {0.75, Bound::Cpu},   {0.74, Bound::Mixed},
                 {0.51, Bound::Mixed}, {0.5, Bound::Device}, {0.05, Bound::Device}};
    for (const auto& c : cases)
        EXPECT_EQ(BoundOf(c.share, -1), c.bound) << c.share << ", no device time";
    EXPECT_STREQ(BoundName(Bound::Cpu), "CPU-bound");
    EXPECT_STREQ(BoundName(Bound::Device), "device-bound");
    EXPECT_STREQ(BoundName(Bound::Mixed), "mixed");
    const struct {
        const char* what;
        std::vector<double> turn; // frame times of a turn of 4, each with 9.6 ms of CPU work
        Bound bound;
    } turns[] = {
        // The device takes 20 ms a frame: two frames in flight fill without waiting, then each waits.
        {"device-bound, though half its frames wait for nothing",
         {0.0100, 0.0100, 0.0300, 0.0300},
         Bound::Device},
        {"CPU-bound, the last frame holding the drain", {0.0100, 0.0100, 0.0100, 0.0120}, Bound::Cpu},
    };
    for (const auto& t : turns) {
        std::vector<FrameSample> samples;
        for (int k = 0; k < 8; ++k) {
            FrameSample sample;
            sample.frame = t.turn[k % 4];
            sample.phases = {0.0095, 0.0001, sample.frame - 0.0096};
            samples.push_back(sample);
        }
        SubjectResult result;
        Summarize(samples, 1, 4, &result);
        EXPECT_EQ(BoundOf(result.cpuShare, result.deviceShare), t.bound) << t.what << ": " << result.cpuShare;
    }
    SubjectResult result;
    Summarize({}, 1, 4, &result);
    EXPECT_LT(result.cpuShare, 0) << "no frames, no verdict";
}

// With device times the device's share decides too: at or above the CPU's, the device bounds the frames
// (its bracket misses present's copy, so it only understates); CPU-bound needs the device at 0.8 of
// the CPU's share or less.
TEST(BoundTest, DeviceShareWhereTheFramesHaveOne) {
    const struct {
        double cpu;
        double device;
        Bound bound;
        const char* what;
    } cases[] = {
        {0.9, 0.2, Bound::Cpu, "the device mostly idle"},
        {0.9, 0.72, Bound::Cpu, "the device at 0.8 of the CPU"},
        {0.9, 0.73, Bound::Mixed, "just above 0.8: present's copy may make up the rest"},
        {0.8, 0.8, Bound::Device, "equal: the device's bracket understates it"},
        {0.8, 0.95, Bound::Device, "the CPU share alone said CPU-bound"},
        {0.6, 0.65, Bound::Device, "the CPU share alone said mixed"},
        {0.6, 0.1, Bound::Mixed, "the rest of the frame is present's, not the command buffer's"},
        {0.4, 0.1, Bound::Device, "the frames wait longer than they work, as without device times"},
        {0.74, 0.0, Bound::Mixed, "no device work is no CPU-bound verdict below 0.75"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoundOf(c.cpu, c.device), c.bound) << c.what << ": " << c.cpu << ", " << c.device;

    // The device share is per frame: a frame without a time is not an idle device.
    std::vector<FrameSample> samples(8);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        samples[k].frame = 0.010;
        samples[k].phases = {0.0079, 0.0001, 0.002};
        samples[k].device = k % 2 == 0 ? 0.009 : -1;
    }
    SubjectResult result;
    Summarize(samples, 1, 4, &result);
    EXPECT_DOUBLE_EQ(result.cpuShare, 0.8);
    EXPECT_DOUBLE_EQ(result.deviceShare, 0.9) << "9 ms a frame of 10 ms";
    EXPECT_EQ(BoundOf(result.cpuShare, result.deviceShare), Bound::Device);
    for (FrameSample& sample : samples)
        sample.device = -1;
    Summarize(samples, 1, 4, &result);
    EXPECT_LT(result.deviceShare, 0) << "no device times, no device share";
    EXPECT_EQ(BoundOf(result.cpuShare, result.deviceShare), Bound::Cpu);
}

// The median's order-statistic interval holds the true median of known distributions in about 95 % of
// samples (at least 95 % by construction, a little more since ranks are whole), and shrinks as 1/sqrt(n).
TEST(MedianIntervalTest, CoversTheTrueMedianOfKnownDistributions) {
    struct Case {
        const char* name;
        std::function<double(std::mt19937_64&)> draw;
        double median;
    };
    const Case cases[] = {
        {"normal(10, 2)", [](std::mt19937_64& r) { return std::normal_distribution<double>(10, 2)(r); }, 10},
        {"exponential(1)", [](std::mt19937_64& r) { return std::exponential_distribution<double>(1)(r); },
         std::log(2.0)},
        {"uniform(0, 1)", [](std::mt19937_64& r) { return std::uniform_real_distribution<double>(0, 1)(r); },
         0.5},
        {"lognormal(0, 1)", [](std::mt19937_64& r) { return std::lognormal_distribution<double>(0, 1)(r); },
         1},
    };
    for (const Case& c : cases)
        for (unsigned n : {6u, 30u, 200u}) {
            std::mt19937_64 random(n * 7919);
            unsigned covered = 0;
            const unsigned trials = 2000;
            for (unsigned t = 0; t < trials; ++t) {
                std::vector<double> values(n);
                for (double& v : values)
                    v = c.draw(random);
                const Estimate e = MedianInterval(values);
                ASSERT_LE(e.low, e.value);
                ASSERT_LE(e.value, e.high);
                covered += e.low <= c.median && c.median <= e.high;
            }
            const double coverage = static_cast<double>(covered) / trials;
            EXPECT_GE(coverage, 0.93) << c.name << ", n = " << n;
            EXPECT_LE(coverage, n == 6 ? 1.0 : 0.985) << c.name << ", n = " << n << ": wider than it needs";
        }
}

TEST(MedianIntervalTest, RanksFollowTheBinomialTable) {
    // n = 30: ranks 10 and 21 (coverage 95.7 %); n = 100: ranks 40 and 61; below 6 values, min and max.
    std::vector<double> thirty(30), hundred(100), five{5, 1, 4, 2, 3};
    std::iota(thirty.begin(), thirty.end(), 1.0);
    std::iota(hundred.begin(), hundred.end(), 1.0);
    const Estimate a = MedianInterval(thirty), b = MedianInterval(hundred), c = MedianInterval(five);
    EXPECT_DOUBLE_EQ(a.low, 10);
    EXPECT_DOUBLE_EQ(a.high, 21);
    EXPECT_DOUBLE_EQ(b.low, 40);
    EXPECT_DOUBLE_EQ(b.high, 61);
    EXPECT_DOUBLE_EQ(c.low, 1);
    EXPECT_DOUBLE_EQ(c.high, 5);
    EXPECT_FALSE(MedianInterval({}).Measured());
}

std::vector<FrameSample> Frames(const std::vector<double>& seconds) {
    std::vector<FrameSample> samples;
    for (double s : seconds) {
        FrameSample sample;
        sample.frame = s;
        sample.phases.record = s / 2;
        samples.push_back(sample);
    }
    return samples;
}

// Pairs are frames of the same moment: a drift both subjects share cancels out of every pair.
TEST(PairedRatioTest, PairsFramesOfTheSameMoment) {
    std::vector<double> rova, lean;
    for (int k = 0; k < 40; ++k) {
        const double drift = 1 + 0.5 * std::sin(k * 0.3); // the machine slows and speeds up by half
        rova.push_back(0.010 * drift);
        lean.push_back(0.011 * drift);
    }
    const Estimate ratio = PairedRatio(Frames(lean), Frames(rova), Figure::FrameTime, 1);
    EXPECT_NEAR(ratio.value, 1.1, 1e-12);
    EXPECT_NEAR(ratio.low, 1.1, 1e-12) << "shared drift leaves no spread in the pairs";
    EXPECT_NEAR(ratio.high, 1.1, 1e-12);
    // Medians of each side alone would not pair: their ratio's spread would reach the drift's.
    const Estimate record = PairedRatio(Frames(rova), Frames(lean), Figure::Record, 1);
    EXPECT_NEAR(record.value, 1 / 1.1, 1e-12);
    // Unequal counts pair the first frames; frames with nothing measured drop out.
    EXPECT_EQ(PairedRatio(Frames({0.01, 0.02, 0.04}), Frames({0.01, 0}), Figure::FrameTime, 1).value, 1);
    // In turns of 4 a ratio is one per turn, of the turns' totals: a pipelined frame that waited long and
    // the short one after it, which caught up, move nothing; a turn that took longer does.
    std::vector<double> caughtUp = lean;
    caughtUp[5] += 0.006;
    caughtUp[6] -= 0.006;
    caughtUp[9] += (lean[8] + lean[9] + lean[10] + lean[11]) * 0.5; // turn 2 took half as long again
    const std::vector<double> turns = TurnRatios(Frames(caughtUp), Frames(rova), Figure::FrameTime, 4);
    ASSERT_EQ(turns.size(), 10u);
    for (std::size_t k = 0; k < turns.size(); ++k)
        EXPECT_NEAR(turns[k], k == 2 ? 1.1 * 1.5 : 1.1, 0.02) << "turn " << k;
}

// Frames of one turn share the machine's state of that moment. An interval that counts each frame as an
// independent draw is then far too narrow; the bootstrap over whole turns keeps about its 95 %.
TEST(BlockBootstrapTest, CountsTurnsNotFramesWhenFramesOfATurnAgree) {
    std::mt19937_64 random(7);
    std::normal_distribution<double> turnState(0, 0.1), frameNoise(0, 0.02);
    unsigned coveredByTurns = 0, coveredByFrames = 0;
    const unsigned trials = 200;
    for (unsigned trial = 0; trial < trials; ++trial) {
        std::vector<double> values;
        for (int turn = 0; turn < 16; ++turn) {
            const double state = turnState(random);
            for (int frame = 0; frame < 8; ++frame)
                values.push_back(1 + state + frameNoise(random));
        }
        const Estimate byTurns = BlockBootstrapMedian(values, 8, 200, trial);
        const Estimate byFrames = MedianInterval(values);
        coveredByTurns += byTurns.low <= 1 && 1 <= byTurns.high;
        coveredByFrames += byFrames.low <= 1 && 1 <= byFrames.high;
    }
    EXPECT_GE(coveredByTurns, trials * 85 / 100) << "about 95 % expected (a percentile bootstrap of 16 "
                                                    "blocks covers a little less)";
    EXPECT_LE(coveredByFrames, trials * 60 / 100) << "frames taken as independent";
    // Below 6 turns: the range of the turns' medians, widened to the median.
    const Estimate few = BlockBootstrapMedian({1, 1, 2, 2, 3, 3, 9, 9}, 2, 100, 1);
    EXPECT_DOUBLE_EQ(few.value, 2.5);
    EXPECT_DOUBLE_EQ(few.low, 1);
    EXPECT_DOUBLE_EQ(few.high, 9);
    EXPECT_EQ(BlockMedians({1, 2, 3, 10, 20}, 2), (std::vector<double>{1.5, 6.5, 20}));
    EXPECT_EQ(BlockMeans({1, 2, 3, 10, 20}, 2), (std::vector<double>{1.5, 6.5, 20}));
    EXPECT_EQ(BlockMeans({1, 2, 6, 3, 0}, 3), (std::vector<double>{3, 1.5}));
}

TEST(StopRuleTest, PrecisionTimeCapAndFloor) {
    SamplingPlan plan; // 2.5 %, 1 s, at least 30 frames
    SamplingPlan fixed = plan;
    fixed.fixedFrames = 12;
    fixed.minRounds = 1; // as the sweep plans a count asked for
    SamplingPlan ceiling = plan;
    ceiling.minRounds = 12;
    struct Case {
        const SamplingPlan* plan;
        unsigned frames, rounds;
        double elapsed, halfWidth;
        std::optional<RowStatus> expected;
    } cases[] = {
        {&plan, 29, 8, 0.5, 0.001, std::nullopt},       // precise but below the floor
        {&plan, 29, 8, 50, 0.5, std::nullopt},          // the floor outlasts the time cap
        {&plan, 60, 7, 50, 0.001, std::nullopt},        // too few turns for an interval
        {&plan, 32, 8, 0.5, 0.025, RowStatus::Precise}, // at the precision exactly
        {&plan, 48, 8, 0.5, 0.026, std::nullopt},       // not yet
        {&plan, 48, 8, 2.0, 0.026, RowStatus::Capped},  // the cap
        {&plan, 2000, 90, 1.0, 0.3, RowStatus::Capped}, // the frame bound
        {&fixed, 11, 3, 9, 0.001, std::nullopt},        // a count asked for is a count
        {&fixed, 12, 1, 0, 9, RowStatus::Fixed},
        {&ceiling, 60, 11, 5, 0.001, std::nullopt}, // the math alone needs its rounds
        {&ceiling, 60, 12, 0.1, 0.001, RowStatus::Precise},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StopRule(*c.plan, c.frames, c.rounds, c.elapsed, c.halfWidth), c.expected)
            << c.frames << " frames, " << c.rounds << " rounds, " << c.elapsed << " s, +-" << c.halfWidth;
    EXPECT_EQ(TurnFrames(plan, 0.0001), plan.maxTurnFrames);
    EXPECT_EQ(TurnFrames(plan, 0.5), plan.minTurnFrames);
    EXPECT_EQ(TurnFrames(plan, 0.008), 13u); // 100 ms of 8 ms frames
}

// The U test finds a 10 % shift in 60 frames of 5 % noise and none between two draws of one distribution
// (at about the rate alpha says); the bootstrap interval of the median ratio holds the true ratio.
TEST(CompareStatisticsTest, UTestAndBootstrapOnShiftedAndEqualRuns) {
    std::mt19937_64 random(42);
    std::normal_distribution<double> noise(0, 0.05);
    auto run = [&](double scale) {
        std::vector<double> values(60);
        for (double& v : values)
            v = scale * (1 + noise(random));
        return values;
    };
    unsigned falseAlarms = 0, missed = 0, outside = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const std::vector<double> a = run(10), same = run(10), slower = run(11);
        falseAlarms += MannWhitneyP(a, same) < 0.01;
        missed += MannWhitneyP(a, slower) >= 0.01;
        const Estimate ratio = BootstrapMedianRatio(a, slower, 500, trial);
        outside += !(ratio.low <= 1.1 && 1.1 <= ratio.high);
    }
    EXPECT_LE(falseAlarms, 9u) << "1 % of 300 expected";
    EXPECT_EQ(missed, 0u);
    EXPECT_LE(outside, 30u) << "5 % of 300 expected";
    EXPECT_DOUBLE_EQ(MannWhitneyP({1, 1, 1}, {1, 1, 1}), 1) << "all ties: nothing to tell";
    EXPECT_DOUBLE_EQ(MannWhitneyP({}, {1}), 1);
    EXPECT_NEAR(GeometricMean({2, 8}), 4, 1e-12);
}

} // namespace
} // namespace rova::bench
