// The worker pool: FIFO start order, each task exactly once, the wait's ordering and visibility, the
// concurrency bound, each worker's own index, destruction with queued work, and the no-worker fallback;
// and the storage that a frame's task objects take their memory from.
#include "render/WorkerPool.h"
#include "render/TaskStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A gate that tasks block on until the test opens it.
class Gate {
public:
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return open; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
};

// Counts tasks running at once and remembers the peak.
class ConcurrencyProbe {
public:
    void Enter() {
        const int now = ++inside;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    void Leave() { --inside; }
    int Peak() const { return peak.load(); }

private:
    std::atomic<int> inside{0};
    std::atomic<int> peak{0};
};

TEST(WorkerPool, ReportsItsThreadCount) {
    for (std::size_t threads : {0u, 1u, 12u}) {
        WorkerPool pool(threads);
        EXPECT_EQ(pool.Size(), threads);
    }
}

TEST(WorkerPool, OneWorkerStartsTasksInScheduleOrder) {
    WorkerPool pool(1);
    Gate gate;
    std::vector<int> order; // written by the single worker only, read after Wait
    pool.Schedule([&] { gate.Pass(); });
    for (int i = 0; i < 100; ++i)
        pool.Schedule([&order, i] { order.push_back(i); });
    gate.Open(); // all 100 are queued behind the blocked first task by now
    pool.Wait();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(WorkerPool, EveryTaskRunsExactlyOnce) {
    struct Case {
        std::size_t threads;
        int tasksPerRound;
        int rounds;
    };
    // Many tasks at once, more tasks than threads, and many short frames like the renderer's.
    for (const Case c : {Case{12, 5000, 1}, Case{2, 40, 50}, Case{12, 12, 500}, Case{12, 3, 500}}) {
        SCOPED_TRACE(c.threads * 1000000 + c.tasksPerRound);
        WorkerPool pool(c.threads);
        std::vector<int> runs(static_cast<std::size_t>(c.tasksPerRound * c.rounds), 0);
        for (int round = 0; round < c.rounds; ++round) {
            for (int i = 0; i < c.tasksPerRound; ++i) {
                int* slot = &runs[static_cast<std::size_t>(round * c.tasksPerRound + i)];
                pool.Schedule([slot] { ++*slot; });
            }
            pool.Wait();
        }
        EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), static_cast<long>(runs.size()));
    }
}

