/*
 * Puts each thread's kernel time, user time and page faults down to the subject whose turn it was,
 * and words the result as one line. PoolThreadIds finds the pool's threads first, and the ledger
 * keeps those ids with the id of the thread that constructs it. Each turn is then a TurnBegins and
 * TurnEnds pair around the frames: the second subtracts the first's snapshot and adds the
 * differences to the subject's totals by thread group. PerFrame divides those totals by the frame
 * count, and KernelNote compares the subjects of a finished row.
 */
#include "measure/KernelTime.h"

#include "base/Text.h"

#include "render/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace rova::bench {
namespace {

// "Several times": a ratio this large, where the larger is at least a millisecond per frame and 20 of the
// kernel's 10 ms ticks over the row; below that a ratio of three is the ticks' own scatter.
constexpr double kNoteRatio = 3.0;
constexpr double kNoteFloorMs = 1.0;
constexpr double kNoteFloorRowMs = 200.0;

// The sort in TurnBegins and the binary search in TurnEnds must share this order, or started
// threads would not be found again.
bool ById(const platform::ThreadCounters& a, const platform::ThreadCounters& b) {
    return a.id < b.id;
}

} // namespace

// The ids are tested before the names: a pool thread may carry the process's name too, and would
// otherwise count as Queue.
ThreadGroup ClassifyThread(const platform::ThreadCounters& thread, const platform::ThreadCounters& main,
                           const std::vector<unsigned long>& pool) {
    if (thread.id == main.id)
        return ThreadGroup::Main;
    if (std::find(pool.begin(), pool.end(), thread.id) != pool.end())
        return ThreadGroup::Pool;
    if (thread.name.rfind("llvmpipe-", 0) == 0)
        return ThreadGroup::Raster;
    return thread.name == main.name ? ThreadGroup::Queue : ThreadGroup::Other;
}

std::vector<unsigned long> PoolThreadIds(WorkerPool& pool) {
    const std::size_t size = pool.Size();
    std::vector<unsigned long> ids(size, 0);
    std::atomic<std::size_t> arrived{0};
    for (std::size_t i = 0; i < size; ++i)
        pool.Schedule([&ids, &arrived, size, i] {
            ids[i] = platform::CurrentThreadId();
            arrived.fetch_add(1);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            // Without this hold one quick worker could take several tasks and others would never
            // report their id. The deadline ends the wait if some worker stays away.
            while (arrived.load() < size && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        });
    // The tasks hold references to this function's locals, so it must not return before they are
    // done.
    pool.Wait();
    std::sort(ids.begin(), ids.end());
    // A worker that took two tasks after a timeout has reported its id twice.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

ThreadLedger::ThreadLedger(std::size_t subjects, std::vector<unsigned long> pool)
    : pool(std::move(pool)), mainId(platform::CurrentThreadId()), totals(subjects) {}

void ThreadLedger::TurnBegins() {
    // One failed reading is final: measured stays false, later turns read nothing and PerFrame
    // reports no measurement, rather than totals with a turn missing.
    measured = measured && platform::ReadThreadCounters(&before);
    std::sort(before.begin(), before.end(), ById);
}

void ThreadLedger::TurnEnds(std::size_t subject) {
    measured = measured && platform::ReadThreadCounters(&after);
    if (!measured)
        return;
    auto main = std::find_if(after.begin(), after.end(),
                             [this](const platform::ThreadCounters& t) { return t.id == mainId; });
    if (main == after.end()) {
        measured = false;
        return;
    }
    // Only threads alive at the end are walked, so a thread that ended during the turn adds
    // nothing.
    for (const platform::ThreadCounters& now : after) {
        platform::ThreadCounters start; // a thread begun during the turn counts from zero
        auto found = std::lower_bound(before.begin(), before.end(), now, ById);
        if (found != before.end() && found->id == now.id)
            start = *found;
        ThreadLoad& load = totals[subject].groups[static_cast<std::size_t>(ClassifyThread(now, *main, pool))];
        load.systemMs += (now.systemSeconds - start.systemSeconds) * 1e3;
        load.userMs += (now.userSeconds - start.userSeconds) * 1e3;
        // Capped at the later count, so the difference is never below 0: 900 before and 850 after
        // add 0.
        load.faults += static_cast<double>(now.faults - std::min(now.faults, start.faults));
    }
}

KernelLoad ThreadLedger::PerFrame(std::size_t subject, std::size_t frames) const {
    KernelLoad load;
    if (!measured || frames == 0)
        return load;
    load = totals[subject];
    load.measured = true;
    for (ThreadLoad& group : load.groups) {
        group.systemMs /= static_cast<double>(frames);
        group.userMs /= static_cast<double>(frames);
        group.faults /= static_cast<double>(frames);
    }
    return load;
}

std::string KernelNote(const Row& row) {
    const SubjectResult *most = nullptr, *least = nullptr;
    for (const SubjectResult& s : row.subjects) {
        if (!s.kernel.measured)
            continue;
        if (most == nullptr || s.kernel.Total().systemMs > most->kernel.Total().systemMs)
            most = &s;
        if (least == nullptr || s.kernel.Total().systemMs < least->kernel.Total().systemMs)
            least = &s;
    }
    // Both are null when no subject was measured, and the same one when only one was or all are
    // equal.
    if (most == nullptr || most == least)
        return "";
    const ThreadLoad high = most->kernel.Total(), low = least->kernel.Total();
    // For example 6 ms against 1.5 ms over 100 frames passes: 6 >= 1, 600 >= 200 and 6 >= 4.5.
    // Over 30 frames the same figures give 180 ms and no note.
    if (high.systemMs < kNoteFloorMs || high.systemMs * most->Frames() < kNoteFloorRowMs ||
        high.systemMs < kNoteRatio * low.systemMs)
        return "";
    ThreadGroup where = ThreadGroup::Main;
    for (ThreadGroup group : kThreadGroups)
        if (most->kernel.Group(group).systemMs > most->kernel.Group(where).systemMs)
            where = group;
    const std::string times =
        low.systemMs > 0 ? FormatFixed(high.systemMs / low.systemMs, 1) + " x" : "many times";
    return std::string(SubjectName(most->kind)) + "'s kernel time per frame is " + times + " " +
           SubjectName(least->kind) + "'s (" + FormatFixed(high.systemMs, 1) + " against " +
           FormatFixed(low.systemMs, 1) + " ms; page faults " + FormatFixed(high.faults / 1e3, 1) +
           " k against " + FormatFixed(low.faults / 1e3, 1) + " k), most of it on the " +
           ThreadGroupName(where) + " threads";
}

} // namespace rova::bench
