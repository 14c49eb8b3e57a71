// Order statistics over measured frames: fps median and percentiles, draws per second, and the
// median time of each frame phase. No measuring here, only arithmetic on samples.
#pragma once

#include "BenchTypes.h"

#include <vector>

namespace rova::bench {

// The p-th percentile (0 to 100) by linear interpolation between closest ranks; 0 for no values.
double Percentile(std::vector<double> values, double p);

Summary Summarize(const std::vector<FrameSample>& samples, unsigned drawsPerFrame);

} // namespace rova::bench