TEST(WorkerPool, WaitReturnsOnlyAfterTheLastTaskAndSeesItsWrites) {
    WorkerPool pool(4);
    Gate gate;
    std::vector<int> written(64, 0); // plain memory: the pool's lock must publish it
    for (int i = 0; i < 64; ++i) {
        pool.Schedule([&, i] {
            if (i == 63)
                gate.Pass(); // the last task holds the wait open
            written[static_cast<std::size_t>(i)] = i + 1;
        });
    }
    std::atomic<bool> waitReturned{false};
    std::thread waiter([&] {
        pool.Wait();
        waitReturned = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(waitReturned.load());
    gate.Open();
    waiter.join();
    EXPECT_TRUE(waitReturned.load());
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(written[static_cast<std::size_t>(i)], i + 1);
}

TEST(WorkerPool, WaitWithThresholdAllowsThatManyPendingTasks) {
    WorkerPool pool(1);
    Gate gate;
    std::atomic<bool> done{false};
    pool.Schedule([&] {
        gate.Pass();
        done = true;
    });
    pool.Wait(1); // the held task is the one pending task
    EXPECT_FALSE(done.load());
    gate.Open();
    pool.Wait();
    EXPECT_TRUE(done.load());
}

// Spins until `count` tasks have arrived; false if that never happens within the deadline.
bool AwaitArrivals(const std::atomic<int>& arrived, int count) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (arrived.load() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(WorkerPool, RunsAsManyTasksAtOnceAsItHasThreads) {
    for (std::size_t threads : {1u, 4u, 12u}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        const int n = static_cast<int>(threads);
        std::atomic<int> arrived{0};
        std::atomic<int> metAll{0}; // tasks that saw all n running together
        for (int i = 0; i < n; ++i) {
            pool.Schedule([&] {
                ++arrived;
                if (AwaitArrivals(arrived, n))
                    ++metAll;
            });
        }
        pool.Wait();
        EXPECT_EQ(metAll.load(), n);
    }
}

// Each worker knows its index (its lane in a frame trace): four tasks that meet on a pool of four run on
// its four workers, 0 to 3; any other thread, the caller of a pool without workers too, is no worker.
TEST(WorkerPool, EachWorkerKnowsItsOwnIndex) {
    WorkerPool pool(4);
    std::atomic<int> arrived{0};
    std::mutex indicesMutex;
    std::set<std::size_t> indices;
    for (int i = 0; i < 4; ++i) {
        pool.Schedule([&] {
            ++arrived;
            AwaitArrivals(arrived, 4);
            std::lock_guard<std::mutex> lock(indicesMutex);
            indices.insert(WorkerPool::CurrentWorker());
        });
    }
    pool.Wait();
    EXPECT_EQ(indices, (std::set<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(WorkerPool::CurrentWorker(), WorkerPool::kNotAWorker);
    WorkerPool none(0);
    std::size_t onCaller = 0;
    none.Schedule([&] { onCaller = WorkerPool::CurrentWorker(); });
    none.Wait();
    EXPECT_EQ(onCaller, WorkerPool::kNotAWorker);
}

TEST(WorkerPool, NeverRunsMoreTasksAtOnceThanThreads) {
    WorkerPool pool(3);
    ConcurrencyProbe probe;
    for (int i = 0; i < 60; ++i) {
        pool.Schedule([&] {
            probe.Enter();
            std::this_thread::sleep_for(1ms);
            probe.Leave();
        });
    }
    pool.Wait();
    EXPECT_LE(probe.Peak(), 3);
}

// An idle pool wakes its lowest idle workers, so frame after frame the same few threads run the tasks
// (and the system's scheduler can keep them on cores of their own); waking whichever thread slept
// longest would use all twelve in turn. Each frame's three tasks meet, so they run on three threads.
TEST(WorkerPool, FramesRunOnTheSameLowestThreads) {
    WorkerPool pool(12);
    std::atomic<int> started{0};
    for (int i = 0; i < 12; ++i) // every worker has started and gone to sleep before the first frame
        pool.Schedule([&] {
            ++started;
            AwaitArrivals(started, 12);
        });
    pool.Wait();
    std::set<std::thread::id> used;
    std::mutex usedMutex;
    for (int frame = 0; frame < 30; ++frame) {
        std::atomic<int> arrived{0};
        for (int i = 0; i < 3; ++i) {
            pool.Schedule([&] {
                ++arrived;
                AwaitArrivals(arrived, 3);
                std::lock_guard<std::mutex> lock(usedMutex);
                used.insert(std::this_thread::get_id());
            });
        }
        pool.Wait();
        std::this_thread::sleep_for(1ms); // idle between frames
    }
    EXPECT_EQ(used.size(), 3u);
}

TEST(WorkerPool, DestructionRunsQueuedTasksFirstAndNoneAfterwards) {
    std::atomic<int> ran{0};
    Gate gate;
    std::thread opener;
    {
        WorkerPool pool(2);
        pool.Schedule([&] { gate.Pass(); });
        pool.Schedule([&] { gate.Pass(); });
        for (int i = 0; i < 50; ++i)
            pool.Schedule([&] {
                std::this_thread::sleep_for(100us);
                ++ran;
            });
        opener = std::thread([&] {
            std::this_thread::sleep_for(20ms);
            gate.Open(); // by now the destructor is most likely already waiting
        });
    }
    EXPECT_EQ(ran.load(), 50);
    opener.join();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ran.load(), 50);
}

TEST(WorkerPool, WithoutWorkersWaitRunsTheQueueOnTheCaller) {
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> order;
    bool allOnCaller = true;
    {
        WorkerPool pool(0);
        for (int i = 0; i < 5; ++i)
            pool.Schedule([&, i] {
                order.push_back(i);
                allOnCaller = allOnCaller && std::this_thread::get_id() == caller;
            });
        pool.Wait();
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

        pool.Schedule([&] { order.push_back(5); }); // left queued: the destructor runs it
    }
    EXPECT_EQ(order.size(), 6u);
    EXPECT_TRUE(allOnCaller);
}

TEST(WorkerPool, TaskObjectsAreReleasedAfterRunning) {
    auto token = std::make_shared<std::atomic<int>>(0);
    {
        WorkerPool pool(2);
        for (int i = 0; i < 10; ++i)
            pool.Schedule([token] { ++*token; });
        pool.Wait();
        EXPECT_EQ(token->load(), 10);
        EXPECT_EQ(token.use_count(), 1); // no copy of a finished task is kept by the pool
    }
}

// Tasks shaped like the renderer's (a member bound to an object, three values and a reference), built
// with the storage's allocator, over frames whose task count grows, wraps the queue and shrinks.
struct BandProbe {
    void Run(unsigned index, unsigned first, unsigned end, const std::vector<int>& weights) {
        sums[index] = static_cast<std::int64_t>(first) * 1000 + end + weights[index];
    }
    std::vector<std::int64_t> sums = std::vector<std::int64_t>(200, 0);
};

TEST(TaskStorage, HoldsEveryTaskOfAFrameNoLargerThanOneSeenBefore) {
    TaskStorage storage;
    WorkerPool pool(4);
    BandProbe probe;
    const std::vector<int> weights(200, 7);
    unsigned largest = 0;
    for (unsigned tasks : {1u, 8u, 8u, 100u, 100u, 3u, 150u, 150u, 12u}) {
        SCOPED_TRACE(tasks);
        storage.Rewind();
        const TaskAllocator<char> allocator(&storage);
        bool allInStorage = true;
        for (unsigned i = 0; i < tasks; ++i) {
            auto bound = std::bind(&BandProbe::Run, &probe, i, i, i + 1, std::cref(weights));
            boost::function0<void> task(bound, allocator);
            allInStorage = allInStorage && storage.Owns(task.target<decltype(bound)>());
            pool.Schedule(task);
        }
        pool.Wait();
        for (unsigned i = 0; i < tasks; ++i)
            EXPECT_EQ(probe.sums[i], static_cast<std::int64_t>(i) * 1000 + i + 1 + 7) << i;
        if (tasks <= largest) {
            EXPECT_TRUE(allInStorage);
        }
        largest = std::max(largest, tasks);
    }
}

TEST(TaskStorage, OverflowComesFromTheHeapAndIsGivenBack) {
    TaskStorage storage;
    storage.Rewind();
    void* first = storage.Allocate(64); // nothing seen yet: from the heap
    EXPECT_FALSE(storage.Owns(first));
    storage.Free(first);
    storage.Rewind();
    std::vector<void*> fitted;
    for (int i = 0; i < 4; ++i)
        fitted.push_back(storage.Allocate(64));
    for (void* memory : fitted) {
        EXPECT_TRUE(storage.Owns(memory));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % alignof(std::max_align_t), 0u);
        storage.Free(memory);
    }
    EXPECT_EQ(std::set<void*>(fitted.begin(), fitted.end()).size(), fitted.size());
}

} // namespace
