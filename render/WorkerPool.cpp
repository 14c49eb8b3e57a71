// The worker pool: threads started once and parked on a semaphore that counts queued tasks, one FIFO
// queue under one mutex, a wait that blocks until nothing is queued or running. The mutex is what makes
// everything a task wrote visible to the thread returning from Wait. Workers are not woken through a
// condition variable: glibc's signal can block until earlier-woken waiters have been given a CPU, which
// on a machine slow to wake idle cores stalled the scheduling thread for milliseconds per frame. With no
// worker at all (none could be started) Wait runs the queued tasks on the calling thread instead of blocking
// forever.
#include "WorkerPool.h"

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

namespace {

constexpr std::size_t kInitialQueueSlots = 64;

} // namespace

WorkerPool::WorkerPool(std::size_t threadCount) : ring(kInitialQueueSlots) {
    try {
        for (; workerCount < threadCount; ++workerCount)
            workers.create_thread(boost::bind(&WorkerPool::WorkerMain, this));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "WorkerPool: started %zu of %zu worker threads (%s)%s\n", workerCount,
                     threadCount, error.what(),
                     workerCount == 0 ? "; tasks will run on the thread that waits" : "");
    }
}

WorkerPool::~WorkerPool() {
    Wait();
    queued.release(static_cast<std::ptrdiff_t>(workerCount)); // each worker finds the queue empty and ends
    workers.join_all();
}

void WorkerPool::Schedule(const Task& task) {
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        Push(task);
    }
    queued.release();
}

// Under the lock. A full ring doubles, keeping the order.
void WorkerPool::Push(const Task& task) {
    if (queuedCount == ring.size()) {
        std::vector<Task> larger(2 * ring.size());
        for (std::size_t i = 0; i < queuedCount; ++i)
            larger[i] = std::move(ring[(head + i) % ring.size()]);
        ring.swap(larger);
        head = 0;
    }
    ring[(head + queuedCount) % ring.size()] = task;
    ++queuedCount;
}

// Under the lock; the queue is not empty. The slot is left empty.
WorkerPool::Task WorkerPool::Pop() {
    Task task = std::move(ring[head]);
    ring[head].clear();
    head = (head + 1) % ring.size();
    --queuedCount;
    return task;
}

void WorkerPool::Wait(std::size_t taskThreshold) {
    boost::unique_lock<boost::mutex> lock(mutex);
    if (workerCount == 0) {
        RunQueuedOnCaller(lock, taskThreshold);
        return;
    }
    ++waiters;
    largestWaitThreshold = std::max(largestWaitThreshold, taskThreshold);
    while (Queued() + running > taskThreshold)
        taskDone.wait(lock);
    if (--waiters == 0)
        largestWaitThreshold = 0;
}

std::size_t WorkerPool::Size() const {
    return workerCount;
}

// One acquire per task taken; the destructor's extra releases find the queue empty.
void WorkerPool::WorkerMain() {
    for (;;) {
        queued.acquire();
        boost::unique_lock<boost::mutex> lock(mutex);
        if (Queued() == 0)
            return; // the pool is ending, and nothing is left to run
        Task task = Pop();
        ++running;

        lock.unlock();
        Run(task);
        task.clear(); // whatever the task holds is released outside the lock
        lock.lock();

        --running;
        if (waiters > 0 && Queued() + running <= largestWaitThreshold)
            taskDone.notify_all();
    }
}

void WorkerPool::RunQueuedOnCaller(boost::unique_lock<boost::mutex>& lock, std::size_t taskThreshold) {
    while (Queued() > taskThreshold) {
        Task task = Pop();
        lock.unlock();
        Run(task);
        task.clear();
        lock.lock();
    }
}

void WorkerPool::Run(Task& task) {
    // A task must not throw; if one does, the pool keeps its count right and the other tasks run.
    try {
        task();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "WorkerPool: a task threw: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "WorkerPool: a task threw an unknown exception\n");
    }
}
