// The soak: many frames on the platform's target (offscreen on Linux, a window on Windows) while cycling
// modes, methods, N and T, with the process's resident memory after the warm-up and at the end, and
// the heap allocations per frame for each setting, which must not grow with the number of draws.
#pragma once

#include "base/BenchTypes.h"
#include "measure/Options.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rova::bench {

struct SoakStep {
    Combination combination;
    unsigned frames = 0;
    std::uint64_t allocations = 0;
};

struct SoakResult {
    bool partial = false; // stopped by Ctrl-C
    unsigned frames = 0;
    unsigned warmUpFrames = 0;
    std::uint64_t residentStart = 0; // after the warm-up
    std::uint64_t residentEnd = 0;
    std::uint64_t residentPeak = 0;
    std::uint64_t heapStart = 0; // the C library heap in use after the warm-up; 0 where unknown
    std::uint64_t heapEnd = 0;
    struct Point {
        unsigned frame = 0;
        std::uint64_t resident = 0;
        std::uint64_t heap = 0;
    };
    std::vector<Point> trend;  // every 1000 frames
    bool layerCounted = false; // our layer's counts (not on Windows)
    LayerCounts layerStart;    // after the warm-up
    LayerCounts layerEnd;
    std::vector<SoakStep> steps; // one per distinct combination, summed over its visits
    double Growth() const { return Change(residentStart, residentEnd); }
    double HeapGrowth() const { return Change(heapStart, heapEnd); }
    static double Change(std::uint64_t start, std::uint64_t end) {
        return start > 0
                   ? (static_cast<double>(end) - static_cast<double>(start)) / static_cast<double>(start)
                   : 0;
    }
};

// The frames before the resident memory is first read: half the run, at least 100.
unsigned SoakWarmUpFrames(unsigned frames);

// The cycle of combinations the soak visits, each for a few frames in turn.
std::vector<Combination> SoakCycle(unsigned hardwareThreads);

bool RunSoak(const Options& options, SoakResult* result, std::string* error);
void PrintSoak(const SoakResult& result);
std::string SoakJson(const SoakResult& result);

} // namespace rova::bench
