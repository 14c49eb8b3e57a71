// The score from the rows (the largest N with Burn CPU off; the best row of each mode, by median fps), the
// paired rows it plans from them, and the search: the bracket starts from the rows of the same settings
// where the sweep has them, else from a measurement at N = 256; it doubles N up from the largest held to
// 1024, takes N = 1 when nothing below held, then bisects.
#include "judge/Score.h"

#include "base/Text.h"
#include "platform/Interrupt.h"
#include "stats/Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rova::bench {
namespace {

using Json = nlohmann::ordered_json;

// Builds a score in stages: ScoreFromRows picks the best rows of each target and plans paired rows
// and searches without measuring, MeasureScore carries the plan out through the caller's
// callbacks, and ScoreText and ScoreJson present the result. The Score object carries all state
// between the stages, so the plan has to exist before it is measured. A search keeps its probes,
// those taken from the sweep and those measured later, and Bisect narrows the range between an N
// that held and one that did not. Whatever was not measured stays marked as such and is still
// presented.
Estimate Scaled(const Estimate& estimate, double factor) {
    return {estimate.value * factor, estimate.low * factor, estimate.high * factor};
}

// N is left out on purpose: it is what a search varies, so rows of different N can seed the same
// search.
bool SameSettings(const Combination& a, const Combination& b) {
    return a.target == b.target && a.mode == b.mode && a.threads == b.threads && a.method == b.method &&
           a.burn == b.burn;
}

// The row of the mode at N with the highest median fps; Burn CPU off.
const Row* BestRow(const SweepResult& result, Target target, unsigned n, Mode mode) {
    // Only a strictly higher fps replaces the best, so the earlier row wins a tie; null means the
    // mode has no row at this N.
    const Row* best = nullptr;
    for (const Row& row : result.rows) {
        const Combination& c = row.combination;
        if (c.target == target && c.n == n && c.mode == mode && !c.burn &&
            (best == nullptr || row.Rova().fps.value > best->Rova().fps.value))
            best = &row;
    }
    return best;
}

ModeFigure FigureOf(const Row* row) {
    ModeFigure figure;
    // A missing row gives a figure with measured unset, which the text skips and the JSON writes
    // as null.
    if (row == nullptr)
        return figure;
    figure.measured = true;
    figure.combination = row->combination;
    // The interval is scaled along with the median: 100 fps at 4096 draws a frame is 409,600 draws
    // per second, and its bounds grow by the same factor.
    figure.drawsPerSecond = Scaled(row->Rova().fps, row->combination.Draws());
    if (const SubjectResult* lean = row->Find(SubjectKind::Lean)) {
        figure.hasLean = true;
        figure.overLean = lean->fpsRatio;
    }
    return figure;
}

Probe ProbeOf(unsigned n, const SubjectResult& subject, RowStatus status, bool fromSweep) {
    return {n, subject.fps, subject.Frames(), status, fromSweep};
}

// The sweep's rows of the search's settings, one per N (lean: the first row of each N that has it).
void SeedFromRows(const SweepResult& result, OverheadSearch* search) {
    for (const Row& row : result.rows) {
        const Combination& c = row.combination;
        // An N that already has a probe is skipped, so the first fitting row decides. Rows above
        // the largest searched N would put the bracket outside the range Bisect works in.
        if (c.n > kLargestSearchedN || search->At(c.n) != nullptr)
            continue;
        // The lean renderer is matched by target and Burn CPU only: mode, T and method are
        // settings of ROVA's side, so a row with any of them can supply the probe.
        if (search->subject == SubjectKind::Lean) {
            const SubjectResult* lean = row.Find(SubjectKind::Lean);
            if (lean != nullptr && c.target == search->settings.target && !c.burn)
                search->probes.push_back(ProbeOf(c.n, *lean, row.status, true));
        } else if (SameSettings(c, search->settings)) {
            search->probes.push_back(ProbeOf(c.n, row.Rova(), row.status, true));
        }
    }
}

OverheadSearch SearchFor(SubjectKind subject, const Combination& settings) {
    OverheadSearch search;
    search.subject = subject;
    search.settings = settings;
    return search;
}

// The Deferred row at N (Burn CPU off) with the most threads, at the program's own method, UpdateSubresource,
// where the rows have it: the question is what threads buy, and the fastest row flips between T and methods
// from run to run where the device bounds the frame.
const Row* MostThreads(const SweepResult& result, Target target, unsigned n) {
    const Row* most = nullptr;
    for (const Row& row : result.rows) {
        const Combination& c = row.combination;
        if (c.target != target || c.n != n || c.mode != Mode::Deferred || c.burn)
            continue;
        // T comes before the method: a T = 8 Map/Unmap row beats a T = 4 UpdateSubresource row,
        // and only at equal T does UpdateSubresource replace what was found.
        if (most == nullptr || c.threads > most->combination.threads ||
            (c.threads == most->combination.threads && c.method == Method::UpdateSubresource))
            most = &row;
    }
    return most;
}

// Records the settings alone; the results stay unset until MeasurePaired fills them in.
PairedFigure Planned(const Combination& first, const Combination& second) {
    PairedFigure pair;
    pair.planned = true;
    pair.first = first;
    pair.second = second;
    return pair;
}

// Looks at any mode, so it says that the method was part of the sweep at this N, not that a
// particular mode was run with it.
bool HasMethod(const SweepResult& result, Target target, unsigned n, Method method) {
    return std::any_of(result.rows.begin(), result.rows.end(), [&](const Row& row) {
        const Combination& c = row.combination;
        return c.target == target && c.n == n && !c.burn && c.method == method;
    });
}

// The rule, fixed before anything is paired: Deferred at the largest T of the rows at N and the program's
// method (MostThreads) over Immediate at that method, on the target and on the null device; Map/Unmap over
// UpdateSubresource in Immediate mode, or at that Deferred T where no Immediate row was asked for.
void PlanPairs(const SweepResult& result, const Row* immediate, const Row* deferred, TargetScore* score) {
    if (immediate && deferred) {
        // Copied from the Deferred row, not taken from the best Immediate one, so that the two
        // sides share N and method and differ only in mode and T. The Immediate row serves here
        // just to show that the mode was asked for.
        Combination first = deferred->combination;
        first.mode = Mode::Immediate;
        first.threads = 0;
        score->speedUp = Planned(first, deferred->combination);
        // On the null device the pair above already is this one, so a second would measure the
        // same thing twice.
        if (first.target != Target::Null) {
            Combination nullFirst = first, nullSecond = deferred->combination;
            nullFirst.target = nullSecond.target = Target::Null;
            score->nullSpeedUp = Planned(nullFirst, nullSecond);
        }
    }
    // With both modes present the comparison of methods runs in Immediate; a sweep of Deferred
    // rows alone uses the Deferred row with the most threads.
    const Row* base = immediate ? immediate : deferred;
    if (base && HasMethod(result, score->target, score->n, Method::UpdateSubresource) &&
        HasMethod(result, score->target, score->n, Method::MapUnmap)) {
        // Both sides start from one row and only the method is overwritten, so whichever method
        // that row had, the order stays UpdateSubresource first, Map/Unmap second.
        Combination update = base->combination, map = base->combination;
        update.method = Method::UpdateSubresource;
        map.method = Method::MapUnmap;
        score->mapOverUpdate = Planned(update, map);
    }
}

TargetScore ScoreTarget(const SweepResult& result, Target target) {
    TargetScore score;
    score.target = target;
    bool lean = false;
    // N has to be final before the rows are picked below. Rows with Burn CPU on do not count, so a
    // target that has no others keeps its initial N and is dropped by ScoreFromRows.
    for (const Row& row : result.rows)
        if (row.combination.target == target && !row.combination.burn) {
            score.n = std::max(score.n, row.combination.n);
            // One lean result at any N of the target is enough to plan a lean search.
            lean = lean || row.Find(SubjectKind::Lean) != nullptr;
        }
    const Row* immediate = BestRow(result, target, score.n, Mode::Immediate);
    const Row* deferred = BestRow(result, target, score.n, Mode::Deferred);
    score.immediate = FigureOf(immediate);
    score.deferred = FigureOf(deferred);
    // The pairs take the Deferred row with the most threads, while the figure above takes the
    // fastest; the two can be different rows.
    PlanPairs(result, immediate, MostThreads(result, target, score.n), &score);
    for (const ModeFigure* figure : {&score.immediate, &score.deferred})
        if (figure->measured)
            score.searches.push_back(SearchFor(SubjectKind::Rova, figure->combination));
    // The lean search still needs a full set of settings to be measured with; the mode and method
    // given here are not shown in its label or its JSON.
    if (lean)
        score.searches.push_back(SearchFor(SubjectKind::Lean, {.target = target,
                                                               .n = score.n,
                                                               .mode = Mode::Immediate,
                                                               .threads = 0,
                                                               .method = Method::UpdateSubresource,
                                                               .burn = false}));
    // Seeding comes last, once each search has its settings, and spares Bisect the measurements
    // the sweep has already made.
    for (OverheadSearch& search : score.searches)
        SeedFromRows(result, &search);
    return score;
}

// The bracket the known probes give: the smallest N not held, and the largest held below it.
void Bracket(const OverheadSearch& search, unsigned* lo, unsigned* hi) {
    *lo = 0;
    *hi = 0;
    // The smallest failing N must be known before the second pass, which ignores what held above
    // it. With 64 held, 128 not held and 256 held, the bracket is 64 to 128.
    for (const Probe& p : search.probes)
        if (!p.Held() && (*hi == 0 || p.n < *hi))
            *hi = p.n;
    for (const Probe& p : search.probes)
        if (p.Held() && (*hi == 0 || p.n < *hi))
            *lo = std::max(*lo, p.n);
}

} // namespace

