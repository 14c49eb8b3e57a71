// A small fixed set of threads that run one band job each per frame and report back: the raw reference's
// equivalent of the system's worker pool. Thread i runs band i,
// so a frame of T bands runs on the same T threads every time; each sleeps on a semaphore of its own and
// only the threads a frame needs are woken. One lock round per frame and thread, nothing per draw.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <semaphore>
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
    void Loop(unsigned index, std::binary_semaphore& start);

    std::mutex mutex;
    std::condition_variable finished;
    std::vector<std::unique_ptr<std::binary_semaphore>> starts; // one per thread
    std::vector<std::thread> threads;
    unsigned remaining = 0; // under the mutex
    // Written before a thread's start is released, read after it is acquired.
    bool stopping = false;
    Job job = nullptr;
    void* context = nullptr;
};

} // namespace rova::bench
