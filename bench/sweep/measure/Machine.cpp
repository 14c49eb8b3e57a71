// The machine and the run from the platform's readings (Platform.h); the build's facts from the compiler
// and CMake.
#include "measure/Machine.h"

#include "RovaVersion.h"
#include "platform/Platform.h"

#include <ctime>
#include <string>
#include <thread>

namespace rova::bench {
namespace {

std::string Compiler() {
#if defined(__clang__)
    // Clang defines __GNUC__ as well, so it has to be asked for first.
    return std::string("Clang ") + __clang_version__;
#elif defined(__GNUC__)
    return std::string("GCC ") + __VERSION__;
#else
    return "unknown compiler";
#endif
}

} // namespace

MachineDescription DescribeMachine() {
    MachineDescription machine;
    machine.cpu = platform::CpuName();
    if (machine.cpu.empty())
        machine.cpu = "unknown CPU";
    machine.cores = std::thread::hardware_concurrency();
    // Stored as read, so it can be 0 where the affinity is unknown; UsableCpuCount is the one that
    // falls back.
    machine.usableCpus = platform::UsableCpus();
    platform::CpuCores(&machine.physicalCores, &machine.threadsPerCore);
    machine.memoryBytes = platform::MemoryBytes();
    machine.os = platform::OperatingSystem();
    machine.loadAtStart = LoadAverage();
    return machine;
}

// The fallback can itself be 0, since hardware_concurrency may not know either; callers have to
// allow for that, as CheckThreadCounts and ExpandCombinations do by taking at least 1.
unsigned UsableCpuCount() {
    const unsigned usable = platform::UsableCpus();
    return usable > 0 ? usable : std::thread::hardware_concurrency();
}

RunInfo DescribeRun(const std::vector<std::string>& commandLine, double precision, double maxSeconds) {
    RunInfo run;
    const std::tm utc = platform::UtcTime(std::time(nullptr));
    // The format yields 20 characters for a four-digit year, and with the terminator that fits
    // well within 32.
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
    run.dateUtc = date;
    run.version = ROVA_VERSION;
    run.revision = ROVA_REVISION;
    run.buildType = ROVA_BUILD_TYPE;
    run.compiler = Compiler();
    run.commandLine = commandLine;
    run.precision = precision;
    run.maxSeconds = maxSeconds;
    return run;
}

std::uint64_t ResidentBytes() {
    return platform::ResidentBytes();
}

std::uint64_t HeapInUseBytes() {
    return platform::HeapInUseBytes();
}

double LoadAverage() {
    return platform::LoadAverage();
}

// Clears *times first, so no value from an earlier reading survives a failure. A total of 0 counts
// as a failure too: the shares worked out from two readings divide by the difference of their
// totals.
bool ReadCpuTimes(CpuTimes* times) {
    *times = {};
    return platform::ReadCpuTimes(&times->total, &times->steal) && times->total > 0;
}

} // namespace rova::bench
