// A row's fps is judged once: as ROVA's over lean's of the same turn where both rows measured lean, so
// that what the machine did between the two runs (load, clocks) cancels and what is left is ROVA's own
// change; else as ROVA's own. The phases are ROVA's own medians, shown beside it. The turns, not the
// frames, are the independent draws: frames of one turn share the machine's moment. Every judgement of
// the comparison enters one Benjamini-Hochberg correction, so that the false marks stay few however many
// rows there are; and a mark also needs the change to lie beyond both runs' own intervals and the 3 %
// floor, as turns of one run share more than the test assumes.
#include "compare/Compare.h"

#include "base/Text.h"
#include "compare/CompareInput.h"
#include "report/Table.h"
#include "stats/Statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace rova::bench {
namespace {

constexpr unsigned kFigures = 4; // fps, then the phases
const Figure kFigureKinds[kFigures] = {Figure::FrameTime, Figure::Record, Figure::Execute, Figure::Present};
const char* const kFigureNames[kFigures] = {"fps", "rec", "exec", "pres"};
// The phases are shown, not judged: lean's hold waits of their own that change from run to run, so they
// are no basis, and ROVA's alone follow the machine (identical runs on a loaded VM: rec marked in 7-12 of
// 50 rows).
const bool kJudged[kFigures] = {true, false, false, false};
constexpr double kFalseDiscoveryRate = 0.05;
// Smaller changes are not marked however sure: a row's own precision is +-2.5 % by default.
constexpr double kSmallestChange = 0.03;
constexpr unsigned kResamples = 1000;

// Every frame 1: a subject's turn totals over these are its frames, so that one paired ratio gives fps.
std::vector<FrameSample> Ones(std::size_t count) {
    return std::vector<FrameSample>(count, FrameSample{1, {1, 1, 1}});
}

// A phase's samples of ROVA in milliseconds, and their median as the sweep's table shows it.
std::vector<double> Phase(const std::vector<FrameSample>& samples, Figure figure) {
    std::vector<double> values;
    for (const FrameSample& s : samples)
        values.push_back(FigureOf(s, figure) * 1e3);
    return values;
}

double Median(const std::vector<FrameSample>& samples, Figure figure) {
    return Percentile(Phase(samples, figure), 50);
}

struct Judgement {
    Estimate ownA, ownB; // each run's figure with its own interval
    Estimate ratio;      // B / A with its interval
    double p = 1;
    bool judged = false; // both runs have the figure: it enters the correction
    bool marked = false;
    bool worse = false; // fps down, a time up
};

// fps: ROVA's over lean's where both rows measured lean (lean's time over ROVA's, turn by turn), else
// ROVA's frames over their time.
Judgement JudgeFps(const CompareRow& a, const CompareRow& b, bool againstLean, std::uint64_t seed) {
    const std::vector<FrameSample> topA = againstLean ? a.lean : Ones(a.rova.size());
    const std::vector<FrameSample> topB = againstLean ? b.lean : Ones(b.rova.size());
    Judgement j;
    j.ownA = PairedRatio(topA, a.rova, Figure::FrameTime, a.turnFrames, kResamples);
    j.ownB = PairedRatio(topB, b.rova, Figure::FrameTime, b.turnFrames, kResamples);
    j.ratio = RatioOfPairedRatios(topA, a.rova, a.turnFrames, topB, b.rova, b.turnFrames, Figure::FrameTime,
                                  kResamples, seed);
    if (!j.ratio.Measured())
        return j;
    j.judged = true;
    j.p = MannWhitneyP(TurnRatios(topA, a.rova, Figure::FrameTime, a.turnFrames),
                       TurnRatios(topB, b.rova, Figure::FrameTime, b.turnFrames));
    j.worse = j.ratio.value < 1;
    return j;
}

// A phase: ROVA's own median, as the table shows it (lean's phases hold waits of their own that change
// from run to run, so they are no basis), over whole turns.
Judgement JudgePhase(const CompareRow& a, const CompareRow& b, Figure figure, std::uint64_t seed) {
    const std::vector<double> phaseA = Phase(a.rova, figure), phaseB = Phase(b.rova, figure);
    Judgement j;
    j.ownA = BlockBootstrapMedian(phaseA, a.turnFrames, kResamples, seed);
    j.ownB = BlockBootstrapMedian(phaseB, b.turnFrames, kResamples, seed + 1);
    j.ratio = BootstrapMedianRatio(phaseA, phaseB, kResamples, seed + 2, a.turnFrames, b.turnFrames);
    // Below the table's 0.01 ms in both runs there is no change to show.
    if (!j.ratio.Measured() || std::max(j.ownA.value, j.ownB.value) < 0.01)
        return j;
    j.judged = true;
    j.p = MannWhitneyP(BlockMedians(phaseA, a.turnFrames), BlockMedians(phaseB, b.turnFrames));
    j.worse = j.ratio.value > 1;
    return j;
}

// After the correction: the other conditions of a mark.
bool Beyond(const Judgement& j) {
    const bool outsideA = j.ownB.value < j.ownA.low || j.ownB.value > j.ownA.high;
    const bool outsideB = j.ownA.value < j.ownB.low || j.ownA.value > j.ownB.high;
    const bool excludesOne = j.ratio.low > 1 || j.ratio.high < 1;
    return outsideA && outsideB && excludesOne && std::fabs(j.ratio.value - 1) >= kSmallestChange;
}

struct RowComparison {
    RowKey key;
    const CompareRow* a = nullptr;
    const CompareRow* b = nullptr;
    bool againstLean = false;
    Estimate rawFps;                         // ROVA's fps, B over A, never judged where lean is
    std::array<Judgement, kFigures> figures; // judged on againstLean's basis
    bool allocationsChanged = false;
};

std::string Padded(const std::string& text, int width) {
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))), ' ') +
           text;
}

