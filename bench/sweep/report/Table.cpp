// Fixed-width columns; a dash where a figure does not apply (no reference, not single-threaded).
#include "report/Table.h"

#include "base/Text.h"
#include "measure/KernelTime.h"

#include <chrono>
#include <cmath>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace rova::bench {
namespace {

// "%.Nf" in the C locale.
std::string Format(const char* format, double value) {
    // Reads the one digit after the point, so "%.2f" gives 2. The format must have exactly this
    // form: no width and a single digit.
    return FormatFixed(value, format[2] - '0');
}

// `value` is evaluated by the caller even when a dash is printed, so callers need an object to
// read from in that case too.
std::string OrDash(bool present, const char* format, double value) {
    return present ? Format(format, value) : "-";
}

// The interval's half-width in percent of the value: "2.1".
std::string HalfWidth(bool present, const Estimate& estimate) {
    // A value of zero or less gives a dash, as a width relative to it would mean nothing.
    return present && estimate.value > 0 ? FormatFixed(estimate.RelativeHalfWidth() * 100, 1) : "-";
}

// "CPU", "device" or "mixed": what bounds ROVA's frames, under the column "bound".
std::string BoundMark(const SubjectResult& rova) {
    // A negative share marks a row without frames to judge by.
    if (rova.cpuShare < 0)
        return "-";
    const Bound bound = BoundOf(rova.cpuShare, rova.deviceShare);
    return bound == Bound::Cpu ? "CPU" : bound == Bound::Device ? "device" : "mixed";
}

const char* StatusMark(RowStatus status) {
    return status == RowStatus::Capped ? "cap" : status == RowStatus::Fixed ? "fix" : "";
}

// One column's text, padded with blanks to `width`. The width is a minimum: longer text is not cut
// to it but pushes the rest of the line to the right.
struct Cell {
    std::string text;
    int width;
    bool left;
};

std::string Join(const std::vector<Cell>& cells) {
    std::string line;
    for (const Cell& cell : cells) {
        // Room for 127 characters, far more than the widest column. snprintf cuts what is longer
        // instead of writing past the end.
        char text[128];
        std::snprintf(text, sizeof text, cell.left ? "%-*s" : "%*s", cell.width, cell.text.c_str());
        if (!line.empty())
            line += " ";
        line += text;
    }
    return line;
}

// The row's settings, the first columns of both tables.
std::vector<Cell> SettingsCells(const Combination& c) {
    // The widths must match the first six columns of NarrowHeader and WideHeader, which spell them
    // out again. T is a dash for Immediate, where no thread count applies.
    return {{TargetName(c.target), 9, true},
            {std::to_string(c.n), 3, false},
            {ModeName(c.mode), 9, true},
            {c.mode == Mode::Deferred ? std::to_string(c.threads) : "-", 2, false},
            {MethodName(c.method), 17, true},
            {c.burn ? "on" : "off", 4, true}};
}

// Takes the first list by value and appends to that copy, so the caller's settings cells are left
// as they were.
std::string Join(std::vector<Cell> cells, const std::vector<Cell>& more) {
    cells.insert(cells.end(), more.begin(), more.end());
    return Join(cells);
}

// `text` after `label`, broken at blanks into lines of at most 120 columns, indented as the label.
std::string Wrapped(const std::string& label, const std::string& text) {
    constexpr std::size_t kColumns = 120;
    std::string out, line = label;
    std::stringstream words(text);
    for (std::string word; words >> word;) {
        // The first word goes on the line whatever its length, so a word wider than the limit gets
        // a line of its own and does not leave an empty one before it. Runs of blanks in the text
        // become one blank.
        if (line.size() > label.size() && line.size() + 1 + word.size() > kColumns) {
            out += line + "\n";
            // Later lines start with as many blanks as the label has bytes, which puts their text
            // under the first line's.
            line = std::string(label.size(), ' ');
        }
        line += (line.size() > label.size() ? " " : "") + word;
    }
    return out + line + "\n";
}

// A rate in at most 5 characters: 999.9, 99999, 1280k (the null device runs a million frames a second).
std::string Rate(double value) {
    // Has the signature that Bounds takes as its `format`, as Ratio does.
    return FormatRate(value);
}

// A ratio in at most 5 characters: 0.97, 12.4, 1237. The decimals follow the value as rounded: 9.996 is
// 10.0, not 10.00.
std::string Ratio(double value) {
    // The limits lie half a last digit below 10 and 100: 99.96 would round to 100.0 with one
    // decimal and is written as 100.
    return FormatFixed(value, value < 9.995 ? 2 : value < 99.95 ? 1 : 0);
}

// The text is 2 x width + 4 characters: 14 for rates of width 5 and 12 for ratios of width 4, the
// widths of these cells in NarrowRow. The strings from `format` live until snprintf has returned,
// so their c_str() is valid in the call.
std::string Bounds(const Estimate& estimate, int width, std::string (*format)(double)) {
    char text[64];
    std::snprintf(text, sizeof text, "[%*s, %*s]", width, format(estimate.low).c_str(), width,
                  format(estimate.high).c_str());
    return text;
}

std::string NarrowHeader() {
    // Must stay in step with NarrowRow, cell for cell. The second "95 % interval" has 13
    // characters in a cell of 12, so "bound" gets 5 here against 6 in the rows; both make 18, and
    // "row" lines up again.
    return Join({{"target", 9, true},
                 {"N", 3, false},
                 {"mode", 9, true},
                 {"T", 2, false},
                 {"method", 17, true},
                 {"burn", 4, true},
                 {"fps", 6, false},
                 {"95 % interval", 14, true},
                 {"Mdraw/s", 7, false},
                 {"rec ms", 6, false},
                 {"ROVA/lean", 9, false},
                 {"95 % interval", 12, true}, // one column wider than its figures: the next is one narrower
                 {"bound", 5, true},
                 {"row", 3, true}});
}

std::string NarrowRow(const rova::bench::Row& row) {
    const Combination& c = row.combination;
    const SubjectResult& r = row.Rova();
    const SubjectResult* lean = row.Find(SubjectKind::Lean);
    // Without a lean result the ratio is a dash and its interval an empty text, still padded to 12
    // so that the columns behind it keep their place.
    return Join(SettingsCells(c), {{Rate(r.fps.value), 6, false},
                                   {Bounds(r.fps, 5, Rate), 14, true},
                                   {FormatFixed(r.fps.value * c.Draws() / 1e6, 2), 7, false},
                                   {FormatFixed(r.recordMs.value, 2), 6, false},
                                   {lean ? Ratio(lean->fpsRatio.value) : "-", 9, false},
                                   {lean ? Bounds(lean->fpsRatio, 4, Ratio) : "", 12, true},
                                   {BoundMark(r), 6, true},
                                   {StatusMark(row.status), 3, true}});
}

// The kernel's share, ROVA's and lean's: system time and page faults per frame, those on the queue threads.
std::string KernelHeader() {
    return Join({{"|", 1, true},
                 {"sys ms", 6, false},
                 {"flt k", 6, false},
                 {"q flt", 6, false},
                 {"|", 1, true},
                 {"ln sys", 6, false},
                 {"flt k", 6, false},
                 {"q flt", 6, false}});
}

std::string KernelCells(const rova::bench::Row& row) {
    std::vector<Cell> cells;
    // ROVA first, then lean, as in KernelHeader. A row without lean gives a null pointer here, and
    // its cells become dashes.
    for (const SubjectResult* s : {&row.Rova(), row.Find(SubjectKind::Lean)}) {
        const bool measured = s != nullptr && s->kernel.measured;
        // An empty load to read from when nothing was measured, because the arguments of OrDash
        // are computed in either case.
        const KernelLoad none;
        const KernelLoad& k = measured ? s->kernel : none;
        cells.push_back({"|", 1, true});
        cells.push_back({OrDash(measured, "%.1f", k.Total().systemMs), 6, false});
        // In thousands: 2500 faults per frame show as 2.5.
        cells.push_back({OrDash(measured, "%.1f", k.Total().faults / 1e3), 6, false});
        cells.push_back({OrDash(measured, "%.1f", k.Group(ThreadGroup::Queue).faults / 1e3), 6, false});
    }
    return Join(cells);
}

// The raw subjects' columns of the wide table, in order: fps, recording and device ms always; then, where
// given, recording ns per draw and ROVA over the subject (fps, its interval, recording) from paired turns.
struct WideSubject {
    SubjectKind kind;
    const char* fps;         // the fps column's label, which names the subject
    bool bar;                // a bar before it starts a group
    bool ns;                 // recording ns per draw
    const char* fpsRatio;    // nullptr: no ratio columns
    bool ratioWidth;         // the fps ratio's +-%
    const char* recordRatio; // with fpsRatio
};
// Instanced has no bar and so stands in one group with Push. The order here is the order of the
// columns.
constexpr WideSubject kWideSubjects[] = {
    {SubjectKind::Lean, "lean fps", true, true, "fps/ln", true, "rec/ln"},
    {SubjectKind::Push, "push fps", true, false, nullptr, false, nullptr},
    {SubjectKind::Instanced, "inst fps", false, false, nullptr, false, nullptr},
    {SubjectKind::Mirror, "mirr fps", true, true, "fps x", false, "rec x"},
};

// The tests and their order must be those of AddWideSubjectCells, with the same widths, or the
// headings drift away from the figures.
void AddWideSubjectHeader(const WideSubject& w, std::vector<Cell>* cells) {
    if (w.bar)
        cells->push_back({"|", 1, true});
    cells->insert(cells->end(), {{w.fps, 9, false}, {"rec", 6, false}, {"dev", 6, false}});
    if (w.ns)
        cells->push_back({"ns", 5, false});
    if (w.fpsRatio)
        cells->push_back({w.fpsRatio, 6, false});
    if (w.ratioWidth)
        cells->push_back({"+-%", 5, false});
    if (w.recordRatio)
        cells->push_back({w.recordRatio, 6, false});
}

void AddWideSubjectCells(const WideSubject& w, const SubjectResult* found, std::vector<Cell>* cells) {
    // A subject that the row lacks is read from this default object and written as dashes, so the
    // line keeps all its columns.
    const SubjectResult none;
    const SubjectResult& s = found ? *found : none;
    const bool has = found != nullptr;
    if (w.bar)
        cells->push_back({"|", 1, true});
    cells->insert(cells->end(), {{OrDash(has, "%.1f", s.fps.value), 9, false},
                                 {OrDash(has, "%.2f", s.recordMs.value), 6, false},
                                 {OrDash(has && s.deviceMs.Measured(), "%.2f", s.deviceMs.value), 6, false}});
    // Recording per draw below zero means that it was not measured for this subject, which is a
    // dash even though the subject itself is there.
    if (w.ns)
        cells->push_back({OrDash(has && s.recordNsPerDraw >= 0, "%.0f", s.recordNsPerDraw), 5, false});
    if (w.fpsRatio)
        cells->push_back({OrDash(has, "%.2f", s.fpsRatio.value), 6, false});
    if (w.ratioWidth)
        cells->push_back({HalfWidth(has, s.fpsRatio), 5, false});
    if (w.recordRatio)
        cells->push_back({OrDash(has, "%.2f", s.recordRatio.value), 6, false});
}

std::string WideHeader() {
    // Eighteen cells that WideRow repeats with the same widths: six for the settings, then ROVA's
    // own figures. The first "+-%" belongs to fps, the second to the device time.
    std::vector<Cell> cells{{"target", 9, true},   {"N", 3, false},       {"mode", 9, true},
                            {"T", 2, false},       {"method", 17, true},  {"burn", 4, true},
                            {"fps", 9, false},     {"+-%", 5, false},     {"p10", 9, false},
                            {"p90", 9, false},     {"Mdraw/s", 7, false}, {"rec ms", 7, false},
                            {"exec ms", 7, false}, {"pres ms", 7, false}, {"dev ms", 7, false},
                            {"+-%", 5, false},     {"ns/draw", 7, false}, {"allocs", 6, false}};
    for (const WideSubject& w : kWideSubjects)
        AddWideSubjectHeader(w, &cells);
    cells.insert(cells.end(), {{"bound", 6, true}, {"row", 3, true}});
    // The kernel's columns come last, joined on with the same single blank that Join puts between
    // cells.
    return Join(cells) + " " + KernelHeader();
}

std::string WideRow(const rova::bench::Row& row) {
    const SubjectResult& r = row.Rova();
    std::vector<Cell> cells = SettingsCells(row.combination);
    // Rates have one decimal here at any size, in 9 columns, where the narrow table shortens them
    // through Rate. Device time, ns per draw and allocations may be missing, the last two marked
    // by a negative value.
    cells.insert(cells.end(),
                 {{Format("%.1f", r.fps.value), 9, false},
                  {HalfWidth(true, r.fps), 5, false},
                  {Format("%.1f", r.fpsP10), 9, false},
                  {Format("%.1f", r.fpsP90), 9, false},
                  {Format("%.2f", r.drawsPerSecond / 1e6), 7, false},
                  {Format("%.2f", r.recordMs.value), 7, false},
                  {Format("%.2f", r.executeMs.value), 7, false},
                  {Format("%.2f", r.presentMs.value), 7, false},
                  {OrDash(r.deviceMs.Measured(), "%.2f", r.deviceMs.value), 7, false},
                  {HalfWidth(r.deviceMs.Measured(), r.deviceMs), 5, false},
                  {OrDash(r.recordNsPerDraw >= 0, "%.0f", r.recordNsPerDraw), 7, false},
                  {OrDash(row.allocationsPerFrame >= 0, "%.1f", row.allocationsPerFrame), 6, false}});
    for (const WideSubject& w : kWideSubjects)
        AddWideSubjectCells(w, row.Find(w.kind), &cells);
    cells.insert(cells.end(), {{BoundMark(r), 6, true}, {StatusMark(row.status), 3, true}});
    return Join(cells) + " " + KernelCells(row);
}

} // namespace

