// The per-cube math alone, cut into the renderer's bands and run as tasks on the renderer's own worker
// pool, with no API call: the machine's own ceiling for what spreading a Burn CPU frame over threads can
// give. On the very threads ROVA's bands run on, since on a virtual machine two sets of threads run the
// same frames up to 11 % apart, wherever the system happens to place them. Measured in blocks that
// alternate with ROVA's own frames of the same row, so that the load of a shared machine touches both
// alike, and both ways: with the idle gaps of GPU-bound frames (each math frame follows one of ROVA's
// frames and the idle time ROVA's frames leave before their recording: the workers are asleep and must be
// woken, and the GPU is as busy as it is while ROVA records), and back to back (as on the null device).
// Measures; draws nothing itself.
#pragma once

#include "base/BenchTypes.h"
#include "reference/CubeStream.h"
#include "render/WorkerPool.h"

#include <functional>
#include <memory>
#include <vector>

namespace rova::bench {

class MathAloneBlocks {
public:
    MathAloneBlocks(unsigned n, unsigned threads, const Camera& camera, WorkerPool& workers);
    ~MathAloneBlocks();

    // One block after ROVA's frames rova[first...]: a few frames each way; drawFrame draws one of ROVA's.
    void Measure(const std::vector<FrameSample>& rova, std::size_t first,
                 const std::function<void()>& drawFrame);
    // Medians over every block, in milliseconds.
    void Finish(Row* row) const;

    struct Job; // one frame's grid and bands

private:
    std::unique_ptr<Job> job;
    WorkerPool& workers;
    unsigned bands = 0;
    std::vector<double> withGaps, backToBack, gaps; // seconds; gaps: ROVA's idle time per frame
};

// The ceiling of each target and N whose Deferred Burn CPU rows hold the math alone at T = 1 and at a
// larger T: T = 1 time over the largest T's (at most 8), both ways.
std::vector<MachineCeiling> CeilingsOf(const std::vector<Row>& rows);

// The per-cube math of a whole frame with no API call, single-threaded; returns seconds taken. The
// records go to a sink the compiler cannot drop.
double MeasureAppOnly(unsigned n, bool burnCpu, const Camera& camera, unsigned repetitions);

} // namespace rova::bench
