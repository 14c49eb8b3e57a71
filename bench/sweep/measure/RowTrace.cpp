// Names and the raw renderers' device lane; the file itself is written by loop/TraceFile.h.
#include "measure/RowTrace.h"

#include <algorithm>
#include <cmath>

namespace rova::bench {

// T appears only for Deferred rows and "Burn CPU" only when on, so an Immediate row's name goes
// straight from mode to N.
std::string TraceProcessName(SubjectKind kind, const Combination& c) {
    std::string settings = std::string(TargetName(c.target)) + " " + ModeName(c.mode) +
                           (c.mode == Mode::Deferred ? " T=" + std::to_string(c.threads) : "") +
                           " N=" + std::to_string(c.n) + " " + MethodName(c.method) +
                           (c.burn ? " Burn CPU" : "");
    return kind == SubjectKind::Rova ? "ROVA " + settings
                                     : std::string(SubjectName(kind)) + ", row " + settings;
}

// The renderer gives durations only, so each start is inferred from submission; k must mean the
// same frame in trace and renderer.
void PlaceRawDeviceSpans(FrameTrace& trace, const RawRenderer& renderer, std::uint32_t frames) {
    const double frequency = static_cast<double>(FrameTrace::Frequency());
    std::int64_t previousEnd = 0;
    for (std::uint32_t k = 0; k < frames; ++k) {
        const double seconds = renderer.DeviceSeconds(k);
        const std::int64_t submitted = renderer.SubmittedAt(k);
        // A skipped frame leaves previousEnd alone, so the next one still queues behind the last
        // one placed.
        if (seconds < 0 || submitted == 0)
            continue;
        // Keeps spans from overlapping: submissions at 100 and 120 lasting 50 ticks each give
        // 100-150 and 150-200.
        const std::int64_t begin = std::max(submitted, previousEnd);
        previousEnd = begin + std::llround(seconds * frequency);
        trace.AddDevice(k, begin, previousEnd);
    }
}

} // namespace rova::bench
