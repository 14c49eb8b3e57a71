// --trace: the traced frames of a row's subjects as trace-event processes (loop/TraceFile.h), ROVA's from
// the system's own frame trace and the raw references' from the spans rova-bench records on a frame trace
// of their own, each with a device lane from its timestamps.
#pragma once

#include "base/BenchTypes.h"
#include "reference/RawRenderer.h"

#include "loop/FrameTrace.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace rova::bench {

inline constexpr unsigned kTracedFrames = 3; // of each subject in each row, in its device pass

// Room for the traced frames on every lane of a subject with `threads` workers: a frame's main lane
// holds its steps (at most 6) and one execute per task; a worker's lane a band a frame.
inline std::size_t TraceSpansPerLane(unsigned threads) {
    return kTracedFrames * (8 + static_cast<std::size_t>(threads));
}

// The process of a subject in a row: "ROVA offscreen Deferred T=4 N=64 UpdateSubresource", and for a
// raw program "lean, row offscreen Deferred T=4 N=64 UpdateSubresource" (+ " Burn CPU").
std::string TraceProcessName(SubjectKind kind, const Combination& combination);

// The raw renderer's device times of the turn's first `frames` frames on the trace's device lane: each
// starts at its frame's submission or at the end of the one before, whichever is later (a queue runs
// its submissions in order), and lasts what the timestamps measured.
void PlaceRawDeviceSpans(FrameTrace& trace, const RawRenderer& renderer, std::uint32_t frames);

} // namespace rova::bench
