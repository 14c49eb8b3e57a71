// Each goal picks its rows by target, N, mode, T and Burn CPU.
#include "Goals.h"

#include <algorithm>

namespace rova::bench {
namespace {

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
        for (Method method : {Method::UpdateSubresource, Method::MapUnmap}) {
            const Row* row = FindRow(result, n, Mode::Immediate, 1, method, false);
            if (row == nullptr || !row->hasLadder)
                continue;
            checks->push_back({"offscreen Immediate fps >= 0.95 x lean",
                               Subject(n, Mode::Immediate, 1, method), row->LeanFpsRatio(), 0.95, true,
                               true});
        }
}

void RecordGoals(const SweepResult& result, std::vector<GoalCheck>* checks) {
    for (const Row& row : result.rows) {
        const Combination& c = row.combination;
        // Below N = 64 the per-frame costs drown the per-draw ones.
        if (c.target != Target::Offscreen || c.n < 64 || c.burn || c.threads != 1 ||
            row.rovaRecordNsPerDraw < 0 || row.leanRecordNsPerDraw <= 0)
            continue;
        // Judged where ROVA records as the lean rung does, on the calling thread; Deferred T = 1 adds a
        // worker's hand-over per frame and is shown beside it.
        checks->push_back(
            {"recording per draw (app excluded) <= 1.0 x lean", Subject(c.n, c.mode, 1, c.method),
             row.rovaRecordNsPerDraw / row.leanRecordNsPerDraw, 1.0, false, c.mode == Mode::Immediate});
    }
}

void ScalingGoals(const SweepResult& result, std::vector<GoalCheck>* checks) {
    unsigned cores = result.machine.cores;
    unsigned best = 1;
    for (const Row& row : result.rows) {
        const Combination& c = row.combination;
        if (c.target == Target::Offscreen && c.n == 128 && c.mode == Mode::Deferred && c.burn &&
            c.threads <= 8)
            best = std::max(best, c.threads);
    }
    if (best == 1)
        return;
    for (Method method : {Method::UpdateSubresource, Method::MapUnmap}) {
        const Row* one = FindRow(result, 128, Mode::Deferred, 1, method, true);
        const Row* many = FindRow(result, 128, Mode::Deferred, best, method, true);
        if (one == nullptr || many == nullptr || many->rova.recordMs <= 0)
            continue;
        GoalCheck check{"Burn CPU: Deferred recording T=1 / T=" + std::to_string(best) + " >= 5 (8+ cores)",
                        "N=128 Deferred " + std::string(MethodName(method)),
                        one->rova.recordMs / many->rova.recordMs,
                        5.0,
                        true,
                        best == 8 && cores >= 8};
        checks->push_back(check);
        if (method != Method::UpdateSubresource)
            continue;
        check.judged = false;
        if (one->hasReference && many->hasReference && many->reference.recordMs > 0) {
            check.subject = "N=128 Deferred reference";
            check.measured = one->reference.recordMs / many->reference.recordMs;
            checks->push_back(check);
        }
        if (result.appScaling > 0 && result.scalingThreads == best) {
            check.subject = "N=128 per-cube math alone, no API";
            check.measured = result.appScaling;
            checks->push_back(check);
        }
    }
}

} // namespace

std::vector<GoalCheck> EvaluateGoals(const SweepResult& result) {
    std::vector<GoalCheck> checks;
    FpsGoals(result, &checks);
    RecordGoals(result, &checks);
    ScalingGoals(result, &checks);
    return checks;
}

} // namespace rova::bench
