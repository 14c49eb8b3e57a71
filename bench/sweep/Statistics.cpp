// Percentiles by linear interpolation between closest ranks (the definition spreadsheets use).
#include "Statistics.h"

#include <algorithm>
#include <cmath>

namespace rova::bench {

double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    double rank = std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(values.size() - 1);
    std::size_t below = static_cast<std::size_t>(std::floor(rank));
    std::size_t above = std::min(below + 1, values.size() - 1);
    double fraction = rank - static_cast<double>(below);
    return values[below] + (values[above] - values[below]) * fraction;
}

Summary Summarize(const std::vector<FrameSample>& samples, unsigned drawsPerFrame) {
    Summary summary;
    summary.frames = static_cast<unsigned>(samples.size());
    if (samples.empty())
        return summary;
    std::vector<double> fps, record, execute, present;
    double total = 0;
    for (const FrameSample& sample : samples) {
        fps.push_back(sample.frame > 0 ? 1.0 / sample.frame : 0.0);
        record.push_back(sample.phases.record);
        execute.push_back(sample.phases.execute);
        present.push_back(sample.phases.present);
        total += sample.frame;
    }
    summary.fpsMedian = Percentile(fps, 50);
    summary.fpsP10 = Percentile(fps, 10);
    summary.fpsP90 = Percentile(fps, 90);
    summary.drawsPerSecond = total > 0 ? static_cast<double>(drawsPerFrame) * summary.frames / total : 0;
    summary.recordMs = Percentile(record, 50) * 1e3;
    summary.executeMs = Percentile(execute, 50) * 1e3;
    summary.presentMs = Percentile(present, 50) * 1e3;
    return summary;
}

} // namespace rova::bench
