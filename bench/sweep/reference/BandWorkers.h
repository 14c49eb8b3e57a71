// A small fixed set of threads that run one band job each per frame and report back: the raw reference's
// equivalent of the system's worker pool. Thread i runs band i,
// so a frame of T bands runs on the same T threads every time; each sleeps at a gate of its own (a mutex
// and a condition variable: std::binary_semaphore, on the atomic waits of MinGW-w64's libstdc++ 12, which
// has no futex, lost wake-ups and hung the mirror under Wine) and only the threads a frame needs are
// woken. One lock round per frame and thread, nothing per draw.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rova::bench {

class BandWorkers {
public:
    using Job = void (*)(void* context, unsigned band);

    BandWorkers() = default;
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;
    ~BandWorkers();

    // Grows the set to at least count threads; never shrinks.
    void Reserve(unsigned count);
    unsigned Size() const { return static_cast<unsigned>(threads.size()); }

    // Runs job(context, i) for i in [0, bands) on threads 0..bands-1 and returns when all are done.
    void Run(unsigned bands, Job job, void* context);

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    static void Open(Gate& gate);
    static void Pass(Gate& gate);
    void Loop(unsigned index, Gate& start);

    std::mutex mutex;
    std::condition_variable finished;
    std::vector<std::unique_ptr<Gate>> starts; // one per thread
    std::vector<std::thread> threads;
    unsigned remaining = 0; // under the mutex
    // Written before a thread's start is released, read after it is acquired.
    bool stopping = false;
    Job job = nullptr;
    void* context = nullptr;
};

} // namespace rova::bench
