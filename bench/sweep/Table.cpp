// Fixed-width columns; a dash where a figure does not apply (no reference, not single-threaded).
#include "Table.h"

#include <unistd.h>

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

std::string Pad(const std::string& text, int width) {
    char cell[128];
    std::snprintf(cell, sizeof cell, "%*s", width, text.c_str());
    return cell;
}

std::string PadLeft(const std::string& text, int width) {
    char cell[128];
    std::snprintf(cell, sizeof cell, "%-*s", width, text.c_str());
    return cell;
}

} // namespace

std::string FormatTableHeader() {
    return PadLeft("target", 9) + Pad("N", 4) + " " + PadLeft("mode", 9) + Pad("T", 3) + " " +
           PadLeft("method", 17) + PadLeft("burn", 5) + Pad("fps", 8) + Pad("p10", 8) + Pad("p90", 8) +
           Pad("Mdraw/s", 8) + Pad("rec ms", 8) + Pad("exec ms", 8) + Pad("pres ms", 8) + Pad("ns/draw", 8) +
           Pad("allocs", 7) + " |" + Pad("ref fps", 8) + Pad("ref rec", 8) + Pad("ref ns", 7) +
           Pad("fps x", 7) + Pad("rec x", 7);
}

std::string FormatTableRow(const rova::bench::Row& row) {
    const Combination& c = row.combination;
    const Summary& r = row.rova;
    const Summary& f = row.reference;
    bool single = row.rovaRecordNsPerDraw >= 0;
    bool reference = row.hasReference;
    return PadLeft(TargetName(c.target), 9) + Pad(std::to_string(c.n), 4) + " " +
           PadLeft(ModeName(c.mode), 9) + Pad(c.mode == Mode::Deferred ? std::to_string(c.threads) : "-", 3) +
           " " + PadLeft(MethodName(c.method), 17) + PadLeft(c.burn ? "on" : "off", 5) +
           Pad(Format("%.1f", r.fpsMedian), 8) + Pad(Format("%.1f", r.fpsP10), 8) +
           Pad(Format("%.1f", r.fpsP90), 8) + Pad(Format("%.2f", r.drawsPerSecond / 1e6), 8) +
           Pad(Format("%.2f", r.recordMs), 8) + Pad(Format("%.2f", r.executeMs), 8) +
           Pad(Format("%.2f", r.presentMs), 8) + Pad(OrDash(single, "%.0f", row.rovaRecordNsPerDraw), 8) +
           Pad(Format("%.1f", row.allocationsPerFrame), 7) + " |" +
           Pad(OrDash(reference, "%.1f", f.fpsMedian), 8) + Pad(OrDash(reference, "%.2f", f.recordMs), 8) +
           Pad(OrDash(reference && single, "%.0f", row.referenceRecordNsPerDraw), 7) +
           Pad(OrDash(reference, "%.2f", row.FpsRatio()), 7) +
           Pad(OrDash(reference, "%.2f", row.RecordRatio()), 7);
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
        out, "\nfps: median (p10 = slow frames, p90 = fast ones); rec: app work and recording until every "
             "task is done;\nexec: command-list execution; pres: clears, present and the wait for a frame "
             "(Immediate submits here);\nns/draw: recording per draw with the per-cube math taken out "
             "(single-threaded rows only);\nallocs: heap allocations per frame; ref: raw Vulkan on the same "
             "device; fps x and rec x: ROVA / reference.\n");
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
