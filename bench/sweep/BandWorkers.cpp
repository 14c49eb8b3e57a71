// Generation-counted start and a countdown to finish, both under one mutex.
#include "BandWorkers.h"

namespace rova::bench {

BandWorkers::~BandWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

void BandWorkers::Reserve(unsigned count) {
    while (threads.size() < count) {
        unsigned index = static_cast<unsigned>(threads.size());
        // Only this thread writes generation; a new thread waits for the next frame, not a past one.
        std::uint64_t start = generation;
        threads.emplace_back([this, index, start] { Loop(index, start); });
    }
}

void BandWorkers::Run(unsigned bands, Job newJob, void* newContext) {
    Reserve(bands);
    std::unique_lock<std::mutex> lock(mutex);
    job = newJob;
    context = newContext;
    active = bands;
    remaining = bands;
    ++generation;
    wake.notify_all();
    finished.wait(lock, [this] { return remaining == 0; });
}

void BandWorkers::Loop(unsigned index, std::uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return stopping || generation != seen; });
        if (stopping)
            return;
        seen = generation;
        if (index >= active)
            continue;
        Job currentJob = job;
        void* currentContext = context;
        lock.unlock();
        currentJob(currentContext, index);
        lock.lock();
        if (--remaining == 0)
            finished.notify_one();
    }
}

} // namespace rova::bench
