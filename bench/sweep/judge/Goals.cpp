// Each goal picks its rows by target, N, mode, T and Burn CPU.
#include "judge/Goals.h"

#include <algorithm>

namespace rova::bench {
namespace {

// Turns the rows of one sweep into a flat list of checks, each a ratio or difference with its
// limit, or a figure without one. EvaluateGoals hands the same vector to one function per topic,
// and each of them looks up the rows it needs and appends to it. A lookup that finds nothing gives
// null, and the check is then left out, not failed. Goal builds the entries that have a limit, and
// InformationOnly goes through Goal and then takes the limit away. The rows themselves are only
// read.
const Row* FindRow(const SweepResult& result, unsigned n, Mode mode, unsigned threads, Method method,
                   bool burn) {
    for (const Row& row : result.rows) {
        const Combination& c = row.combination;
        if (c.target == Target::Offscreen && c.n == n && c.mode == mode && c.threads == threads &&
            c.method == method && c.burn == burn)
            return &row;
    }
    return nullptr;
}

// T is written for Deferred only, since Immediate rows carry T = 0, which would tell the reader
// nothing.
std::string Subject(unsigned n, Mode mode, unsigned threads, Method method) {
    std::string text = "N=" + std::to_string(n) + " " + ModeName(mode);
    if (mode == Mode::Deferred)
        text += " T=" + std::to_string(threads);
    return text + " " + MethodName(method);
}

// Against the ladder's lean rung, measured in the same run: what a plain Vulkan program pays for the
// same stream on one thread.
void FpsGoals(const SweepResult& result, std::vector<GoalCheck>* checks) {
    for (unsigned n : {16u, 64u, 128u, 256u})
        for (Method method : kMethods) {
            // T = 0 and Burn CPU off are part of the key: an Immediate row is found only with
            // threads at 0.
            const Row* row = FindRow(result, n, Mode::Immediate, 0, method, false);
            const SubjectResult* lean = row ? row->Find(SubjectKind::Lean) : nullptr;
            if (lean == nullptr)
                continue;
            // The ratio comes ready from the lean subject of the row, so nothing is divided here:
            // 0.96 meets the goal, 0.94 does not.
            checks->push_back(Goal("offscreen Immediate fps >= 0.95 x lean",
                                   Subject(n, Mode::Immediate, 0, method), lean->fpsRatio.value, 0.95, true));
        }
}

void RecordGoals(const SweepResult& result, std::vector<GoalCheck>* checks) {
    for (const Row& row : result.rows) {
        const Combination& c = row.combination;
        // Looked up before the filter below, which needs it. Lean's time must be above 0 because
        // it is the divisor; ROVA's may be 0, and only a negative one drops the row.
        const SubjectResult* lean = row.Find(SubjectKind::Lean);
        // Below N = 64 the per-frame costs drown the per-draw ones.
        if (c.target != Target::Offscreen || c.n < 64 || c.burn || !c.SingleThreaded() || lean == nullptr ||
            row.Rova().recordNsPerDraw < 0 || lean->recordNsPerDraw <= 0)
            continue;
        // Judged where ROVA records as the lean rung does, on the calling thread; Deferred T = 1 adds a
        // worker's hand-over per frame and is shown beside it.
        const double ratio = row.Rova().recordNsPerDraw / lean->recordNsPerDraw;
        const std::string subject = Subject(c.n, c.mode, c.threads, c.method);
        // Lower is better, hence atLeast = false: 45 ns over lean's 50 ns is 0.9 and meets the
        // limit, 55 ns is 1.1 and does not.
        checks->push_back(
            c.mode == Mode::Immediate
                ? Goal("recording per draw (app excluded) <= 1.0 x lean", subject, ratio, 1.0, false)
                : InformationOnly("recording per draw (app excluded) over lean's", subject, ratio));
    }
}

// The counterpart of FindRow for the scaling checks: the target is free, while Deferred and Burn
// CPU on are fixed. The first match wins.
const Row* FindDeferredBurn(const SweepResult& result, Target target, unsigned n, unsigned threads,
                            Method method) {
    for (const Row& row : result.rows) {
        const Combination& c = row.combination;
        if (c.target == target && c.n == n && c.mode == Mode::Deferred && c.threads == threads &&
            c.method == method && c.burn)
            return &row;
    }
    return nullptr;
}

// Offscreen frames are GPU-bound, so the workers sleep between them: their ceiling is the one with the
// idle gaps. The null device runs frames back to back.
double MatchingCeiling(const MachineCeiling& ceiling) {
    return ceiling.target == Target::Null ? ceiling.backToBack : ceiling.withGaps;
}

void ScalingGoals(const SweepResult& result, std::vector<GoalCheck>* checks) {
    // Too few cores do not stop the figures from being reported; they only become the reason why
    // the goals are not judged.
    const bool enoughCores = result.machine.cores >= 8;
    for (const MachineCeiling& ceiling : result.ceilings) {
        // The ceiling names the settings, so both rows share its target, N and method and differ
        // in T alone.
        const Row* one = FindDeferredBurn(result, ceiling.target, ceiling.n, 1, ceiling.method);
        const Row* many =
            FindDeferredBurn(result, ceiling.target, ceiling.n, ceiling.threads, ceiling.method);
        if (one == nullptr || many == nullptr || many->Rova().recordMs.value <= 0)
            continue;
        const std::string speedUp = "Burn CPU rec T=1/T=" + std::to_string(ceiling.threads);
        const std::string subject = std::string(TargetName(ceiling.target)) +
                                    " N=" + std::to_string(ceiling.n) + " " + MethodName(ceiling.method);
        // Time at T = 1 over time at the larger T: 8 ms against 1.25 ms is a speed-up of 6.4.
        const double measured = one->Rova().recordMs.value / many->Rova().recordMs.value;
        const double limit = MatchingCeiling(ceiling);
        // The first reason that applies is the one reported, so the order matters; an empty text
        // means the goal is judged.
        const std::string why = !enoughCores           ? "fewer than 8 hardware threads"
                                : ceiling.threads != 8 ? "it is judged at T=8, which this run has not"
                                : limit > 0            ? ""
                                                       : "the math alone was not measured";
        // The limit follows what this machine reached with the math alone: a ceiling of 7.0 asks
        // for 6.65, so a measured 6.4 would miss it.
        checks->push_back(
            Goal(speedUp + " >= 0.95 x math alone", subject, measured, 0.95 * limit, true, why));
        // A fixed limit beside the relative one, for the null device only. An earlier reason is
        // kept; otherwise a back-to-back ceiling under 6.5, say 6.2, makes the goal unjudged
        // instead of failed.
        if (ceiling.target == Target::Null)
            checks->push_back(Goal(
                speedUp + " >= 6 (where math alone >= 6.5)", subject, measured, 6.0, true,
                !why.empty() || ceiling.backToBack >= 6.5 ? why : "the math alone reaches less than 6.5"));
        checks->push_back(InformationOnly(speedUp + ": math alone, idle gaps", subject, ceiling.withGaps));
        checks->push_back(
            InformationOnly(speedUp + ": math alone, back to back", subject, ceiling.backToBack));
        // The reference is optional: without it in both rows, or with a zero divisor, the line is
        // left out and the goals above stand.
        const SubjectResult* mirrorOne = one->Find(SubjectKind::Mirror);
        const SubjectResult* mirrorMany = many->Find(SubjectKind::Mirror);
        if (mirrorOne && mirrorMany && mirrorMany->recordMs.value > 0)
            checks->push_back(InformationOnly(speedUp + ": raw Vulkan reference", subject,
                                              mirrorOne->recordMs.value / mirrorMany->recordMs.value));
    }
}

// Per target, the largest rise of the allocations per frame from T = 1 to the largest T of the same N,
// method and Burn CPU: a task or a draw that allocated would raise it by at least one per extra task.
void AllocationGoals(const SweepResult& result, std::vector<GoalCheck>* checks) {
    for (Target target : {Target::Offscreen, Target::Window, Target::Null}) {
        // Starts below 0 so that an equal count at both T, a rise of 0, still differs from finding
        // no pair at all.
        double largestRise = -1;
        for (const Row& one : result.rows) {
            const Combination& c = one.combination;
            if (c.target != target || c.mode != Mode::Deferred || c.threads != 1 ||
                one.allocationsPerFrame < 0)
                continue;
            // Every row with T > 1 and otherwise equal settings is set against the T = 1 row; rows
            // whose allocations were not counted (negative) are passed over on both sides.
            for (const Row& many : result.rows) {
                const Combination& m = many.combination;
                if (m.target == target && m.mode == Mode::Deferred && m.n == c.n && m.method == c.method &&
                    m.burn == c.burn && m.threads > 1 && many.allocationsPerFrame >= 0)
                    largestRise = std::max(largestRise, many.allocationsPerFrame - one.allocationsPerFrame);
            }
        }
        if (largestRise >= 0)
            checks->push_back(Goal("none per task: allocs/frame, largest T - T=1 <= 0.5",
                                   std::string(TargetName(target)) + ", every N, method, Burn CPU",
                                   largestRise, 0.5, false));
    }
}

} // namespace

GoalCheck Goal(std::string goal, std::string subject, double measured, double limit, bool atLeast,
               std::string notJudged) {
    GoalCheck check;
    check.goal = std::move(goal);
    check.subject = std::move(subject);
    check.measured = measured;
    check.limit = limit;
    check.atLeast = atLeast;
    // Must be read before the next line moves the text away.
    check.judged = notJudged.empty();
    check.notJudged = std::move(notJudged);
    return check;
}

// The limit of 0 and the direction are only placeholders, so Met() says nothing about such an
// entry; HasLimit() has to be asked first.
GoalCheck InformationOnly(std::string what, std::string subject, double measured) {
    GoalCheck check = Goal(std::move(what), std::move(subject), measured, 0, true);
    check.judged = false;
    // Tells a plain figure from a goal that has a limit but could not be judged, since both have
    // judged = false.
    check.limited = false;
    return check;
}

// The order of the calls is the order of the checks in the list.
std::vector<GoalCheck> EvaluateGoals(const SweepResult& result) {
    std::vector<GoalCheck> checks;
    FpsGoals(result, &checks);
    RecordGoals(result, &checks);
    ScalingGoals(result, &checks);
    AllocationGoals(result, &checks);
    return checks;
}

} // namespace rova::bench
