// The loop is a chain of dependent integer steps: its time depends on the core's speed and on nothing
// else, so its spread from run to run is the noise the machine adds to every figure. It lasts about as
// long as a frame: at half a millisecond one timer interrupt alone moved a loop by 4-12 %, and the tenth
// of the loops it hit set the spread on an idle machine.
#include "measure/Noise.h"

#include "base/Text.h"
#include "stats/Statistics.h"

#include <chrono>
#include <fstream>
#include <vector>

namespace rova::bench {
namespace {

double CalibrationLoop() {
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 8000000; ++i) { // about 11 ms on the development machine
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    asm volatile("" : : "r"(x));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Governor() {
    std::ifstream file("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor");
    std::string governor;
    std::getline(file, governor);
    return governor;
}

std::string Percent(double share) {
    return FormatFixed(share * 100, 1) + " %";
}

} // namespace

double CalibrationSpread() {
    std::vector<double> times;
    for (int i = 0; i < 15; ++i)
        times.push_back(CalibrationLoop());
    const double median = Percentile(times, 50);
    return median > 0 ? (Percentile(times, 90) - Percentile(times, 10)) / median : 0;
}

void NoiseMonitor::Start() {
    haveTimes = ReadCpuTimes(&startTimes);
    spreadStart = CalibrationSpread();
    loadStart = LoadAverage();
}

void NoiseMonitor::Finish(unsigned hardwareThreads, double precision, NoiseReport* report) {
    report->calibrationSpreadStart = spreadStart;
    report->calibrationSpreadEnd = CalibrationSpread();
    report->loadStart = loadStart;
    report->loadEnd = LoadAverage();
    CpuTimes end;
    if (haveTimes && ReadCpuTimes(&end) && end.total > startTimes.total)
        report->stealShare = static_cast<double>(end.steal - startTimes.steal) /
                             static_cast<double>(end.total - startTimes.total);
    report->governor = Governor();
    report->verdict = Verdict(*report, hardwareThreads, precision);
    report->reasons = Reasons(*report, hardwareThreads, precision);
}

// Too noisy: the calibration loop alone scatters by more than twice the asked precision, the host takes
// more than 5 % of the CPU time, the load exceeds the hardware threads, or the governor scales the clock.
std::string NoiseMonitor::Reasons(const NoiseReport& report, unsigned hardwareThreads, double precision) {
    std::vector<std::string> reasons;
    const double spread = std::max(report.calibrationSpreadStart, report.calibrationSpreadEnd);
    if (spread > 2 * precision)
        reasons.push_back("a fixed loop's time scatters by " + Percent(spread));
    if (report.stealShare > 0.05)
        reasons.push_back("the host took " + Percent(report.stealShare) + " of the CPU time (steal)");
    const double load = std::max(report.loadStart, report.loadEnd);
    if (hardwareThreads > 0 && load > hardwareThreads)
        reasons.push_back("the load average is " + FormatFixed(load, 1) + " on " +
                          std::to_string(hardwareThreads) + " hardware threads");
    if (report.governor == "powersave" || report.governor == "ondemand" ||
        report.governor == "conservative" || report.governor == "schedutil")
        reasons.push_back("the CPU frequency governor is " + report.governor);
    std::string text;
    for (std::size_t i = 0; i < reasons.size(); ++i)
        text += (i == 0 ? "" : "; ") + reasons[i];
    return text;
}

std::string NoiseMonitor::Verdict(const NoiseReport& report, unsigned hardwareThreads, double precision) {
    const std::string reasons = Reasons(report, hardwareThreads, precision);
    if (reasons.empty())
        return "";
    return "this machine is too noisy for +-" + FormatFixed(precision * 100, 1) + " %: " + reasons +
           " (rows may stop at --max-seconds, and runs differ by more than their intervals)";
}

} // namespace rova::bench