// The decimals follow the value as rounded, as Ratio's: 999.96 is 1000, not 1000.0.
std::string FormatRate(double fps) {
    // The limits lie where rounding would add a digit: 99999.4 is still 99999, while 99999.5
    // becomes 100k.
    return fps < 999.95    ? FormatFixed(fps, 1)
           : fps < 99999.5 ? FormatFixed(fps, 0)
                           : FormatFixed(fps / 1e3, 0) + "k";
}

std::string FormatTableHeader(bool wide) {
    return wide ? WideHeader() : NarrowHeader();
}

std::string FormatTableRow(const rova::bench::Row& row, bool wide) {
    return wide ? WideRow(row) : NarrowRow(row);
}

std::string FormatGoals(const std::vector<GoalCheck>& checks) {
    std::string text =
        "\nGoals: the project's own checks of its layer against the raw Vulkan ladder, ratios from "
        "this run.\nA check not met is a shortfall of the layer on this machine, not a fault of "
        "the machine.\n";
    for (const GoalCheck& check : checks) {
        // The order matters: a check without a limit is only information, and Met() counts only
        // for a check that has a limit and was judged.
        const char* verdict = !check.HasLimit() ? "info"
                              : !check.judged   ? "not judged"
                              : check.Met()     ? "met"
                                                : "not met";
        std::string figure = FormatFixed(check.measured, 2);
        if (check.HasLimit())
            figure += " (limit " + FormatFixed(check.limit, 2) + ")";
        char line[512];
        std::snprintf(line, sizeof line, "  %-10s %-52s %-36s %s\n", verdict, check.goal.c_str(),
                      check.subject.c_str(), figure.c_str());
        text += line;
        // The reason why a check was not judged, on a line of its own below it.
        if (check.HasLimit() && !check.notJudged.empty())
            text += "             (" + check.notJudged + ")\n";
    }
    return text;
}

