// The per-cube math alone, cut into the renderer's bands on as many band threads, with no API call: the
// machine's own ceiling for what spreading a Burn CPU frame over threads can give. Measured in blocks
// that alternate with ROVA's own frames of the same row, so that the load of a shared machine touches
// both alike, and both ways: after an idle gap as long as the one ROVA's frames leave between their
// recordings (GPU-bound frames, where the workers fall asleep and must be woken), and back to back on
// the same threads (the null device). Measures; draws nothing.
#pragma once

#include "BandWorkers.h"
#include "BenchTypes.h"
#include "CubeStream.h"

#include <memory>
#include <vector>

namespace rova::bench {

class MathAloneBlocks {
public:
    MathAloneBlocks(unsigned n, unsigned threads, const Camera& camera, BandWorkers& workers);
    ~MathAloneBlocks();

    // One block after ROVA's frames rova[first...]: a few frames each way, with ROVA's median idle gap.
    void Measure(const std::vector<FrameSample>& rova, std::size_t first);
    // Medians over every block, in milliseconds.
    void Finish(Row* row) const;

    struct Job; // one frame's grid and bands

private:
    std::unique_ptr<Job> job;
    BandWorkers& workers;
    unsigned bands = 0;
    std::vector<double> withGaps, backToBack, gaps; // seconds
};

// The ceiling of each target and N whose Deferred Burn CPU rows hold the math alone at T = 1 and at a
// larger T: T = 1 time over the largest T's (at most 8), both ways.
std::vector<MachineCeiling> CeilingsOf(const std::vector<Row>& rows);

} // namespace rova::bench
