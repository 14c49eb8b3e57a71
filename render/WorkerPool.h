// Fixed-size pool of worker threads with one first-in-first-out task queue, on Boost.Thread.
// No resizing, no priorities, no task results: a task that throws is logged and dropped. The queue is a
// ring that grows only when full, so scheduling allocates nothing beyond what copying the task takes.
#pragma once

#include <boost/function.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <cstddef>
#include <memory>
#include <vector>

class WorkerPool {
public:
    using Task = boost::function0<void>;

    explicit WorkerPool(std::size_t threadCount);
    ~WorkerPool(); // waits for every queued and running task, then ends the workers
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Schedule(const Task& task);          // to the back of the queue, which takes every task
    void Wait(std::size_t taskThreshold = 0); // until at most taskThreshold tasks are queued or running
    std::size_t Size() const;

    // The calling thread's index among its pool's workers (0 to Size() - 1); kNotAWorker on any thread
    // that is no pool's worker. A thread-local read: no lock.
    static constexpr std::size_t kNotAWorker = static_cast<std::size_t>(-1);
    static std::size_t CurrentWorker();

private:
    // Where an idle worker sleeps, on the pool's mutex; `parked` is cleared under the mutex by whoever
    // wakes it. A condition variable per worker: one waiter each, and one signal per sleep.
    struct Parking {
        boost::condition_variable wake;
        bool parked = false;
    };

    void WorkerMain(std::size_t index);
    void Park(std::size_t index, boost::unique_lock<boost::mutex>& lock);
    Parking* Unpark();
    void RunQueuedOnCaller(boost::unique_lock<boost::mutex>& lock, std::size_t taskThreshold);
    static void Run(Task& task);
    void Push(const Task& task);
    Task Pop();
    std::size_t Queued() const { return queuedCount; }

    mutable boost::mutex mutex;
    boost::condition_variable taskDone;
    std::vector<Task> ring; // queuedCount tasks from ring[head] on, wrapping around
    std::size_t head = 0;
    std::size_t queuedCount = 0;
    std::size_t running = 0;
    std::size_t waiters = 0;
    std::size_t largestWaitThreshold = 0; // of the current waiters; wakes them only when one may return
    bool stopping = false;
    std::unique_ptr<Parking[]> parking; // one per worker
    boost::thread_group workers;
    std::size_t workerCount = 0;
};