Estimate Probe::DrawsPerSecond() const {
    // The cast makes the product a double from the start. At N = 1024 a frame has 1,048,576 draws,
    // so 30 fps is about 31.5 million draws per second.
    return Scaled(fps, static_cast<double>(n) * n);
}

const Probe* OverheadSearch::At(unsigned n) const {
    // Searched from the back, so the latest probe of an N wins. The pointer leads into the vector
    // and does not outlive a push_back that reallocates it.
    for (auto p = probes.rbegin(); p != probes.rend(); ++p)
        if (p->n == n)
            return &*p;
    return nullptr;
}

// The peak need not be at the largest N held: 2000 fps at N = 64 is 8.19 million draws per second,
// more than the 6.55 million of 100 fps at N = 256. Null when no probe held.
const Probe* OverheadSearch::Peak() const {
    const Probe* peak = nullptr;
    for (const Probe& p : probes)
        if (p.Held() && (peak == nullptr || p.DrawsPerSecond().value > peak->DrawsPerSecond().value))
            peak = &p;
    return peak;
}

Score ScoreFromRows(const SweepResult& result) {
    Score score;
    // Kept in order of first appearance, so the score lists the targets as the sweep ran them.
    std::vector<Target> targets;
    for (const Row& row : result.rows)
        if (std::find(targets.begin(), targets.end(), row.combination.target) == targets.end())
            targets.push_back(row.combination.target);
    for (Target target : targets) {
        TargetScore one = ScoreTarget(result, target);
        // N is 0 when the target has no row with Burn CPU off, and then there is nothing to score.
        if (one.n > 0)
            score.targets.push_back(std::move(one));
    }
    return score;
}

