// The sampler's device pass: measured frames never carry a timestamp bracket; the device's times come
// from one bracketed turn after the row's, drawing the first measured frames' moments; --trace traces
// a turn of its own after that pass, not bracketed, and never a measured frame.
#include "measure/Sampler.h"

#include <gtest/gtest.h>

#include <vector>

namespace rova::bench {
namespace {

// Counts frames and whether each was bracketed; a bracketed frame k's device time is k + 1 ms.
class FakeSubject : public Subject {
public:
    // With hasDevice false the fake stands for a subject whose TimeDevice refuses, which is how
    // the tests check that the sampler gives such a subject no pass.
    explicit FakeSubject(bool hasDevice) : hasDevice(hasDevice) {}
    SubjectKind Kind() const override { return SubjectKind::Rova; }
    // The moment goes into one of two lists by the bracket's state at the call, so a test can tell
    // measured and warm-up frames from the device pass by list, and check their order by index.
    FramePhases Frame(double seconds) override {
        (timing ? bracketedMoments : unbracketedMoments).push_back(seconds);
        ++turnFrames;
        return {};
    }
    // Ends the turn: TraceTurn and TakeTrace both expect this count at 0, so the sampler has to
    // wait for a subject's frames before it calls either.
    void WaitForFrames() override { turnFrames = 0; }
    // Answers whether the bracket is really on. A subject without device time stays unbracketed
    // even when asked, so its frames would still be counted as such.
    bool TimeDevice(bool on) override {
        timing = on && hasDevice;
        return timing;
    }
    // Gives a time while the bracket is on and -1 otherwise, so the sampler gets real figures only
    // if it reads them before it calls TimeDevice(false).
    double DeviceSeconds(std::size_t frame) const override {
        return timing ? 0.001 * static_cast<double>(frame + 1) : -1.0;
    }
    // Notes how many frames were drawn so far, in total and bracketed; TakeTrace subtracts these
    // to learn what ran in between.
    void TraceTurn(unsigned frames) override {
        EXPECT_EQ(turnFrames, 0u) << "from the start of a turn";
        tracedFrom = bracketedMoments.size() + unbracketedMoments.size();
        bracketedBefore = bracketedMoments.size();
        tracing = frames;
    }
    // Zero and frequency come back as the begin and duration of one event, which lets a test see
    // that the plan's values reached the subject unchanged.
    TraceProcess TakeTrace(std::int64_t zero, std::int64_t frequency) override {
        EXPECT_EQ(turnFrames, 0u) << "after the turn's WaitForFrames";
        framesWhileTracing = bracketedMoments.size() + unbracketedMoments.size() - tracedFrom;
        bracketedWhileTracing = bracketedMoments.size() != bracketedBefore;
        ++traces;
        return {"", {{"main", {{"frame", static_cast<double>(zero), static_cast<double>(frequency), 0}}}}};
    }