// The printer writes to `out` but does not close it; the stream has to stay open for as long as
// the printer is used.
TablePrinter::TablePrinter(std::FILE* out, const TableStyle& style) : out(out), style(style) {
    // The bar is drawn with control codes on stderr, so it is turned off when stderr is not a
    // terminal and a log file stays free of them. `this->` is needed, as the parameter hides the
    // member of the same name.
    this->style.progressBar = style.progressBar && isatty(STDERR_FILENO);
}

namespace {

// Whether a frame's threads could have waited for idle cores to wake (run.cpuIdle: held, allowed, not held).
std::string IdleLine(const std::string& cpuIdle) {
    // Shared by the two cases in which cores may halt: idling was allowed by the option, or the
    // request did not hold.
    const std::string waits = "a frame's threads may wait for idle cores to wake";
    if (cpuIdle == "held")
        return "idle CPUs kept polling while this runs (a request to the kernel): no frame waits for a "
               "halted core";
    if (cpuIdle == "allowed")
        return "idle CPUs may halt (--allow-idle): " + waits;
    if (cpuIdle.empty())
        return "not recorded";
    // Text other than the two known words is put into the sentence as it stands, as the
    // explanation.
    return "idle CPUs may halt, " + cpuIdle + ": " + waits;
}

std::string DriverLine(const DeviceDescription& d) {
    // Left out as a whole when the driver has no name, so that no stray comma remains.
    std::string driver = d.driverName.empty() ? "" : "driver " + d.driverName + " " + d.driverInfo + ", ";
    if (d.apiVersion == 0) // a Direct3D adapter on Windows
        return driver + "LUID " + d.luid;
    return driver + "Vulkan " + ApiVersionText(d.apiVersion) + ", UUID " + d.uuid;
}

std::string DeviceName(const DeviceDescription& d) {
    // A negative index means that the device has no number, and the text then starts with its
    // name.
    return (d.index >= 0 ? "device " + std::to_string(d.index) + ", " : std::string()) + d.name + ", " +
           d.type;
}

// "15 hardware threads (15 cores, no SMT), 13 usable by this process".
std::string CpuCountsText(const MachineDescription& m) {
    // Counts of zero are taken as unknown and left out, so the shortest form is the number of
    // hardware threads alone.
    std::string text = std::to_string(m.cores) + " hardware threads";
    if (m.physicalCores > 0)
        text += " (" + std::to_string(m.physicalCores) + " cores, " +
                (m.threadsPerCore > 1 ? "SMT: " + std::to_string(m.threadsPerCore) + " threads a core"
                                      : "no SMT") +
                ")";
    if (m.usableCpus > 0)
        text += ", " + std::to_string(m.usableCpus) + " usable by this process";
    return text;
}

bool SameDevice(const DeviceDescription& a, const DeviceDescription& b) {
    // The three must agree together: two devices of one model share a name, and the index alone
    // says nothing about which device it counts.
    return a.uuid == b.uuid && a.index == b.index && a.name == b.name;
}

} // namespace

