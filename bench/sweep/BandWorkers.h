// A small fixed set of threads that run one band job each per frame and report back: the reference's
// equivalent of the system's worker pool. One lock round per frame and worker, nothing per draw.
#pragma once

#include <condition_variable>
#include <cstdint>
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
    void Loop(unsigned index, std::uint64_t seen);

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::vector<std::thread> threads;
    std::uint64_t generation = 0;
    unsigned active = 0;
    unsigned remaining = 0;
    bool stopping = false;
    Job job = nullptr;
    void* context = nullptr;
};

} // namespace rova::bench