    bool hasDevice;
    bool timing = false;
    unsigned turnFrames = 0;
    std::vector<double> bracketedMoments, unbracketedMoments;
    unsigned tracing = 0, traces = 0;
    std::size_t tracedFrom = 0, framesWhileTracing = 0, bracketedBefore = 0;
    bool bracketedWhileTracing = false;
};

TEST(Sampler, DeviceTimesComeFromOneBracketedTurnAfterTheRow) {
    FakeSubject rova(true), lean(false);
    SamplingPlan plan;
    plan.fixedFrames = 40;
    plan.warmup = 1;
    plan.minRounds = 1;
    const SamplingResult result = Sample({&rova, &lean}, plan, {});
    ASSERT_EQ(result.samples[0].size(), 40u);
    EXPECT_EQ(rova.unbracketedMoments.size(), 41u) << "the warm-up and every measured frame, none bracketed";
    // The expected length of the pass: at least one whole turn, even where the plan asks for fewer
    // device frames. The loops below need it to be no more than the 40 samples.
    const std::size_t pass = std::max<std::size_t>(plan.deviceFrames, result.turnFrames);
    ASSERT_EQ(rova.bracketedMoments.size(), pass);
    for (std::size_t k = 0; k < pass; ++k) {
        EXPECT_DOUBLE_EQ(rova.bracketedMoments[k], ScheduleTime(k))
            << "the measured frame " << k << "'s moment";
        EXPECT_DOUBLE_EQ(result.samples[0][k].device, 0.001 * static_cast<double>(k + 1));
    }
    // Samples past the pass have no bracketed frame of their own and keep a negative time, which
    // means none, rather than 0.
    for (std::size_t k = pass; k < 40; ++k)
        EXPECT_LT(result.samples[0][k].device, 0) << k;
    EXPECT_FALSE(rova.timing) << "the bracket is off again after the pass";
    EXPECT_TRUE(lean.bracketedMoments.empty()) << "a subject without device time has no pass";
    EXPECT_EQ(lean.unbracketedMoments.size(), 41u);
    for (const FrameSample& sample : result.samples[1])
        EXPECT_LT(sample.device, 0);
}

// With 3 measured frames the pass is cut to 3 as well, so that each bracketed frame has a sample
// to write its time into.
TEST(Sampler, TheDevicePassNeverOutnumbersTheMeasuredFrames) {
    FakeSubject rova(true);
    SamplingPlan plan;
    plan.fixedFrames = 3; // as --quick measures
    plan.warmup = 0;
    plan.minRounds = 1;
    const SamplingResult result = Sample({&rova}, plan, {});
    ASSERT_EQ(result.samples[0].size(), 3u);
    EXPECT_EQ(rova.bracketedMoments.size(), 3u);
    for (const FrameSample& sample : result.samples[0])
        EXPECT_GT(sample.device, 0);
}

// Each subject is traced in a turn of its own after its device pass, not bracketed, drawing the first
// moments again; every measured frame comes before, untraced.
TEST(Sampler, TracedFramesAreATurnOfTheirOwnAfterTheDevicePass) {
    FakeSubject rova(true), lean(false);
    SamplingPlan plan;
    plan.fixedFrames = 40;
    plan.warmup = 1;
    plan.minRounds = 1;
    plan.traceFrames = 3;
    plan.traceZero = 7;
    plan.traceFrequency = 1000;
    const SamplingResult result = Sample({&rova, &lean}, plan, {});
    ASSERT_EQ(result.traces.size(), 2u);
    const std::size_t pass = std::max<std::size_t>(plan.deviceFrames, result.turnFrames);
    for (const FakeSubject* subject : {&rova, &lean}) {
        EXPECT_EQ(subject->traces, 1u);
        EXPECT_EQ(subject->tracing, 3u);
        EXPECT_EQ(subject->framesWhileTracing, 3u) << "a turn of the traced frames alone";
        EXPECT_FALSE(subject->bracketedWhileTracing) << "run as the measured frames are";
        EXPECT_DOUBLE_EQ(subject->unbracketedMoments.back(), ScheduleTime(2)) << "the first moments again";
    }
    // The total at the call of TraceTurn gives the order: 1 warm-up + 40 measured + the pass, so a
    // trace begun any earlier would show a smaller number.
    EXPECT_EQ(rova.tracedFrom, 41u + pass) << "after the warm-up, the 40 measured frames and the device pass";
    EXPECT_EQ(lean.tracedFrom, 41u) << "no device pass";
    // 1 warm-up + 40 measured + 3 traced, all of them in the unbracketed list.
    EXPECT_EQ(lean.unbracketedMoments.size(), 44u);
    EXPECT_DOUBLE_EQ(result.traces[0].threads.at(0).events.at(0).beginUs, 7) << "the plan's zero";
    EXPECT_DOUBLE_EQ(result.traces[0].threads.at(0).events.at(0).durationUs, 1000);
    plan.traceFrames = 0;
    EXPECT_TRUE(Sample({&rova}, plan, {}).traces.empty()) << "no --trace, no traces";
}

} // namespace
} // namespace rova::bench
