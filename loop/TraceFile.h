// The trace-event JSON that Perfetto's viewer and chrome://tracing open: one process per subject, one
// thread per lane, complete events ("ph":"X") in microseconds, and the names as metadata events. The
// file is written whole or not at all (a temporary file, then a rename); numbers in the C locale.
#pragma once

#include "FrameTrace.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct TraceEvent {
    std::string name;   // "app", "clears", "record", "band", "wait", "execute", "present", "device", ...
    double beginUs = 0; // from the trace's own zero
    double durationUs = 0;
    std::uint32_t frame = 0;
    std::int32_t task = -1; // shown as an argument where >= 0
    std::int32_t rows = 0;  // shown where > 0
};

struct TraceThread {
    std::string name; // "main", "device", "worker 3", ...
    std::vector<TraceEvent> events;
};

struct TraceProcess {
    std::string name; // "ROVA Deferred T=4 N=64", "lean", ...
    std::vector<TraceThread> threads;
};

// The lanes of `trace` as one process (lanes with no span of the frames left out), times from
// `zeroTicks` at `frequency` performance-counter ticks a second; only the traced frames from
// `firstFrame` to before `endFrame` (one process per setting of the program or row of rova-bench).
TraceProcess TraceProcessOf(const FrameTrace& trace, const std::string& name, std::int64_t zeroTicks,
                            std::int64_t frequency, std::uint32_t firstFrame = 0,
                            std::uint32_t endFrame = UINT32_MAX);

// The span kind's event name, as above.
const char* TraceSpanName(TraceSpanKind kind);

// The whole file's text: {"traceEvents":[...],"displayTimeUnit":"ms"}; pids and tids numbered from 1,
// in the order given (also their sort order in the viewer). Times in microseconds to the nanosecond.
std::string TraceJson(const std::vector<TraceProcess>& processes);

// Writes TraceJson (UTF-8) to `path` whole or not at all, through `path` + ".tmp" beside it; false, with
// the reason in *error ("cannot write trace file PATH: ..."), on failure.
bool WriteTraceFile(const std::filesystem::path& path, const std::vector<TraceProcess>& processes,
                    std::string* error);