void TablePrinter::Started(const SweepResult& result, const std::vector<std::string>& refusedGpus) {
    // A bar still on the terminal would share its line with the first line of the heading.
    ClearProgress();
    const MachineDescription& m = result.machine;
    // The strings built in the arguments live until fprintf has returned, so c_str() needs no
    // variable to hold them.
    std::fprintf(
        out, "ROVA:    %s, %s build, %s\n",
        (result.run.version + (result.run.revision.empty() ? "" : " (" + result.run.revision + ")")).c_str(),
        result.run.buildType.c_str(), result.run.dateUtc.c_str());
    // 1 << 30 bytes are one GiB: 17179869184 bytes print as 16.0 GiB.
    std::fputs(Wrapped("CPU:     ", m.cpu + ", " + CpuCountsText(m) + ", " +
                                        FormatFixed(static_cast<double>(m.memoryBytes) / (1 << 30), 1) +
                                        " GiB")
                   .c_str(),
               out);
    // A negative load means that it was not read, and the line then ends after the system's name.
    std::fprintf(out, "System:  %s%s\n", m.os.c_str(),
                 m.loadAtStart >= 0 ? (", load " + FormatFixed(m.loadAtStart, 2)).c_str() : "");
    std::fputs(Wrapped("Idle:    ", IdleLine(result.run.cpuIdle)).c_str(), out);
    if (result.hasRovaDevice) {
        const DeviceDescription& d = result.rovaDevice;
        const bool direct3d = d.apiVersion == 0; // Windows: the system's Direct3D 11 adapter
        // The first case that fits wins. Direct3D comes before the rest; then a choice that was
        // asked for goes before the layer's own; only then does a device of type "CPU" get its
        // explanation, which depends on whether GPUs were refused.
        const std::string choice = direct3d && m.UnderWine()
                                       ? "Wine's Direct3D 11; the adapter name is Wine's"
                                   : direct3d                    ? "the system's Direct3D 11 adapter"
                                   : !style.deviceChoice.empty() ? "chosen by " + style.deviceChoice
                                   : d.type != "CPU"             ? "the layer's choice"
                                   : refusedGpus.empty() ? "the layer's choice, as it has no GPU to use"
                                                         : "the layer's choice, as it cannot use the GPU";
        std::fputs((Wrapped(direct3d ? "D3D11:   " : "Vulkan:  ", DeviceName(d) + "; " + choice) +
                    Wrapped("         ", DriverLine(d)))
                       .c_str(),
                   out);
        for (const std::string& refused : refusedGpus)
            std::fputs(Wrapped("Refused: ", refused).c_str(), out);
    } else {
        std::fprintf(out, "Device:  ROVA on the null device, which draws nothing (the CPU cost alone)\n");
    }
    // From the closest relation to the loosest: ROVA's own device and queue, the same device
    // opened separately, another device with its name and driver. Without a reference device there
    // is no line.
    if (result.referencesShareRovaDevice)
        std::fprintf(out, "Raw:     the references on ROVA's own Vulkan device and queue\n");
    else if (result.hasReferenceDevice && result.hasRovaDevice &&
             SameDevice(result.rovaDevice, result.referenceDevice))
        std::fprintf(out, "Raw:     the references on the same device\n");
    else if (result.hasReferenceDevice)
        std::fputs((Wrapped("Raw:     ", "the references on " + DeviceName(result.referenceDevice)) +
                    Wrapped("         ", DriverLine(result.referenceDevice)))
                       .c_str(),
                   out);
    // The precision is a fraction and is printed in percent: 0.02 gives "+-2.0 %". The empty line
    // after it sets the table apart.
    std::fprintf(out, "Target:  %u x %u; each row until its intervals are within +-%s %% or %s s\n\n",
                 result.width, result.height, FormatFixed(result.run.precision * 100, 1).c_str(),
                 FormatFixed(result.run.maxSeconds, 1).c_str());
    // Flushed so that the heading is there before the first row, which takes a while to measure,
    // even when `out` is a pipe or a file.
    std::fflush(out);
}

