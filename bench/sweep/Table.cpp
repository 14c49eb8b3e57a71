// Fixed-width columns; a dash where a figure does not apply (no reference, not single-threaded).
#include "Table.h"

#include <unistd.h>
#include <vector>

namespace rova::bench {
namespace {

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string OrDash(bool present, const char* format, double value) {
    return present ? Format(format, value) : "-";
}

struct Cell {
    std::string text;
    int width;
    bool left;
};

std::string Join(const std::vector<Cell>& cells) {
    std::string line;
    for (const Cell& cell : cells) {
        char text[128];
        std::snprintf(text, sizeof text, cell.left ? "%-*s" : "%*s", cell.width, cell.text.c_str());
        if (!line.empty())
            line += " ";
        line += text;
    }
    return line;
}

} // namespace

std::string FormatTableHeader() {
    return Join(
        {{"target", 9, true},    {"N", 3, false},        {"mode", 9, true},     {"T", 2, false},
         {"method", 17, true},   {"burn", 4, true},      {"fps", 9, false},     {"p10", 9, false},
         {"p90", 9, false},      {"Mdraw/s", 7, false},  {"rec ms", 7, false},  {"exec ms", 7, false},
         {"pres ms", 7, false},  {"ns/draw", 7, false},  {"allocs", 6, false},  {"|", 1, true},
         {"lean fps", 9, false}, {"rec", 6, false},      {"ns", 5, false},      {"push fps", 9, false},
         {"rec", 6, false},      {"inst fps", 9, false}, {"rec", 6, false},     {"fps/ln", 6, false},
         {"rec/ln", 6, false},   {"|", 1, true},         {"ref fps", 9, false}, {"ref rec", 7, false},
         {"ref ns", 6, false},   {"fps x", 6, false},    {"rec x", 6, false}});
}

std::string FormatTableRow(const rova::bench::Row& row) {
    const Combination& c = row.combination;
    const Summary& r = row.rova;
    const Summary& f = row.reference;
    bool single = row.rovaRecordNsPerDraw >= 0;
    bool reference = row.hasReference;
    bool ladder = row.hasLadder;
    return Join({{TargetName(c.target), 9, true},
                 {std::to_string(c.n), 3, false},
                 {ModeName(c.mode), 9, true},
                 {c.mode == Mode::Deferred ? std::to_string(c.threads) : "-", 2, false},
                 {MethodName(c.method), 17, true},
                 {c.burn ? "on" : "off", 4, true},
                 {Format("%.1f", r.fpsMedian), 9, false},
                 {Format("%.1f", r.fpsP10), 9, false},
                 {Format("%.1f", r.fpsP90), 9, false},
                 {Format("%.2f", r.drawsPerSecond / 1e6), 7, false},
                 {Format("%.2f", r.recordMs), 7, false},
                 {Format("%.2f", r.executeMs), 7, false},
                 {Format("%.2f", r.presentMs), 7, false},
                 {OrDash(single, "%.0f", row.rovaRecordNsPerDraw), 7, false},
                 {OrDash(row.allocationsPerFrame >= 0, "%.1f", row.allocationsPerFrame), 6, false},
                 {"|", 1, true},
                 {OrDash(ladder, "%.1f", row.rungs[0].fpsMedian), 9, false},
                 {OrDash(ladder, "%.2f", row.rungs[0].recordMs), 6, false},
                 {OrDash(ladder && single, "%.0f", row.leanRecordNsPerDraw), 5, false},
                 {OrDash(ladder, "%.1f", row.rungs[1].fpsMedian), 9, false},
                 {OrDash(ladder, "%.2f", row.rungs[1].recordMs), 6, false},
                 {OrDash(ladder, "%.1f", row.rungs[2].fpsMedian), 9, false},
                 {OrDash(ladder, "%.2f", row.rungs[2].recordMs), 6, false},
                 {OrDash(ladder, "%.2f", row.LeanFpsRatio()), 6, false},
                 {OrDash(ladder, "%.2f", row.LeanRecordRatio()), 6, false},
                 {"|", 1, true},
                 {OrDash(reference, "%.1f", f.fpsMedian), 9, false},
                 {OrDash(reference, "%.2f", f.recordMs), 7, false},
                 {OrDash(reference && single, "%.0f", row.referenceRecordNsPerDraw), 6, false},
                 {OrDash(reference, "%.2f", row.FpsRatio()), 6, false},
                 {OrDash(reference, "%.2f", row.RecordRatio()), 6, false}});
}

TablePrinter::TablePrinter(std::FILE* out, bool progressBar)
    : out(out), progressBar(progressBar && isatty(STDERR_FILENO)) {}

void TablePrinter::Machine(const MachineDescription& machine, unsigned width, unsigned height) {
    ClearProgress();
    std::fprintf(out, "CPU:     %s, %u hardware threads\n", machine.cpu.c_str(), machine.cores);
    std::fprintf(out, "System:  %s\n", machine.kernel.c_str());
    std::fprintf(out, "Vulkan:  %s (%s)\n", machine.vulkanDevice.c_str(), machine.vulkanDriver.c_str());
    std::fprintf(out, "Target:  %u x %u\n\n", width, height);
    std::fflush(out);
}

void TablePrinter::Header() {
    if (headerPrinted)
        return;
    std::fprintf(out, "%s\n", FormatTableHeader().c_str());
    headerPrinted = true;
}

void TablePrinter::ClearProgress() {
    if (progressShown)
        std::fprintf(stderr, "\r\033[K");
    progressShown = false;
}

void TablePrinter::Progress(unsigned done, unsigned total, const std::string& what) {
    if (!progressBar)
        return;
    constexpr unsigned kBarWidth = 30;
    unsigned filled = total == 0 ? kBarWidth : done * kBarWidth / total;
    std::string bar(filled, '#');
    bar.append(kBarWidth - filled, '.');
    std::fprintf(stderr, "\r\033[K[%s] %u/%u %s", bar.c_str(), done, total, what.c_str());
    std::fflush(stderr);
    progressShown = done < total;
    if (!progressShown)
        std::fprintf(stderr, "\r\033[K");
}

void TablePrinter::Row(const rova::bench::Row& row) {
    ClearProgress();
    Header();
    std::fprintf(out, "%s\n", FormatTableRow(row).c_str());
    std::fflush(out);
}

void TablePrinter::Legend() {
    std::fprintf(
        out,
        "\nfps: median (p10 = slow frames, p90 = fast ones); rec: app work and recording until every "
        "task is done;\nexec: command-list execution; pres: clears, present and the wait for a frame "
        "(Immediate submits here);\nns/draw: recording per draw with the per-cube math taken out "
        "(one thread, Burn CPU off);\nallocs: heap allocations per frame; lean, push, inst: the raw Vulkan "
        "ladder on one thread (a dynamic uniform offset per draw;\nthe world matrix in push constants; one "
        "instanced draw per frame), draws/s = fps x N x N; fps/ln, rec/ln: ROVA / lean;\nref: the mirror "
        "(raw Vulkan in the layer's own way, T secondaries where ROVA has T tasks); fps x, rec x: ROVA / "
        "mirror.\n");
}

void TablePrinter::Goals(const std::vector<GoalCheck>& checks) {
    if (checks.empty())
        return;
    std::fprintf(out, "\nGoals (ratios from this run):\n");
    for (const GoalCheck& check : checks) {
        const char* verdict = !check.judged ? "info" : check.Met() ? "met" : "NOT MET";
        std::fprintf(out, "  %-7s %-58s %-40s %.2f (limit %.2f)\n", verdict, check.goal.c_str(),
                     check.subject.c_str(), check.measured, check.limit);
    }
    std::fflush(out);
}

} // namespace rova::bench