std::string RatioText(const Estimate& ratio, bool interval) {
    if (!ratio.Measured())
        return "-";
    std::string text = FormatFixed(ratio.value, 2);
    if (interval)
        text += " [" + FormatFixed(ratio.low, 2) + "," + FormatFixed(ratio.high, 2) + "]";
    return text;
}

std::string Mark(const Judgement& j) {
    return j.marked ? "*" : " ";
}

std::string Header() {
    char text[400];
    std::snprintf(
        text, sizeof text,
        "%-9s %3s %-9s %2s %-17s %-4s | %8s %8s %7s | %11s %11s %16s  | %8s %8s %8s  | %9s %9s %8s  | "
        "%9s %9s %8s  | allocs A, B",
        "target", "N", "mode", "T", "method", "burn", "fps A", "fps B", "fps B/A", "ROVA/lean A",
        "ROVA/lean B", "ROVA/lean B/A", "rec ms A", "rec ms B", "rec B/A", "exec ms A", "exec ms B",
        "exec B/A", "pres ms A", "pres ms B", "pres B/A");
    return text;
}

std::string Line(const RowComparison& r) {
    const CompareRow& a = *r.a;
    const CompareRow& b = *r.b;
    const Estimate fpsA = FrameRate(a.rova, a.turnFrames), fpsB = FrameRate(b.rova, b.turnFrames);
    std::string line = KeyText(r.key) + " | " + Padded(FormatRate(fpsA.value), 8) + " " +
                       Padded(FormatRate(fpsB.value), 8) + " " + Padded(RatioText(r.rawFps, false), 7);
    const Judgement& fps = r.figures[0];
    if (r.againstLean)
        line += " | " + Padded(FormatFixed(fps.ownA.value, 2), 11) + " " +
                Padded(FormatFixed(fps.ownB.value, 2), 11) + " " + Padded(RatioText(fps.ratio, true), 16) +
                Mark(fps);
    else
        line += Mark(fps) + "| " + Padded("-", 11) + " " + Padded("-", 11) + " " + Padded("-", 16) + " ";
    const int widths[kFigures] = {0, 8, 9, 9};
    for (unsigned f = 1; f < kFigures; ++f) {
        const Judgement& j = r.figures[f];
        line += " | " + Padded(FormatFixed(Median(a.rova, kFigureKinds[f]), 2), widths[f]) + " " +
                Padded(FormatFixed(Median(b.rova, kFigureKinds[f]), 2), widths[f]) + " " +
                Padded(RatioText(j.ratio, false), 8) + Mark(j);
    }
    if (a.allocations >= 0 && b.allocations >= 0)
        line += " | " + FormatFixed(a.allocations, 1) + " " + FormatFixed(b.allocations, 1) +
                (r.allocationsChanged ? "*" : "");
    else
        line += " |      -      -";
    return line;
}