// The search relies on fps falling as N grows: once an N is not held, larger ones are not tried.
// Each exit sets the outcome, and held and fell are set only where the outcome has them.
void Bisect(OverheadSearch* search, const MeasureProbe& measure) {
    unsigned lo = 0, hi = 0;
    Bracket(*search, &lo, &hi);
    // Measures N into the search; false when it stopped.
    auto take = [&](unsigned n) {
        std::optional<Probe> probe = measure(n);
        if (!probe) {
            // Probes taken so far stay in the search, but the outcome keeps SearchText from
            // drawing a result from them.
            search->outcome = SearchOutcome::Interrupted;
            return false;
        }
        // Each measurement moves exactly one end of the bracket: lo when N held, hi when it did
        // not. That keeps lo held and hi not held through all the steps below.
        search->probes.push_back(*probe);
        (probe->Held() ? lo : hi) = n;
        return true;
    };
    // Needed only when the sweep gave no probe at all. Afterwards one end is above 0, so the
    // doubling below never starts from 0.
    if (hi == 0 && lo == 0 && !take(kFirstSearchedN))
        return;
    // Up from the largest N held, doubling: a fast device is found in a few steps, a slow one never pays
    // for a frame of a million draws.
    while (hi == 0 && lo < kLargestSearchedN)
        if (!take(std::min(2 * lo, kLargestSearchedN)))
            return;
    // Nothing failed on the way up, so the last N measured or seeded is the largest one and it
    // held.
    if (hi == 0) {
        search->outcome = SearchOutcome::HeldAtLargest;
        search->held = kLargestSearchedN;
        return;
    }
    // A bisection needs a held lower end. With only failures known, N = 1 is tried at once, unless
    // it is itself the one that failed.
    if (lo == 0 && hi > 1 && !take(1))
        return;
    // Still no lower end means that N = 1 was measured and not held, so there is no threshold to
    // look for.
    if (lo == 0) {
        search->outcome = SearchOutcome::FellAtSmallest;
        search->fell = 1;
        return;
    }
    // The midpoint lies strictly between the ends, so the gap shrinks each time and the loop ends.
    // From 256 and 512 the first probe is 384, and eight probes bring the gap down to 1.
    while (hi - lo > 1)
        if (!take(lo + (hi - lo) / 2))
            return;
    // The ends are now neighbours: held is the last N that keeps the rate and fell is held + 1.
    search->outcome = SearchOutcome::Found;
    search->held = lo;
    search->fell = hi;
}

