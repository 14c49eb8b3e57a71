// How steady the machine is while it measures: the spread of a fixed calibration loop (the same integer
// work every time, so any spread is the machine's), the share of CPU time the host took from this guest
// (steal), the load average beside the hardware threads, and the CPU frequency governor where readable.
#pragma once

#include "base/BenchTypes.h"
#include "measure/Machine.h"

#include <string>

namespace rova::bench {

// (p90 - p10) / median of a few runs of the calibration loop, about 40 ms in all.
double CalibrationSpread();

class NoiseMonitor {
public:
    void Start();                                                                 // before the first row
    void Finish(unsigned hardwareThreads, double precision, NoiseReport* report); // after the last

    // The line to print when the machine is too noisy for the asked precision, else empty.
    static std::string Verdict(const NoiseReport& report, unsigned hardwareThreads, double precision);
    // Only why, "; " between the reasons: the score's "noisy: <why>".
    static std::string Reasons(const NoiseReport& report, unsigned hardwareThreads, double precision);

private:
    CpuTimes startTimes;
    bool haveTimes = false;
    double spreadStart = 0;
    double loadStart = -1;
};

} // namespace rova::bench
