// The goals are judged on the right rows and with the right direction of each limit.
#include "judge/Goals.h"
#include "measure/MathAlone.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace rova::bench {
namespace {

// ROVA, lean and the mirror; ratios are set by hand, as the sweep pairs them.
Row MakeRow(unsigned n, Mode mode, unsigned threads, Method method, bool burn) {
    Row row;
    row.combination = {.target = Target::Offscreen,
                       .n = n,
                       .mode = mode,
                       .threads = mode == Mode::Immediate ? 0 : threads,
                       .method = method,
                       .burn = burn};
    for (SubjectKind kind : {SubjectKind::Rova, SubjectKind::Lean, SubjectKind::Mirror}) {
        row.subjects.emplace_back();
        row.subjects.back().kind = kind;
    }
    return row;
}

SubjectResult& Of(Row& row, SubjectKind kind) {
    for (SubjectResult& subject : row.subjects)
        if (subject.kind == kind)
            return subject;
    throw std::logic_error("no such subject");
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
    Of(fast, SubjectKind::Lean).fpsRatio.value = 0.96;
    Row slow = MakeRow(256, Mode::Immediate, 1, Method::MapUnmap, false);
    Of(slow, SubjectKind::Lean).fpsRatio.value = 0.9;
    Of(slow, SubjectKind::Mirror).fpsRatio.value = 1; // the mirror does not count
    Row other = MakeRow(32, Mode::Immediate, 1, Method::UpdateSubresource, false); // no fps goal at 32
    Of(other, SubjectKind::Lean).fpsRatio.value = 0.1;
    Row deferred = MakeRow(64, Mode::Deferred, 1, Method::UpdateSubresource, false); // Immediate only
    Of(deferred, SubjectKind::Lean).fpsRatio.value = 0.1;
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
    Of(row, SubjectKind::Rova).recordNsPerDraw = 110;
    Of(row, SubjectKind::Lean).recordNsPerDraw = 100;
    Of(row, SubjectKind::Mirror).recordNsPerDraw = 200;                   // the mirror does not count
    Row burned = MakeRow(64, Mode::Immediate, 1, Method::MapUnmap, true); // Burn CPU rows are not judged here
    Of(burned, SubjectKind::Rova).recordNsPerDraw = 100;
    Of(burned, SubjectKind::Lean).recordNsPerDraw = 100;
    Row deferred = MakeRow(128, Mode::Deferred, 1, Method::UpdateSubresource, false);
    Of(deferred, SubjectKind::Rova).recordNsPerDraw = 90;
    Of(deferred, SubjectKind::Lean).recordNsPerDraw = 100;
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
    EXPECT_FALSE(record[1].HasLimit()) << "a figure beside the goal has no limit of its own";
}

Row DeferredBurnRow(Target target, unsigned threads, double recordMs) {
    Row row = MakeRow(256, Mode::Deferred, threads, Method::MapUnmap, true);
    row.combination.target = target;
    Of(row, SubjectKind::Rova).recordMs.value = recordMs;
    row.subjects.resize(1);
    return row;
}

// Offscreen rows are held to the ceiling with idle gaps, null rows to the one back to back; the fixed
// floor of 6 applies on the null device only where the machine itself reaches 6.5.
TEST(GoalsTest, DeferredSpeedUpAgainstTheMatchingCeiling) {
    for (unsigned cores : {2u, 16u}) {
        SCOPED_TRACE(cores);
        const unsigned most = cores >= 8 ? 8 : 2;
        SweepResult result;
        result.machine.cores = cores;
        result.rows = {DeferredBurnRow(Target::Offscreen, 1, 60),
                       DeferredBurnRow(Target::Offscreen, most, 15), DeferredBurnRow(Target::Null, 1, 60),
                       DeferredBurnRow(Target::Null, most, 10)};
        result.ceilings = {{Target::Offscreen, 256, Method::MapUnmap, most, 20, 4.0, 7.0},
                           {Target::Null, 256, Method::MapUnmap, most, 0, 4.0, 7.0}};
        const std::vector<GoalCheck> checks = EvaluateGoals(result);
        auto find = [&](const std::string& goalStart, const std::string& subject) -> const GoalCheck* {
            for (const GoalCheck& check : checks)
                if (check.subject == subject && check.goal.find(goalStart) != std::string::npos)
                    return &check;
            return nullptr;
        };
        const GoalCheck* offscreen = find(">= 0.95 x math alone", "offscreen N=256 Map/Unmap");
        const GoalCheck* null = find(">= 0.95 x math alone", "null N=256 Map/Unmap");
        const GoalCheck* floor = find(">= 6 (where", "null N=256 Map/Unmap");
        ASSERT_NE(offscreen, nullptr);
        ASSERT_NE(null, nullptr);
        ASSERT_NE(floor, nullptr);
        EXPECT_EQ(find(">= 6 (where", "offscreen N=256 Map/Unmap"), nullptr);
        EXPECT_DOUBLE_EQ(offscreen->measured, 4);
        EXPECT_DOUBLE_EQ(offscreen->limit, 0.95 * 4);
        EXPECT_TRUE(offscreen->Met());
        EXPECT_DOUBLE_EQ(null->measured, 6);
        EXPECT_DOUBLE_EQ(null->limit, 0.95 * 7);
        EXPECT_FALSE(null->Met());
        EXPECT_TRUE(floor->Met());
        for (const GoalCheck* check : {offscreen, null, floor}) {
            EXPECT_EQ(check->judged, cores >= 8);
            EXPECT_EQ(check->notJudged.empty(), cores >= 8) << "a goal not judged says why";
            EXPECT_TRUE(check->HasLimit());
        }
        const GoalCheck* gapped = find("math alone, idle gaps", "offscreen N=256 Map/Unmap");
        const GoalCheck* backToBack = find("math alone, back to back", "null N=256 Map/Unmap");
        ASSERT_NE(gapped, nullptr) << "the machine's own ceilings are shown beside the goal";
        ASSERT_NE(backToBack, nullptr);
        EXPECT_DOUBLE_EQ(gapped->measured, 4);
        EXPECT_DOUBLE_EQ(backToBack->measured, 7);
        EXPECT_FALSE(gapped->judged);
        EXPECT_FALSE(gapped->HasLimit() || backToBack->HasLimit()) << "information, with no limit";
    }
}

TEST(GoalsTest, FloorOfSixIsInformationWhereTheMachineCannotReachIt) {
    SweepResult result;
    result.machine.cores = 16;
    result.rows = {DeferredBurnRow(Target::Null, 1, 50), DeferredBurnRow(Target::Null, 8, 10)};
    result.ceilings = {{Target::Null, 256, Method::MapUnmap, 8, 0, 3.0, 5.0}};
    unsigned floors = 0, ceilings = 0;
    for (const GoalCheck& check : EvaluateGoals(result)) {
        if (check.goal.find(">= 6 (where") != std::string::npos) {
            ++floors;
            EXPECT_FALSE(check.judged);
        } else if (check.goal.find(">= 0.95 x math alone") != std::string::npos) {
            ++ceilings;
            EXPECT_TRUE(check.judged);
            EXPECT_TRUE(check.Met()); // 5 >= 0.95 x 5
        }
    }
    EXPECT_EQ(floors, 1u);
    EXPECT_EQ(ceilings, 1u);
}

TEST(GoalsTest, AllocationsMustNotGrowWithTheTaskCount) {
    SweepResult result;
    auto row = [](Target target, unsigned n, unsigned threads, double allocations) {
        Row made = DeferredBurnRow(target, threads, 10);
        made.combination.n = n;
        made.allocationsPerFrame = allocations;
        return made;
    };
    // Offscreen: flat at one N, a small wobble at the other; null: one more per extra task at N = 64.
    result.rows = {row(Target::Offscreen, 64, 1, 4),  row(Target::Offscreen, 64, 8, 4),
                   row(Target::Offscreen, 128, 1, 4), row(Target::Offscreen, 128, 4, 4.2),
                   row(Target::Null, 64, 1, 3),       row(Target::Null, 64, 8, 10),
                   row(Target::Null, 128, 1, 3),      row(Target::Null, 128, 8, 3)};
    std::vector<GoalCheck> allocations;
    for (const GoalCheck& check : EvaluateGoals(result))
        if (check.goal.find("none per task") == 0)
            allocations.push_back(check);
    ASSERT_EQ(allocations.size(), 2u);
    EXPECT_EQ(allocations[0].subject.rfind("offscreen", 0), 0u);
    EXPECT_NEAR(allocations[0].measured, 0.2, 1e-9);
    EXPECT_TRUE(allocations[0].Met());
    EXPECT_EQ(allocations[1].subject.rfind("null", 0), 0u);
    EXPECT_DOUBLE_EQ(allocations[1].measured, 7);
    EXPECT_FALSE(allocations[1].Met());
    EXPECT_TRUE(allocations[0].judged);
    EXPECT_TRUE(allocations[1].judged);
}

// The ceiling of a target, N and method pairs its T = 1 row with its largest T up to 8.
TEST(GoalsTest, CeilingsPairTheRowsOfOneTargetNAndMethod) {
    auto row = [](Target target, unsigned threads, double gapped, double backToBack) {
        Row made = DeferredBurnRow(target, threads, 10);
        made.mathAloneWithGapsMs = gapped;
        made.mathAloneBackToBackMs = backToBack;
        made.mathAloneGapMs = 25;
        return made;
    };
    std::vector<Row> rows = {row(Target::Offscreen, 1, 40, 36), row(Target::Offscreen, 4, 12, 10),
                             row(Target::Offscreen, 8, 8, 6), row(Target::Offscreen, 12, 4, 3),
                             row(Target::Null, 8, 5, 5)}; // no T = 1 row on the null device
    std::vector<MachineCeiling> ceilings = CeilingsOf(rows);
    ASSERT_EQ(ceilings.size(), 1u);
    EXPECT_EQ(ceilings[0].target, Target::Offscreen);
    EXPECT_EQ(ceilings[0].threads, 8u);
    EXPECT_DOUBLE_EQ(ceilings[0].withGaps, 5);
    EXPECT_DOUBLE_EQ(ceilings[0].backToBack, 6);
    EXPECT_DOUBLE_EQ(ceilings[0].gapMs, 25);
}

} // namespace
} // namespace rova::bench
