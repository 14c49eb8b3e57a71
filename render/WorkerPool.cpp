// The worker pool: threads started once, one FIFO queue under one mutex, a wait that blocks until nothing
// is queued or running. The mutex is what makes everything a task wrote visible to the thread returning
// from Wait. An idle worker sleeps on a condition variable of its own, and a scheduled task wakes the idle
// worker with the lowest index: a frame of T tasks runs on the same T threads every time, which the
// system's scheduler then keeps on cores of their own, where waking whichever thread had slept longest
// often put two of them on one core for the whole frame. Each sleeper has its own variable so that a
// signal never waits for other woken waiters (glibc's shared-variable signal can block the scheduling
// thread until earlier-woken waiters have been given a CPU), and no C++20 semaphore is used: MinGW's
// libstdc++ parks every semaphore on a few shared condition variables and can wake the wrong sleeper.
// With no worker at all (none could be started) Wait runs the queued tasks on the calling thread instead
// of blocking forever.
#include "WorkerPool.h"

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

namespace {

constexpr std::size_t kInitialQueueSlots = 64;

thread_local std::size_t currentWorker = WorkerPool::kNotAWorker; // set once by each worker as it starts

} // namespace

WorkerPool::WorkerPool(std::size_t threadCount)
    : ring(kInitialQueueSlots), parking(std::make_unique<Parking[]>(threadCount)) {
    try {
        for (; workerCount < threadCount; ++workerCount)
            workers.create_thread(boost::bind(&WorkerPool::WorkerMain, this, workerCount));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "rova: worker pool: started %zu of %zu worker threads (%s)%s\n", workerCount,
                     threadCount, error.what(),
                     workerCount == 0 ? "; tasks will run on the thread that waits" : "");
    }
}

WorkerPool::~WorkerPool() {
    Wait();
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        stopping = true;
        while (Parking* idle = Unpark())
            idle->wake.notify_one();
    }
    workers.join_all();
}

void WorkerPool::Schedule(const Task& task) {
    Parking* idle = nullptr;
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        Push(task);
        idle = Unpark(); // none idle: a running worker takes the task when it is done with its own
    }
    if (idle)
        idle->wake.notify_one();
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

std::size_t WorkerPool::CurrentWorker() {
    return currentWorker;
}

void WorkerPool::WorkerMain(std::size_t index) {
    currentWorker = index;
    boost::unique_lock<boost::mutex> lock(mutex);
    for (;;) {
        while (Queued() == 0) {
            if (stopping)
                return;
            Park(index, lock);
        }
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

// Sleeps until a schedule or the destructor unparks this worker.
void WorkerPool::Park(std::size_t index, boost::unique_lock<boost::mutex>& lock) {
    Parking& own = parking[index];
    own.parked = true;
    while (own.parked)
        own.wake.wait(lock);
}

// Under the lock: the parked worker with the lowest index, no longer parked; null when none is.
WorkerPool::Parking* WorkerPool::Unpark() {
    for (std::size_t i = 0; i < workerCount; ++i) {
        if (parking[i].parked) {
            parking[i].parked = false;
            return &parking[i];
        }
    }
    return nullptr;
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
        std::fprintf(stderr, "rova: worker pool: a task threw: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "rova: worker pool: a task threw an unknown exception\n");
    }
}
