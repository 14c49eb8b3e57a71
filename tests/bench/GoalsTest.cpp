// The goals are judged on the right rows and with the right direction of each limit.
#include "Goals.h"

#include <gtest/gtest.h>

namespace rova::bench {
namespace {

Row MakeRow(unsigned n, Mode mode, unsigned threads, Method method, bool burn) {
    Row row;
    row.combination = {Target::Offscreen, n, mode, threads, method, burn};
    row.hasReference = true;
    row.hasLadder = true;
    return row;
}

const GoalCheck* Find(const std::vector<GoalCheck>& checks, const std::string& subject) {
    for (const GoalCheck& check : checks)
        if (check.subject == subject)
            return &check;
    return nullptr;
}

TEST(GoalsTest, FpsAgainstTheLeanRung) {
    SweepResult result;
    Row fast = MakeRow(16, Mode::Immediate, 1, Method::UpdateSubresource, false);
    fast.rova.fpsMedian = 96;
    fast.rungs[0].fpsMedian = 100;
    Row slow = MakeRow(256, Mode::Immediate, 1, Method::MapUnmap, false);
    slow.rova.fpsMedian = 9;
    slow.rungs[0].fpsMedian = 10;
    slow.reference.fpsMedian = 9; // the mirror does not count
    Row other = MakeRow(32, Mode::Immediate, 1, Method::UpdateSubresource, false); // no fps goal at 32
    other.rova.fpsMedian = 1;
    other.rungs[0].fpsMedian = 10;
    Row deferred = MakeRow(64, Mode::Deferred, 1, Method::UpdateSubresource, false); // Immediate only
    deferred.rova.fpsMedian = 1;
    deferred.rungs[0].fpsMedian = 10;
    result.rows = {fast, slow, other, deferred};
    auto checks = EvaluateGoals(result);
    const GoalCheck* met = Find(checks, "N=16 Immediate UpdateSubresource");
    const GoalCheck* missed = Find(checks, "N=256 Immediate Map/Unmap");
    ASSERT_NE(met, nullptr);
    ASSERT_NE(missed, nullptr);
    EXPECT_TRUE(met->Met());
    EXPECT_DOUBLE_EQ(missed->measured, 0.9);
    EXPECT_FALSE(missed->Met());
    EXPECT_EQ(Find(checks, "N=32 Immediate UpdateSubresource"), nullptr);
    for (const GoalCheck& check : checks)
        EXPECT_NE(check.subject.find("Immediate"), std::string::npos) << check.subject;
}

TEST(GoalsTest, RecordingPerDrawIsAnUpperLimitAgainstLean) {
    SweepResult result;
    Row row = MakeRow(64, Mode::Immediate, 1, Method::MapUnmap, false);
    row.rovaRecordNsPerDraw = 110;
    row.leanRecordNsPerDraw = 100;
    row.referenceRecordNsPerDraw = 200;                                   // the mirror does not count
    Row burned = MakeRow(64, Mode::Immediate, 1, Method::MapUnmap, true); // Burn CPU rows are not judged here
    burned.rovaRecordNsPerDraw = 100;
    burned.leanRecordNsPerDraw = 100;
    Row deferred = MakeRow(128, Mode::Deferred, 1, Method::UpdateSubresource, false);
    deferred.rovaRecordNsPerDraw = 90;
    deferred.leanRecordNsPerDraw = 100;
    result.rows = {row, burned, deferred};
    std::vector<GoalCheck> record;
    for (const GoalCheck& check : EvaluateGoals(result))
        if (check.goal.find("recording per draw") == 0)
            record.push_back(check);
    ASSERT_EQ(record.size(), 2u);
    EXPECT_DOUBLE_EQ(record[0].measured, 1.1);
    EXPECT_FALSE(record[0].Met());
    EXPECT_TRUE(record[0].judged);
    EXPECT_DOUBLE_EQ(record[1].measured, 0.9);
    EXPECT_FALSE(record[1].judged) << "Deferred T=1 is shown, not judged";
}

TEST(GoalsTest, DeferredSpeedUpIsJudgedOnlyWithEightCores) {
    for (unsigned cores : {2u, 16u}) {
        SweepResult result;
        result.machine.cores = cores;
        unsigned most = cores >= 8 ? 8 : 2;
        Row one = MakeRow(128, Mode::Deferred, 1, Method::UpdateSubresource, true);
        one.rova.recordMs = 60;
        one.reference.recordMs = 50;
        Row many = MakeRow(128, Mode::Deferred, most, Method::UpdateSubresource, true);
        many.rova.recordMs = 10;
        many.reference.recordMs = 10;
        result.rows = {one, many};
        result.appScaling = 4;
        result.scalingThreads = most;
        std::vector<GoalCheck> checks = EvaluateGoals(result);
        const GoalCheck* check = Find(checks, "N=128 Deferred UpdateSubresource");
        ASSERT_NE(check, nullptr) << cores;
        EXPECT_DOUBLE_EQ(check->measured, 6);
        EXPECT_EQ(check->judged, cores >= 8);
        EXPECT_TRUE(check->Met());
        const GoalCheck* reference = Find(checks, "N=128 Deferred reference");
        ASSERT_NE(reference, nullptr);
        EXPECT_DOUBLE_EQ(reference->measured, 5);
        EXPECT_FALSE(reference->judged);
        const GoalCheck* ceiling = Find(checks, "N=128 per-cube math alone, no API");
        ASSERT_NE(ceiling, nullptr) << "the machine's own ceiling is shown beside the goal";
        EXPECT_DOUBLE_EQ(ceiling->measured, 4);
        EXPECT_FALSE(ceiling->judged);
    }
}

} // namespace
} // namespace rova::bench