namespace {

// One paired row into `pair`; false when it stopped (Ctrl-C, or a failure with *error set).
bool MeasurePaired(PairedFigure* pair, const MeasurePair& measure, std::string* error) {
    Row row;
    if (!measure(pair->first, pair->second, &row, error))
        return false;
    // The callback has to return both subjects in the order they were passed, first and then
    // second; everything below depends on these positions.
    const SubjectResult &first = row.subjects[0], &second = row.subjects[1];
    pair->measured = true;
    // The second subject's ratio is the one relative to the first, so 1.5 means that the second
    // setting ran half as fast again.
    pair->ratio = second.fpsRatio;
    pair->firstFps = first.fps;
    pair->secondFps = second.fps;
    pair->firstCpuShare = first.cpuShare;
    pair->secondCpuShare = second.cpuShare;
    pair->firstDeviceShare = first.deviceShare;
    pair->secondDeviceShare = second.deviceShare;
    pair->status = row.status;
    return true;
}

// The kind of pair is not stored: differing methods mean the Map/Unmap comparison, equal ones the
// comparison of modes.
std::string PairWhat(const PairedFigure& pair) {
    return std::string("score: ") + TargetName(pair.first.target) + " " +
           (pair.first.method != pair.second.method ? "Map/Unmap over UpdateSubresource"
                                                    : "Deferred over Immediate") +
           " at N=" + std::to_string(pair.first.n);
}

} // namespace

bool MeasureScore(Score* score, const Measurements& measure, const SearchProgress& progress,
                  std::string* error) {
    // These are kept apart because an interruption is no failure: it stops the measuring, but the
    // score is still returned with what it has.
    bool failed = false, stopped = false;
    unsigned done = 0, total = 0;
    // Each planned flag adds 0 or 1, so the total counts pairs and whole searches, not the single
    // probes of a search.
    for (const TargetScore& target : score->targets)
        total += static_cast<unsigned>(target.searches.size()) + target.speedUp.planned +
                 target.nullSpeedUp.planned + target.mapOverUpdate.planned;
    auto pair = [&](PairedFigure* figure) {
        if (!figure->planned || stopped)
            return;
        if (progress)
            progress(done, total, PairWhat(*figure));
        if (!MeasurePaired(figure, measure.pair, error)) {
            // A callback that returns false with an empty error was interrupted. The error
            // therefore has to be empty on entry, or an interruption would pass for a failure.
            failed = !error->empty();
            stopped = true;
            return;
        }
        ++done;
    };
    // The loop goes on after an interruption: the remaining pairs return at once, and each
    // remaining search still runs through Bisect, which either finishes from its seeded probes or
    // marks itself interrupted.
    for (TargetScore& target : score->targets) {
        pair(&target.speedUp);
        pair(&target.mapOverUpdate);
        for (OverheadSearch& search : target.searches) {
            Bisect(&search, [&](unsigned n) -> std::optional<Probe> {
                if (stopped)
                    return std::nullopt;
                Combination combination = search.settings;
                // Only N changes from probe to probe; the rest of the settings stay those the
                // search was planned with.
                combination.n = n;
                if (progress)
                    progress(done, total,
                             std::string("score: ") + TargetName(combination.target) + " " +
                                 (search.subject == SubjectKind::Lean ? "lean" : ModeName(combination.mode)) +
                                 " at N=" + std::to_string(n));
                Row row;
                if (!measure.alone(combination, search.subject, &row, error)) {
                    failed = !error->empty();
                    stopped = true;
                    return std::nullopt;
                }
                // Measured alone, so the row's first subject is the one asked for.
                return ProbeOf(n, row.subjects.front(), row.status, false);
            });
            // Checked after each search, so a failure, even one from a pair above, ends the run
            // here instead of going on to the next search.
            if (failed)
                return false;
            ++done;
        }
    }
    // The null device pairs run after all targets are done, so an early stop leaves these
    // unmeasured first.
    for (TargetScore& target : score->targets)
        pair(&target.nullSpeedUp);
    if (failed)
        return false;
    if (progress)
        progress(total, total, "score done");
    // Also reached after an interruption; the outcomes and the measured flags tell what is
    // complete.
    return true;
}