// On stdout with the figures it qualifies; stderr stays for what went wrong.
void TablePrinter::Noisy(const std::string& line) {
    ClearProgress();
    std::fputs(Wrapped("Noise:   ", line).c_str(), out);
    std::fflush(out);
}

void TablePrinter::Header() {
    // Row calls this before each line, so the header appears with the first row and a second call
    // does nothing.
    if (headerPrinted)
        return;
    std::fprintf(out, "%s\n", FormatTableHeader(style.wide).c_str());
    headerPrinted = true;
}

void TablePrinter::ClearProgress() {
    // Back to the start of the line, then erase to its end. Methods that print rows or messages
    // call this first, because on a terminal stdout and stderr share the line that the bar is on.
    if (progressShown)
        std::fprintf(stderr, "\r\033[K");
    progressShown = false;
}

void TablePrinter::Progress(unsigned done, unsigned total, const std::string& what) {
    if (!style.progressBar)
        return;
    constexpr unsigned kBarWidth = 30;
    // Whole characters, rounded down: 7 of 20 give 10 of 30. A total of zero counts as finished
    // and avoids the division. `done` must not exceed `total`, or the unsigned remainder two lines
    // below would wrap around.
    unsigned filled = total == 0 ? kBarWidth : done * kBarWidth / total;
    std::string bar(filled, '#');
    bar.append(kBarWidth - filled, '.');
    const auto now = std::chrono::steady_clock::now();
    // The clock for the time left restarts with the bar. A second bar with the same total is
    // recognised only by its call with done = 0.
    if (done == 0 || total != progressTotal) { // a new bar (the sweep's, then the score's search)
        progressStart = now;
        progressTotal = total;
    }
    // Each call erases and rewrites the same line, without a line break, so the next one can
    // replace it.
    std::fprintf(stderr, "\r\033[K[%s] %u/%u%s %s", bar.c_str(), done, total,
                 TimeLeft(std::chrono::duration<double>(now - progressStart).count(), done, total).c_str(),
                 what.c_str());
    std::fflush(stderr);
    // The last step removes the bar, so the output after it starts on an empty line.
    progressShown = done < total;
    if (!progressShown)
        std::fprintf(stderr, "\r\033[K");
}