RowComparison CompareOne(const RowKey& key, const CompareRow& a, const CompareRow& b, std::size_t index) {
    RowComparison r;
    r.key = key;
    r.a = &a;
    r.b = &b;
    r.againstLean = !a.lean.empty() && !b.lean.empty();
    const std::uint64_t seed = index * 16 + 1;
    r.rawFps = JudgeFps(a, b, false, seed).ratio;
    r.figures[0] = JudgeFps(a, b, r.againstLean, seed + 1);
    for (unsigned f = 1; f < kFigures; ++f) {
        r.figures[f] = JudgePhase(a, b, kFigureKinds[f], seed + 3 * f + 2);
        r.figures[f].judged = r.figures[f].judged && kJudged[f];
    }
    r.allocationsChanged =
        a.allocations >= 0 && b.allocations >= 0 && std::fabs(b.allocations - a.allocations) >= 0.5;
    return r;
}

// The correction over every judgement, then the marks; how many judgements were made.
unsigned MarkChanges(std::vector<RowComparison>* rows) {
    std::vector<double> p;
    std::vector<Judgement*> judged;
    for (RowComparison& r : *rows)
        for (Judgement& j : r.figures)
            if (j.judged) {
                p.push_back(j.p);
                judged.push_back(&j);
            }
    const std::vector<bool> found = BenjaminiHochberg(p, kFalseDiscoveryRate);
    for (std::size_t i = 0; i < judged.size(); ++i)
        judged[i]->marked = found[i] && Beyond(*judged[i]);
    return static_cast<unsigned>(judged.size());
}

std::size_t CountOnlyIn(const CompareRun& run, const CompareRun& other) {
    return static_cast<std::size_t>(std::count_if(run.order.begin(), run.order.end(),
                                                  [&](const RowKey& key) { return !other.rows.count(key); }));
}

std::string GeometricMeans(const std::vector<RowComparison>& rows) {
    std::vector<double> raw, onBasis[kFigures];
    for (const RowComparison& r : rows) {
        if (r.rawFps.Measured())
            raw.push_back(r.rawFps.value);
        for (unsigned f = 0; f < kFigures; ++f)
            if (r.figures[f].ratio.Measured())
                onBasis[f].push_back(r.figures[f].ratio.value);
    }
    auto mean = [](const std::vector<double>& v) {
        return v.empty() ? std::string("-") : FormatFixed(GeometricMean(v), 3);
    };
    std::string text = "Geometric mean of B/A over the " + std::to_string(rows.size()) +
                       " shared rows: fps B/A " + mean(raw) + ", ROVA/lean B/A (or fps alone) " +
                       mean(onBasis[0]);
    for (unsigned f = 1; f < kFigures; ++f)
        text += std::string(", ") + kFigureNames[f] + " " + mean(onBasis[f]);
    return text + "\n";
}

std::string Legend(unsigned judgements, const CompareOptions& options, unsigned worseRows) {
    const std::string rate = FormatFixed(kFalseDiscoveryRate * 100, 0);
    std::string text =
        std::to_string(judgements) +
        " judgements (rows x figures judged: fps), corrected together (Benjamini-Hochberg at " + rate +
        " %): with no real change, at most a " + rate + " % chance of any mark; of the marks, at most " +
        rate +
        " % expected false.\n"
        "fps A, fps B: each run's own fps as its table shows it (frames over the turns' time); fps B/A "
        "their\n"
        "ratio, raw: the machine's change between the runs is in it. ROVA/lean: ROVA's fps over the lean "
        "raw\n"
        "Vulkan renderer's (raw Vulkan, same frames, same turns) in each run; ROVA/lean B/A theirs with its "
        "95 %\n"
        "interval: the machine's drift cancelled. rec, exec, pres ms: ROVA's medians of the frames, B/A "
        "theirs,\n"
        "shown and not judged: they follow the machine.\n"
        "*: a change significant after the correction (Mann-Whitney U over the two runs' turns), outside "
        "both\n"
        "runs' own 95 % intervals and 3 % or more; fps is judged as ROVA/lean B/A where both rows measured "
        "lean,\n"
        "else as fps B/A. allocs: a change of 0.5 or more.\n";
    if (options.failAbove >= 0)
        text +=
            "--fail-above=" + FormatFixed(options.failAbove, 1) +
            " uses ROVA/lean B/A where both rows measured lean, fps B/A elsewhere: " +
            (worseRows == 0 ? std::string("no marked figure is worse by more, exit 0.\n")
                            : std::to_string(worseRows) + " rows have a marked figure worse by more, exit " +
                                  std::to_string(kWorseExitCode) + ".\n");
    return text;
}