// Only searches that never ran are changed, so one that already found its threshold keeps it.
void MarkInterrupted(Score* score) {
    for (TargetScore& target : score->targets)
        for (OverheadSearch& search : target.searches)
            if (search.outcome == SearchOutcome::NotRun)
                search.outcome = SearchOutcome::Interrupted;
}

// An empty list means the score is valid; ScoreText and ScoreJson both ask here, so they cannot
// disagree.
std::vector<std::string> NotValidBecause(const SweepResult& result) {
    std::vector<std::string> reasons;
    if (result.partial)
        reasons.push_back("partial run");
    const std::vector<std::string>& line = result.run.commandLine;
    if (std::find(line.begin(), line.end(), "--quick") != line.end())
        reasons.push_back("--quick");
    // The detailed reasons are preferred, and the verdict stands in when there are none.
    if (!result.noise.verdict.empty())
        reasons.push_back("noisy: " +
                          (result.noise.reasons.empty() ? result.noise.verdict : result.noise.reasons));
    if (result.machine.UnderWine())
        reasons.push_back("run under Wine");
    return reasons;
}

std::string WhatAUserGets(const TargetScore& t) {
    if (!t.speedUp.measured)
        return "";
    if (t.target == Target::Null)
        return "The null device draws nothing: this is what threads buy the CPU work alone, the most a "
               "device "
               "that keeps up with the CPU would let a user see.";
    // The Immediate side decides: what bounds the frame before threads are added is what limits
    // the gain they can bring.
    const Bound bound = BoundOf(t.speedUp.firstCpuShare, t.speedUp.firstDeviceShare);
    const std::string end = "A user of this device gets the first figure, end to end: ";
    switch (bound) {
    case Bound::Device:
        return end +
               "its frames wait for the device, and more threads do not make the device faster; the null "
               "device's figure is what they buy where the device keeps up (a faster GPU).";
    case Bound::Cpu:
        return end +
               "its frames are CPU-bound, so what the threads save of the CPU work they save of the frame, "
               "until the device becomes the bound.";
    case Bound::Mixed:
        break;
    }
    return end +
           "part of each frame is CPU work and part the wait for the device, and threads shorten only the "
           "first, so it lies between 1 and the null device's figure.";
}

