// What the outputs say about the machine and the run: CPU model, hardware threads, memory, operating
// system and load; how steady it is (Noise); the run's date, version, build and command line. Also the
// process's resident memory, which the soak samples. The readings are the platform's (Platform.h).
#pragma once

#include "base/BenchTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rova::bench {

MachineDescription DescribeMachine();

// The CPUs this process may run on (its affinity), or the hardware threads where that is unknown.
unsigned UsableCpuCount();

// The date now, this build's version, type and compiler, and the command line.
RunInfo DescribeRun(const std::vector<std::string>& commandLine, double precision, double maxSeconds);

// Resident set size (working set) of this process in bytes (0 where not readable).
std::uint64_t ResidentBytes();
std::uint64_t HeapInUseBytes(); // 0 where unknown

// One-minute load average; < 0 where not readable or kept (Windows keeps none).
double LoadAverage();

// CPU time so far, summed over all CPUs, and the part the host took (steal), in clock ticks.
struct CpuTimes {
    std::uint64_t total = 0;
    std::uint64_t steal = 0;
};
bool ReadCpuTimes(CpuTimes* times);

} // namespace rova::bench