std::string TimeLeft(double elapsedSeconds, unsigned done, unsigned total) {
    // Before the first step there is no pace to go by, and after the last nothing is left. This
    // also keeps the division and the unsigned difference below within range.
    if (done == 0 || done >= total)
        return "";
    // The mean pace so far, applied to the steps that remain: 2 of 10 done in 30 s leave 15 x 8 =
    // 120 s, "about 2 min 0 s left".
    const double left = elapsedSeconds / done * (total - done);
    // Rounded before it is split into minutes and seconds, so 59.6 s becomes "1 min 0 s" and not
    // "60 s".
    const long seconds = std::lround(left);
    return seconds >= 60 ? ", about " + std::to_string(seconds / 60) + " min " +
                               std::to_string(seconds % 60) + " s left"
                         : ", about " + std::to_string(seconds) + " s left";
}

void TablePrinter::Row(const rova::bench::Row& row) {
    // Remembered for Legend, which explains such a ratio below the table. One row above 1.1 is
    // enough, and later rows do not take it back.
    if (const SubjectResult* lean = row.Find(SubjectKind::Lean);
        lean != nullptr && lean->fpsRatio.value > 1.1)
        aboveRawVulkan = true;
    ClearProgress();
    // After the bar is cleared and before the row, so the header cannot land behind either.
    Header();
    std::fprintf(out, "%s\n", FormatTableRow(row, style.wide).c_str());
    // An empty note means that there is nothing to remark on for this row, and no line is printed.
    if (const std::string note = KernelNote(row); !note.empty())
        std::fputs(Wrapped("  note:  ", note).c_str(), out);
    // Each row is flushed as soon as it is measured, so a long run can be followed and keeps its
    // rows if it is stopped.
    std::fflush(out);
}