namespace {

// Three significant digits, trailing zeros kept: 0.100, 1.09, 12.3.
std::string Millions(double value) {
    const double millions = value / 1e6;
    // The power of ten sets the decimals: 8,192,000 gives magnitude 0 and two decimals, 8.19;
    // 1,234,000,000 gives magnitude 3, clamped to none, 1234. Zero has no logarithm and takes
    // magnitude 0.
    const int magnitude = millions > 0 ? static_cast<int>(std::floor(std::log10(millions))) : 0;
    return FormatFixed(millions, std::clamp(2 - magnitude, 0, 6));
}

std::string Bounds(const Estimate& e, int decimals) {
    return "[" + FormatFixed(e.low, decimals) + ", " + FormatFixed(e.high, decimals) + "]";
}

// Each number picks its own decimals, so an interval may read [9.99, 10.1].
std::string RateText(const Estimate& drawsPerSecond) {
    return Millions(drawsPerSecond.value) + " M draws/s [" + Millions(drawsPerSecond.low) + ", " +
           Millions(drawsPerSecond.high) + "]";
}

std::string FpsText(const Estimate& fps) {
    return FormatFixed(fps.value, 1) + " fps " + Bounds(fps, 1);
}

std::string ModeLabel(const Combination& c) {
    return ModeName(c.mode) + (c.mode == Mode::Deferred ? " T=" + std::to_string(c.threads) : std::string());
}

std::string Label(SubjectKind subject, const Combination& c) {
    if (subject == SubjectKind::Lean)
        return "raw Vulkan, same frames";
    return ModeLabel(c) + ", " + MethodName(c.method);
}

constexpr int kLabelWidth = 32;

std::string Line(const std::string& label, const std::string& text) {
    // A label longer than the column is not cut at 32 but pushes the text to the right; the buffer
    // cuts it only beyond 60 characters.
    char head[64];
    std::snprintf(head, sizeof head, "  %-*s ", kLabelWidth, label.c_str());
    return head + text + "\n";
}

// The 3 are the two leading spaces and the one after the label in Line, so continued text starts
// in the same column.
std::string Continued(const std::string& text) {
    return std::string(kLabelWidth + 3, ' ') + text + "\n";
}

std::string FigureLine(const ModeFigure& figure) {
    std::string text = RateText(figure.drawsPerSecond);
    if (figure.hasLean)
        text +=
            "   over raw Vulkan " + FormatFixed(figure.overLean.value, 2) + " " + Bounds(figure.overLean, 2);
    return Line(Label(SubjectKind::Rova, figure.combination), text);
}

std::string BoundText(double cpuShare, double deviceShare) {
    // A negative share means it was not measured, and no bound can be named from it.
    return cpuShare < 0 ? "-" : BoundName(BoundOf(cpuShare, deviceShare));
}

std::string PairText(const PairedFigure& pair) {
    if (!pair.measured)
        return std::string("not measured: stopped by ") + InterruptedByName();
    // The same test as in PairWhat, here to name the two sides in the order first, second.
    const bool methods = pair.first.method != pair.second.method;
    return FormatFixed(pair.ratio.value, 2) + " x " + Bounds(pair.ratio, 2) + "   " +
           (methods ? "UpdateSubresource " : "Immediate ") +
           BoundText(pair.firstCpuShare, pair.firstDeviceShare) + ", " +
           (methods ? "Map/Unmap " : "Deferred ") + BoundText(pair.secondCpuShare, pair.secondDeviceShare);
}

std::string SpeedUpText(const TargetScore& t) {
    const Combination& d = t.speedUp.second;
    std::string text = "What threads buy: Deferred T=" + std::to_string(d.threads) + " over Immediate, " +
                       MethodName(d.method) +
                       ", in one row of paired turns\n  (T: the most the rows have; the " +
                       "method: the program's own; both chosen before the pair is measured)\n";
    const bool device = t.target != Target::Null;
    text +=
        Line(device ? "on this device, end to end" : "on the null device (CPU work)", PairText(t.speedUp));
    // Planned only where the target is not the null device itself, so a null device score shows a
    // single line.
    if (t.nullSpeedUp.planned)
        text += Line("CPU work alone (null device)", PairText(t.nullSpeedUp));
    if (const std::string sentence = WhatAUserGets(t); !sentence.empty())
        text += "  " + WrapLine(sentence, 118, "  ");
    return text;
}

std::string SearchText(const OverheadSearch& search) {
    const std::string label = Label(search.subject, search.settings);
    // Any of these three can be null; each is used only under an outcome that guarantees it.
    const Probe* peak = search.Peak();
    const Probe* held = search.At(search.held);
    const Probe* fell = search.At(search.fell);
    // Comes before any use of the probes: an interrupted search may have some, but no threshold.
    if (search.outcome == SearchOutcome::Interrupted || search.outcome == SearchOutcome::NotRun)
        return Line(label, search.outcome == SearchOutcome::Interrupted
                               ? std::string("not measured: stopped by ") + InterruptedByName()
                               : std::string("not measured"));
    if (search.outcome == SearchOutcome::FellAtSmallest)
        return Line(label, "none: below 30 fps even at N = 1 (" + FpsText(fell->fps) + ")");
    // The remaining outcomes both have at least one N that held, so a peak exists.
    std::string text =
        Line(label, "peak " + RateText(peak->DrawsPerSecond()) + " at N = " + std::to_string(peak->n) + " (" +
                        FpsText(peak->fps) + ")");
    if (search.outcome == SearchOutcome::HeldAtLargest)
        return text + Continued("30 fps holds even at N = " + std::to_string(kLargestSearchedN) +
                                ", the largest: " + FpsText(held->fps) + ", " +
                                Millions(held->DrawsPerSecond().value) + " M draws/s");
    return text + Continued("30 fps up to N = " + std::to_string(held->n) + " (" + FpsText(held->fps) +
                            "); not at " + std::to_string(fell->n) + " (" + FpsText(fell->fps) + ")");
}

std::string DeviceText(const SweepResult& result) {
    if (!result.hasRovaDevice)
        return "the null device";
    const DeviceDescription& d = result.rovaDevice;
    if (result.machine.UnderWine())
        return "Wine's Direct3D 11 (\"" + d.name + "\" is the adapter name Wine gives, not the GPU's)";
    return (d.index >= 0 ? "device " + std::to_string(d.index) + ", " : std::string()) + d.name + ", " +
           d.type;
}

// NotRun leaves the switch for the return below, so every path gives a text; the JSON uses these
// as the values of "outcome".
const char* OutcomeName(SearchOutcome outcome) {
    switch (outcome) {
    case SearchOutcome::Found:
        return "found";
    case SearchOutcome::HeldAtLargest:
        return "held at the largest N";
    case SearchOutcome::FellAtSmallest:
        return "not held at the smallest N";
    case SearchOutcome::Interrupted:
        return "interrupted";
    case SearchOutcome::NotRun:
        break;
    }
    return "not run";
}

Json EstimateJson(const Estimate& e) {
    return Json{{"median", RoundSignificant(e.value, 6)},
                {"low", RoundSignificant(e.low, 6)},
                {"high", RoundSignificant(e.high, 6)}};
}

Json SettingsJson(SubjectKind subject, const Combination& c) {
    // Where a setting does not apply, null is written instead of a placeholder: Immediate has no
    // T, and lean has neither mode nor method.
    return Json{{"subject", SubjectName(subject)},
                {"mode", subject == SubjectKind::Lean ? Json(nullptr) : Json(ModeName(c.mode))},
                {"threads", c.mode == Mode::Deferred ? Json(c.threads) : Json(nullptr)},
                {"method", subject == SubjectKind::Lean ? Json(nullptr) : Json(MethodName(c.method))}};
}

Json FigureJson(const ModeFigure& f) {
    if (!f.measured)
        return nullptr;
    Json json = SettingsJson(SubjectKind::Rova, f.combination);
    json["draws_per_second"] = EstimateJson(f.drawsPerSecond);
    json["rova_over_lean"] = f.hasLean ? EstimateJson(f.overLean) : Json(nullptr);
    return json;
}

// The settings are written even when the pair was not measured, so the JSON shows what was
// planned; only the figures become null.
Json SideJson(const Combination& c, const Estimate& fps, double cpuShare, double deviceShare, bool measured) {
    Json json = SettingsJson(SubjectKind::Rova, c);
    json["fps"] = measured ? EstimateJson(fps) : Json(nullptr);
    json["cpu_share"] = measured && cpuShare >= 0 ? Json(RoundSignificant(cpuShare, 6)) : Json(nullptr);
    json["device_share"] =
        measured && deviceShare >= 0 ? Json(RoundSignificant(deviceShare, 6)) : Json(nullptr);
    json["bound"] =
        measured && cpuShare >= 0 ? Json(BoundName(BoundOf(cpuShare, deviceShare))) : Json(nullptr);
    return json;
}

// second over first from one row of paired turns; null where the rows did not have what it needs.
Json PairJson(const PairedFigure& p) {
    if (!p.planned)
        return nullptr;
    return Json{
        {"target", TargetName(p.first.target)},
        {"n", p.first.n},
        {"measured", p.measured},
        {"ratio", p.measured ? EstimateJson(p.ratio) : Json(nullptr)},
        {"status", p.measured ? Json(StatusName(p.status)) : Json(nullptr)},
        {"first", SideJson(p.first, p.firstFps, p.firstCpuShare, p.firstDeviceShare, p.measured)},
        {"second", SideJson(p.second, p.secondFps, p.secondCpuShare, p.secondDeviceShare, p.measured)}};
}

// Takes a pointer so that the result of At or Peak can be passed straight on, with null for no
// such probe.
Json ProbeJson(const Probe* p) {
    if (p == nullptr)
        return nullptr;
    return Json{{"n", p->n},
                {"fps", EstimateJson(p->fps)},
                {"draws_per_second", EstimateJson(p->DrawsPerSecond())},
                {"held", p->Held()},
                {"frames", p->frames},
                {"status", StatusName(p->status)},
                {"from_sweep", p->fromSweep}};
}

Json SearchJson(const OverheadSearch& s) {
    Json json = SettingsJson(s.subject, s.settings);
    json["outcome"] = OutcomeName(s.outcome);
    // Looked up by N, not taken from the outcome: when no threshold was found, no probe matches
    // and the field is null.
    const Probe* held = s.At(s.held);
    const Probe* peak = s.Peak();
    json["held_n"] = held ? Json(held->n) : Json(nullptr);
    // The peak: the most draws per second among the N that held; the threshold only where one was found.
    json["peak"] = ProbeJson(peak);
    json["draws_per_second"] = peak ? EstimateJson(peak->DrawsPerSecond()) : Json(nullptr);
    json["held"] = ProbeJson(held);
    json["not_held"] = ProbeJson(s.At(s.fell));
    Json probes = Json::array();
    // In the order they were added: the sweep's rows first, then the measurements in the order the
    // search made them.
    for (const Probe& p : s.probes)
        probes.push_back(ProbeJson(&p));
    json["probes"] = probes;
    return json;
}

} // namespace