bool ReadFile(const std::string& path, std::string* text, std::string* error) {
    std::error_code failure;
    const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(path), failure);
    if (failure) {
        *error = "cannot read " + path + ": " + failure.message();
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        *error = "cannot read " + path + ": not a regular file (--compare reads the JSON a sweep wrote)";
        return false;
    }
    std::ifstream file(PathFromUtf8(path), std::ios::binary);
    std::stringstream stream;
    stream << file.rdbuf();
    if (!file) {
        *error = "cannot read " + path;
        return false;
    }
    *text = stream.str();
    return true;
}

} // namespace

bool CompareRunTexts(const std::string& jsonA, const std::string& jsonB, const std::string& nameA,
                     const std::string& nameB, const CompareOptions& options, CompareOutcome* outcome,
                     std::string* error) {
    CompareRun a, b;
    a.name = nameA;
    b.name = nameB;
    if (!ReadCompareRun(jsonA, &a, error) || !ReadCompareRun(jsonB, &b, error))
        return false;
    *outcome = {};
    std::vector<RowComparison> rows;
    for (const RowKey& key : a.order)
        if (auto other = b.rows.find(key); other != b.rows.end())
            rows.push_back(CompareOne(key, a.rows.at(key), other->second, rows.size()));
    if (rows.empty()) {
        *error = nameA + " and " + nameB + " have no row in common";
        return false;
    }
    outcome->judgements = MarkChanges(&rows);
    std::string body;
    unsigned worseRows = 0;
    for (const RowComparison& r : rows) {
        body += Line(r) + "\n";
        bool marked = r.allocationsChanged, worse = false;
        for (const Judgement& j : r.figures) {
            marked = marked || j.marked;
            worse = worse || (j.marked && j.worse && options.failAbove >= 0 &&
                              std::fabs(j.ratio.value - 1) * 100 > options.failAbove);
        }
        outcome->changedRows += marked;
        worseRows += worse;
    }
    outcome->sharedRows = static_cast<unsigned>(rows.size());
    outcome->worseBeyondLimit = worseRows > 0;
    std::string notes;
    if (a.machine != b.machine || a.device != b.device)
        notes += "A and B ran on different machines or devices, so B/A measures them as well as the code.\n";
    if (a.cpuIdle != b.cpuIdle)
        notes += "A and B differ in idle CPUs (A: " + (a.cpuIdle.empty() ? "not recorded" : a.cpuIdle) +
                 "; B: " + (b.cpuIdle.empty() ? "not recorded" : b.cpuIdle) +
                 "), so B/A holds that too: where they may halt, a frame may wait for a core to wake.\n";
    for (const CompareRun* run : {&a, &b})
        if (run->partial)
            notes += (run == &a ? "A" : "B") +
                     std::string(" is partial: its run was stopped (Ctrl-C or a signal) after ") +
                     std::to_string(run->order.size()) + " rows.\n";
    outcome->text = "A: " + nameA + " (" + a.machine + "; " + a.device + ")\nB: " + nameB + " (" + b.machine +
                    "; " + b.device + ")\n" + notes + "\n" + Header() + "\n" + body + "\n" +
                    std::to_string(outcome->sharedRows) + " rows in both, " +
                    std::to_string(outcome->changedRows) + " marked as changed (*); " +
                    std::to_string(CountOnlyIn(a, b)) + " only in A, " + std::to_string(CountOnlyIn(b, a)) +
                    " only in B.\n" + GeometricMeans(rows) + Legend(outcome->judgements, options, worseRows);
    return true;
}

bool CompareRunFiles(const std::string& pathA, const std::string& pathB, const CompareOptions& options,
                     CompareOutcome* outcome, std::string* error) {
    std::string a, b;
    return ReadFile(pathA, &a, error) && ReadFile(pathB, &b, error) &&
           CompareRunTexts(a, b, pathA, pathB, options, outcome, error);
}

} // namespace rova::bench
