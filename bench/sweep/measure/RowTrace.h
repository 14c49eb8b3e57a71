// --trace: the traced frames of a row's subjects as trace-event processes (loop/TraceFile.h), ROVA's from
// the system's own frame trace and the raw references' from the spans rova-bench records in the same
// form, each with a device lane from its timestamps.
#pragma once

#include "base/BenchTypes.h"
#include "reference/RawRenderer.h"

#include "loop/TraceFile.h"

#include <cstdint>
#include <string>

namespace rova::bench {

inline constexpr unsigned kTracedFrames = 3;          // of the first turn of each subject in each row
inline constexpr std::size_t kTraceSpansPerLane = 64; // a raw frame's main lane holds 4 spans, a band lane 1

// FrameTrace's counter's ticks a second (QueryPerformanceFrequency).
std::int64_t TraceFrequency();

// The process of a subject in a row: "ROVA offscreen Deferred T=4 N=64 UpdateSubresource", and for a
// raw program "lean, row offscreen Deferred T=4 N=64 UpdateSubresource" (+ " Burn CPU").
std::string TraceProcessName(SubjectKind kind, const Combination& combination);

// The raw renderer's device times of the turn's first `frames` frames as the process's device thread
// (after its main thread): each starts at its frame's submission or at the end of the one before,
// whichever is later (a queue runs its submissions in order), and lasts what the timestamps measured.
void AddRawDeviceThread(const RawRenderer& renderer, std::uint32_t frames, std::int64_t zeroTicks,
                        std::int64_t frequency, TraceProcess* process);

} // namespace rova::bench
