// A start gate per thread, opened by Run for the threads of this frame's bands, and a countdown to
// finish under one mutex.
#include "reference/BandWorkers.h"

namespace rova::bench {

void BandWorkers::Open(Gate& gate) {
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_one();
}

void BandWorkers::Pass(Gate& gate) {
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.opened.wait(lock, [&gate] { return gate.open; });
    gate.open = false;
}

BandWorkers::~BandWorkers() {
    stopping = true;
    for (auto& start : starts)
        Open(*start);
    for (std::thread& thread : threads)
        thread.join();
}

void BandWorkers::Reserve(unsigned count) {
    while (threads.size() < count) {
        unsigned index = static_cast<unsigned>(threads.size());
        starts.push_back(std::make_unique<Gate>());
        Gate* start = starts.back().get(); // the vector may move while the thread starts
        threads.emplace_back([this, index, start] { Loop(index, *start); });
    }
}

void BandWorkers::Run(unsigned bands, Job newJob, void* newContext) {
    Reserve(bands);
    job = newJob;
    context = newContext;
    {
        std::lock_guard<std::mutex> lock(mutex);
        remaining = bands;
    }
    for (unsigned i = 0; i < bands; ++i)
        Open(*starts[i]);
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [this] { return remaining == 0; });
}

void BandWorkers::Loop(unsigned index, Gate& start) {
    for (;;) {
        Pass(start);
        if (stopping)
            return;
        job(context, index);
        std::lock_guard<std::mutex> lock(mutex);
        if (--remaining == 0)
            finished.notify_one();
    }
}

} // namespace rova::bench
