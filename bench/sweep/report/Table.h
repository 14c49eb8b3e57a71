// The terminal view of a sweep: the version, machine and devices at the top, one table line per
// combination as it is measured, a progress bar on stderr while the sweep runs (only on a terminal), and
// the goals at the end when asked. The default table fits 120 columns (the settings, ROVA's fps, draws
// per second and recording time, ROVA over lean); the wide one adds the phases, the ladder and the mirror.
#pragma once

#include "base/BenchTypes.h"
#include "judge/Goals.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace rova::bench {

struct TableStyle {
    bool progressBar = true;
    bool wide = false;
    std::string deviceChoice; // how the Vulkan device was chosen: "--device=1", "ROVA_VULKAN_DEVICE=1", ""
};

class TablePrinter {
public:
    TablePrinter(std::FILE* out, const TableStyle& style);

    // Version, machine, devices (and the GPUs the layer refused), target size.
    void Started(const SweepResult& result, const std::vector<std::string>& refusedGpus = {});
    void Noisy(const std::string& line);
    void Progress(unsigned done, unsigned total, const std::string& what);
    void Row(const rova::bench::Row& row);
    void Goals(const std::vector<GoalCheck>& checks);
    void Legend();
    void ClearProgressLine() { ClearProgress(); }

private:
    void ClearProgress();
    void Header();

    std::FILE* out;
    TableStyle style;
    bool progressShown = false;
    unsigned progressTotal = 0;
    std::chrono::steady_clock::time_point progressStart; // of the bar shown
    bool headerPrinted = false;
    bool aboveRawVulkan = false; // a row's ROVA/lean above 1.1: the legend says why that can be
};

// One table line, without a line end (the tests check the shape of what the table prints).
std::string FormatTableRow(const rova::bench::Row& row, bool wide = false);
std::string FormatTableHeader(bool wide = false);

// The progress bar's estimate: ", about 2 min 5 s left" from the rows done so far; "" before the first
// and after the last.
std::string TimeLeft(double elapsedSeconds, unsigned done, unsigned total);

// An fps as the default table shows it: 12.3, 1234, 2286k.
std::string FormatRate(double fps);

// The goal lines as --goals prints them.
std::string FormatGoals(const std::vector<GoalCheck>& checks);

} // namespace rova::bench