std::string ScoreText(const Score& score, const SweepResult& result) {
    std::string text;
    const std::vector<std::string> reasons = NotValidBecause(result);
    // An invalid score is still printed in full; the reasons only take the place of the heading,
    // and the next line is then indented under them.
    if (!reasons.empty()) {
        std::string line = "Score: not a valid score: ";
        for (std::size_t i = 0; i < reasons.size(); ++i)
            line += (i == 0 ? "" : "; ") + reasons[i];
        text += WrapLine(line, 120, "       ");
    }
    text += WrapLine(std::string(reasons.empty() ? "Score: " : "       ") + "ROVA " + result.run.version +
                         " on " + DeviceText(result) + "; " + result.machine.cpu + ", " +
                         std::to_string(result.machine.cores) + " hardware threads",
                     120, "       ");
    if (score.targets.empty())
        return text + "  none: no row has Burn CPU off\n";
    for (const TargetScore& t : score.targets) {
        text += "\n" + std::string(TargetName(t.target)) + ", N = " + std::to_string(t.n) + " (" +
                std::to_string(t.n * t.n) +
                " draws a frame), Burn CPU off; medians with their 95 % intervals\n";
        // A mode without a row at the largest N is simply left out of the text, while the JSON
        // keeps its key with null.
        for (const ModeFigure* figure : {&t.immediate, &t.deferred})
            if (figure->measured)
                text += FigureLine(*figure);
        if (t.speedUp.planned)
            text += SpeedUpText(t);
        // The first side gives the mode and T for both, since the pair differs in the method
        // alone.
        if (t.mapOverUpdate.planned)
            text += "Map/Unmap over UpdateSubresource, " + ModeLabel(t.mapOverUpdate.first) +
                    ", in one row of paired turns\n" + Line("on this target", PairText(t.mapOverUpdate));
        if (t.searches.empty())
            continue;
        text += "API overhead: draws/s where 30 fps holds (the fps interval at or above 30), N from 1 to " +
                std::to_string(kLargestSearchedN) + "\n";
        for (const OverheadSearch& search : t.searches)
            text += SearchText(search);
    }
    return text;
}

