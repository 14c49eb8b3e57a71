// Each block runs a few math frames, each after one of ROVA's frames and its idle gap, then a few back to
// back after one unmeasured frame; the per-cube math is the stream's own (CubeStream), its records kept from
// the optimiser.
#include "measure/MathAlone.h"

#include "reference/RawRenderer.h"
#include "stats/Statistics.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <tuple>

namespace rova::bench {

struct MathAloneBlocks::Job {
    GridFrame grid;
    const Camera* camera;
    unsigned firstRows[kMaxBands];
    unsigned endRows[kMaxBands];
};

namespace {

constexpr unsigned kFramesPerWay = 3; // per block; the row has many blocks
constexpr double kLongestGap = 0.050; // seconds; longer gaps find the cores no more deeply asleep

// One band's task: small enough for boost::function to hold without allocating.
struct BandTask {
    const MathAloneBlocks::Job* job;
    unsigned band;

    void operator()() const {
        GridFrame grid = job->grid; // each band its own, as each of the renderer's bands
        for (unsigned row = job->firstRows[band]; row < job->endRows[band]; ++row) {
            for (unsigned column = 0; column < grid.n; ++column) {
                CubeConstants record;
                ComputeCubeConstants(grid, *job->camera, row, column, true, &record);
                asm volatile("" : : "r"(&record) : "memory"); // as if uploaded
            }
        }
    }
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double MedianMs(const std::vector<double>& values) {
    return values.empty() ? -1 : Percentile(values, 50) * 1e3;
}

} // namespace

MathAloneBlocks::MathAloneBlocks(unsigned n, unsigned threads, const Camera& camera, WorkerPool& workers)
    : job(std::make_unique<Job>(Job{MakeGridFrame(n, 0.5f, camera), &camera, {}, {}})), workers(workers) {
    bands = SplitBands(n, threads, job->firstRows, job->endRows);
}

MathAloneBlocks::~MathAloneBlocks() = default;

void MathAloneBlocks::Measure(const std::vector<FrameSample>& rova, std::size_t first,
                              const std::function<void()>& drawFrame) {
    std::vector<double> idle;
    for (std::size_t i = first; i < rova.size(); ++i)
        idle.push_back(std::max(0.0, rova[i].frame - rova[i].phases.record));
    const double gap = std::min(kLongestGap, std::max(0.0, MedianMs(idle) / 1e3));
    gaps.push_back(gap);
    auto frame = [&] {
        auto start = std::chrono::steady_clock::now();
        for (unsigned band = 0; band < bands; ++band)
            workers.Schedule(WorkerPool::Task(BandTask{job.get(), band}));
        workers.Wait(0);
        return Seconds(start);
    };
    for (unsigned i = 0; i < kFramesPerWay; ++i) {
        // ROVA's frame keeps the GPU as busy as during ROVA's own recordings; its next frame would wait
        // for the GPU at its start, so the math waits as long before it begins.
        drawFrame();
        std::this_thread::sleep_for(std::chrono::duration<double>(gap));
        withGaps.push_back(frame());
    }
    frame(); // the threads are awake from here on
    for (unsigned i = 0; i < kFramesPerWay; ++i)
        backToBack.push_back(frame());
}

void MathAloneBlocks::Finish(Row* row) const {
    row->mathAloneWithGapsMs = MedianMs(withGaps);
    row->mathAloneBackToBackMs = MedianMs(backToBack);
    row->mathAloneGapMs = MedianMs(gaps);
}

std::vector<MachineCeiling> CeilingsOf(const std::vector<Row>& rows) {
    using Key = std::tuple<Target, unsigned, Method>;
    std::map<Key, const Row*> single, most;
    for (const Row& row : rows) {
        const Combination& c = row.combination;
        if (c.mode != Mode::Deferred || !c.burn || c.threads > 8 || row.mathAloneBackToBackMs <= 0)
            continue;
        const Key key{c.target, c.n, c.method};
        if (c.threads == 1)
            single[key] = &row;
        else if (!most.count(key) || most[key]->combination.threads < c.threads)
            most[key] = &row;
    }
    std::vector<MachineCeiling> ceilings;
    for (const auto& [key, many] : most) {
        auto one = single.find(key);
        if (one == single.end())
            continue;
        const Row& a = *one->second;
        ceilings.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), many->combination.threads,
                            many->mathAloneGapMs, a.mathAloneWithGapsMs / many->mathAloneWithGapsMs,
                            a.mathAloneBackToBackMs / many->mathAloneBackToBackMs});
    }
    return ceilings;
}

} // namespace rova::bench
