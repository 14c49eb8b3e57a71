// Names and the raw renderers' device lane; the file itself is written by loop/TraceFile.h.
#include "measure/RowTrace.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

namespace rova::bench {

std::int64_t TraceFrequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

std::string TraceProcessName(SubjectKind kind, const Combination& c) {
    std::string settings = std::string(TargetName(c.target)) + " " + ModeName(c.mode) +
                           (c.mode == Mode::Deferred ? " T=" + std::to_string(c.threads) : "") +
                           " N=" + std::to_string(c.n) + " " + MethodName(c.method) +
                           (c.burn ? " Burn CPU" : "");
    return kind == SubjectKind::Rova ? "ROVA " + settings
                                     : std::string(SubjectName(kind)) + ", row " + settings;
}

void AddRawDeviceThread(const RawRenderer& renderer, std::uint32_t frames, std::int64_t zeroTicks,
                        std::int64_t frequency, TraceProcess* process) {
    TraceThread device{"device", {}};
    const double ticksPerUs = static_cast<double>(frequency) / 1e6;
    double previousEnd = -1e300;
    for (std::uint32_t k = 0; k < frames; ++k) {
        const double seconds = renderer.DeviceSeconds(k);
        const std::int64_t submitted = renderer.SubmittedAt(k);
        if (seconds < 0 || submitted == 0)
            continue;
        const double begin = std::max(static_cast<double>(submitted - zeroTicks) / ticksPerUs, previousEnd);
        device.events.push_back({"device", begin, seconds * 1e6, k});
        previousEnd = begin + seconds * 1e6;
    }
    if (device.events.empty())
        return;
    auto main = std::find_if(process->threads.begin(), process->threads.end(),
                             [](const TraceThread& t) { return t.name == "main"; });
    process->threads.insert(main == process->threads.end() ? process->threads.begin() : main + 1, device);
}

} // namespace rova::bench
