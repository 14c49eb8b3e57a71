// Kernel time and page faults per subject. Every thread's counters are read before and after each of a
// subject's turns and what changed is put down to that subject: turns run from idle to idle, so no other
// subject's frames run meanwhile. Valgrind counts none of this; a frame can still pay for it.
#pragma once

#include "base/BenchTypes.h"
#include "platform/Platform.h"

#include <string>
#include <vector>

class WorkerPool;

namespace rova::bench {

// The group of `thread`: the frames' thread, ROVA's pool, llvmpipe's rasterizer threads by name, and
// the unnamed rest (which keep the process's name, as lavapipe's queue threads do) as the driver's queue.
ThreadGroup ClassifyThread(const platform::ThreadCounters& thread, const platform::ThreadCounters& main,
                           const std::vector<unsigned long>& pool);

// The ids of the pool's worker threads, each found by a task that holds its worker until every worker
// holds one (at most a second); not for a frame's path.
std::vector<unsigned long> PoolThreadIds(WorkerPool& pool);

class ThreadLedger {
public:
    ThreadLedger(std::size_t subjects, std::vector<unsigned long> pool);

    void TurnBegins();
    void TurnEnds(std::size_t subject);
    KernelLoad PerFrame(std::size_t subject, std::size_t frames) const;

private:
    std::vector<unsigned long> pool;
    unsigned long mainId;
    std::vector<platform::ThreadCounters> before, after;
    std::vector<KernelLoad> totals; // per subject, in seconds and faults
    bool measured = true;
};

// One line when a subject's kernel time per frame is several times another's in the row: the two, their
// page faults and the thread group most of the larger's fall on; empty otherwise.
std::string KernelNote(const Row& row);

} // namespace rova::bench