Json ScoreJson(const Score& score, const SweepResult& result) {
    Json targets = Json::array();
    for (const TargetScore& t : score.targets) {
        Json searches = Json::array();
        for (const OverheadSearch& search : t.searches)
            searches.push_back(SearchJson(search));
        // Empty when the pair of modes was not measured, and written as null below.
        const std::string sentence = WhatAUserGets(t);
        targets.push_back(Json{{"target", TargetName(t.target)},
                               {"n", t.n},
                               {"burn_cpu", false},
                               {"immediate", FigureJson(t.immediate)},
                               {"deferred", FigureJson(t.deferred)},
                               {"deferred_speed_up", PairJson(t.speedUp)},
                               {"null_device_speed_up", PairJson(t.nullSpeedUp)},
                               {"map_unmap_over_update_subresource", PairJson(t.mapOverUpdate)},
                               {"user_gets", sentence.empty() ? Json(nullptr) : Json(sentence)},
                               {"api_overhead", searches}});
    }
    const std::vector<std::string> reasons = NotValidBecause(result);
    // Derived from the list of reasons, so the flag and the explanation always match.
    return Json{{"valid", reasons.empty()},
                {"not_valid_because", reasons},
                {"held_fps", kHeldFps},
                {"largest_n", kLargestSearchedN},
                {"targets", targets}};
}

} // namespace rova::bench