void TablePrinter::Legend() {
    // One line where ROVA ran faster than raw Vulkan, which a reader otherwise takes for a fault of the
    // reference.
    const char* faster =
        aboveRawVulkan
            ? "ROVA/lean above 1.1: ROVA hands the driver command memory of its own, which saves the "
              "allocations the plain\nVulkan program pays (at N = 16 ROVA's frame takes about 15 % "
              "fewer instructions).\n"
            : "";
    // The narrow table explains its own columns and returns; the wide one has a longer text below.
    // Legend belongs after the last row, since Row decides whether `faster` is empty.
    if (!style.wide) {
        // fputs and not fprintf: the text holds bare percent signs, which fprintf would read as
        // conversions.
        std::fputs(
            "\n"
            "fps: frames over their measured time, with its 95 % interval; ROVA and raw Vulkan take turns "
            "of about 0.1 s\n"
            "of frames each, so that the machine's changes touch both alike. Mdraw/s: N x N x fps, in "
            "millions. rec ms: app\n"
            "work and recording per frame (median). ROVA/lean: ROVA's fps over that of lean, a plain Vulkan "
            "program\n"
            "drawing the same frames on the same device (raw Vulkan, same frames), with its interval. row: "
            "cap = stopped\n"
            "at its time cap (--max-seconds) before its intervals were within --precision; fix = measured "
            "the frames\n"
            "--frames asked for; blank = within --precision. --wide adds the phases and the other raw "
            "Vulkan programs.\n"
            "bound: what bounds ROVA's frames, CPU, device or mixed, from the shares of a frame its CPU work "
            "and its\ndevice time take.\n",
            out);
        std::fputs(faster, out);
        return;
    }
    std::fputs(
        "\n"
        "fps: frames over their measured time; ROVA and each raw Vulkan program take turns of about 0.1 s "
        "of frames;\n"
        "+-%: half the 95 % interval (bootstrap over turns); p10 = slow turns, p90 = fast ones; rec: app "
        "work and\n"
        "recording until every task is done; exec: command-list execution; pres: clears, present and the "
        "wait for a\n"
        "frame (Immediate submits here); ns/draw: recording per draw with the per-cube math taken out (one "
        "thread,\n"
        "Burn CPU off); allocs: heap allocations per frame (all medians but fps). dev ms: the device's "
        "time per frame\n"
        "from two timestamp queries around it, with +-% (- on the null device, whose timestamps are the "
        "CPU's clock);\n"
        "dev: a raw program's, from Vulkan timestamps around its command buffer.\n"
        "Raw Vulkan drawing the same frames on one thread: lean (a dynamic uniform offset per draw), push "
        "(the world\n"
        "matrix in push constants), inst (one instanced draw per frame); mirr: the lean program recording "
        "on T threads\n"
        "where ROVA has T tasks. fps/ln, rec/ln, fps x, rec x: ROVA over lean or mirr, from paired turns.\n"
        "row: cap = stopped at its time cap (--max-seconds) before its intervals were within --precision; "
        "fix =\n"
        "measured the frames --frames asked for; blank = within --precision.\n"
        "bound: what bounds ROVA's frames, CPU, device or mixed, from the shares of a frame its CPU work "
        "(rec +\n"
        "exec) and, where it has one, its device time take. sys ms, flt k: the process's kernel time and "
        "thousands\n"
        "of page faults per frame in ROVA's turns (ln: lean's); q flt: those on the driver's queue threads. "
        "A note\n"
        "under a row says when one subject's kernel time is several times another's.\n",
        out);
    std::fputs(faster, out);
}

void TablePrinter::Goals(const std::vector<GoalCheck>& checks) {
    // Without checks not even the heading is printed.
    if (checks.empty())
        return;
    std::fputs(FormatGoals(checks).c_str(), out);
    std::fflush(out);
}

} // namespace rova::bench
