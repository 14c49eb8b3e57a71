// The score from the rows (the largest N with Burn CPU off; the best row of each mode, by median fps), and
// the bisection: the bracket starts from the rows of the same settings where the sweep has them, else from
// measurements at N = 256 and N = 1.
#include "Score.h"

#include "Interrupt.h"
#include "Statistics.h"
#include "Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rova::bench {
namespace {

using Json = nlohmann::ordered_json;

constexpr unsigned kBootstrapResamples = 1000;
constexpr std::uint64_t kBootstrapSeed = 20;

Estimate Scaled(const Estimate& estimate, double factor) {
    return {estimate.value * factor, estimate.low * factor, estimate.high * factor};
}

bool SameSettings(const Combination& a, const Combination& b) {
    return a.target == b.target && a.mode == b.mode && a.threads == b.threads && a.method == b.method &&
           a.burn == b.burn;
}

// The row of the mode at N with the highest median fps; Burn CPU off.
const Row* BestRow(const SweepResult& result, Target target, unsigned n, Mode mode) {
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
    if (row == nullptr)
        return figure;
    figure.measured = true;
    figure.combination = row->combination;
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
        if (c.n > kLargestSearchedN || search->At(c.n) != nullptr)
            continue;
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

TargetScore ScoreTarget(const SweepResult& result, Target target) {
    TargetScore score;
    score.target = target;
    bool lean = false;
    for (const Row& row : result.rows)
        if (row.combination.target == target && !row.combination.burn) {
            score.n = std::max(score.n, row.combination.n);
            lean = lean || row.Find(SubjectKind::Lean) != nullptr;
        }
    const Row* immediate = BestRow(result, target, score.n, Mode::Immediate);
    const Row* deferred = BestRow(result, target, score.n, Mode::Deferred);
    score.immediate = FigureOf(immediate);
    score.deferred = FigureOf(deferred);
    if (immediate && deferred) {
        score.speedUp = BootstrapMedianRatio(TurnRates(immediate->Rova().samples, immediate->turnFrames),
                                             TurnRates(deferred->Rova().samples, deferred->turnFrames),
                                             kBootstrapResamples, kBootstrapSeed);
        score.hasSpeedUp = score.speedUp.Measured();
    }
    for (const ModeFigure* figure : {&score.immediate, &score.deferred})
        if (figure->measured)
            score.searches.push_back(SearchFor(SubjectKind::Rova, figure->combination));
    if (lean)
        score.searches.push_back(SearchFor(
            SubjectKind::Lean, {target, score.n, Mode::Immediate, 0, Method::UpdateSubresource, false}));
    for (OverheadSearch& search : score.searches)
        SeedFromRows(result, &search);
    return score;
}

// The bracket the known probes give: the smallest N not held, and the largest held below it.
void Bracket(const OverheadSearch& search, unsigned* lo, unsigned* hi) {
    *lo = 0;
    *hi = 0;
    for (const Probe& p : search.probes)
        if (!p.Held() && (*hi == 0 || p.n < *hi))
            *hi = p.n;
    for (const Probe& p : search.probes)
        if (p.Held() && (*hi == 0 || p.n < *hi))
            *lo = std::max(*lo, p.n);
}

} // namespace

Estimate Probe::DrawsPerSecond() const {
    return Scaled(fps, static_cast<double>(n) * n);
}

const Probe* OverheadSearch::At(unsigned n) const {
    for (auto p = probes.rbegin(); p != probes.rend(); ++p)
        if (p->n == n)
            return &*p;
    return nullptr;
}

Score ScoreFromRows(const SweepResult& result) {
    Score score;
    std::vector<Target> targets;
    for (const Row& row : result.rows)
        if (std::find(targets.begin(), targets.end(), row.combination.target) == targets.end())
            targets.push_back(row.combination.target);
    for (Target target : targets) {
        TargetScore one = ScoreTarget(result, target);
        if (one.n > 0)
            score.targets.push_back(std::move(one));
    }
    return score;
}

void Bisect(OverheadSearch* search, const MeasureProbe& measure) {
    unsigned lo = 0, hi = 0;
    Bracket(*search, &lo, &hi);
    // Measures N into the search; false when it stopped.
    auto take = [&](unsigned n) {
        std::optional<Probe> probe = measure(n);
        if (!probe) {
            search->outcome = SearchOutcome::Interrupted;
            return false;
        }
        search->probes.push_back(*probe);
        (probe->Held() ? lo : hi) = n;
        return true;
    };
    if (hi == 0 && lo < kLargestSearchedN && !take(kLargestSearchedN))
        return;
    if (hi == 0) {
        search->outcome = SearchOutcome::HeldAtLargest;
        search->held = kLargestSearchedN;
        return;
    }
    if (lo == 0 && hi > 1 && !take(1))
        return;
    if (lo == 0) {
        search->outcome = SearchOutcome::FellAtSmallest;
        search->fell = 1;
        return;
    }
    while (hi - lo > 1)
        if (!take(lo + (hi - lo) / 2))
            return;
    search->outcome = SearchOutcome::Found;
    search->held = lo;
    search->fell = hi;
}

bool RunSearches(Score* score, const MeasureAlone& measure, const SearchProgress& progress,
                 std::string* error) {
    bool failed = false, stopped = false;
    unsigned done = 0, total = 0;
    for (const TargetScore& target : score->targets)
        total += static_cast<unsigned>(target.searches.size());
    for (TargetScore& target : score->targets)
        for (OverheadSearch& search : target.searches) {
            Bisect(&search, [&](unsigned n) -> std::optional<Probe> {
                if (stopped)
                    return std::nullopt;
                Combination combination = search.settings;
                combination.n = n;
                if (progress)
                    progress(done, total,
                             std::string("score: ") + TargetName(combination.target) + " " +
                                 (search.subject == SubjectKind::Lean ? "lean" : ModeName(combination.mode)) +
                                 " at N=" + std::to_string(n));
                Row row;
                if (!measure(combination, search.subject, &row, error)) {
                    failed = !error->empty();
                    stopped = true;
                    return std::nullopt;
                }
                return ProbeOf(n, row.subjects.front(), row.status, false);
            });
            if (failed)
                return false;
            ++done;
        }
    if (progress)
        progress(total, total, "score done");
    return true;
}

void MarkInterrupted(Score* score) {
    for (TargetScore& target : score->targets)
        for (OverheadSearch& search : target.searches)
            if (search.outcome == SearchOutcome::NotRun)
                search.outcome = SearchOutcome::Interrupted;
}

namespace {

// Three significant digits, trailing zeros kept: 0.100, 1.09, 12.3.
std::string Millions(double value) {
    const double millions = value / 1e6;
    const int magnitude = millions > 0 ? static_cast<int>(std::floor(std::log10(millions))) : 0;
    return FormatFixed(millions, std::clamp(2 - magnitude, 0, 6));
}

std::string Bounds(const Estimate& e, int decimals) {
    return "[" + FormatFixed(e.low, decimals) + ", " + FormatFixed(e.high, decimals) + "]";
}

std::string RateText(const Estimate& drawsPerSecond, bool unit = true) {
    return Millions(drawsPerSecond.value) + (unit ? " M draws/s [" : " M [") + Millions(drawsPerSecond.low) +
           ", " + Millions(drawsPerSecond.high) + "]";
}

std::string FpsText(const Estimate& fps) {
    return FormatFixed(fps.value, 1) + " fps " + Bounds(fps, 1);
}

std::string Label(SubjectKind subject, const Combination& c) {
    if (subject == SubjectKind::Lean)
        return "lean raw Vulkan";
    std::string text = ModeName(c.mode);
    if (c.mode == Mode::Deferred)
        text += " T=" + std::to_string(c.threads);
    return text + ", " + MethodName(c.method);
}

std::string Line(const std::string& label, const std::string& text) {
    char head[64];
    std::snprintf(head, sizeof head, "  %-32s ", label.c_str());
    return head + text + "\n";
}

std::string FigureLine(const ModeFigure& figure) {
    std::string text = RateText(figure.drawsPerSecond);
    if (figure.hasLean)
        text += "   ROVA / lean " + FormatFixed(figure.overLean.value, 2) + " " + Bounds(figure.overLean, 2);
    return Line(Label(SubjectKind::Rova, figure.combination), text);
}

std::string SearchText(const OverheadSearch& search) {
    const Probe* held = search.At(search.held);
    const Probe* fell = search.At(search.fell);
    switch (search.outcome) {
    case SearchOutcome::Found:
        return RateText(held->DrawsPerSecond(), false) + " at N = " + std::to_string(held->n) + ", " +
               FpsText(held->fps) + "; at " + std::to_string(fell->n) + ": " +
               FormatFixed(fell->fps.value, 1) + " fps";
    case SearchOutcome::HeldAtLargest:
        return "holds 30 fps at N = 256, the largest: " + FpsText(held->fps) + ", " +
               Millions(held->DrawsPerSecond().value) + " M draws/s";
    case SearchOutcome::FellAtSmallest:
        return "none: below 30 fps even at N = 1 (" + FpsText(fell->fps) + ")";
    case SearchOutcome::Interrupted:
        return std::string("not measured: stopped by ") + InterruptedByName();
    case SearchOutcome::NotRun:
        break;
    }
    return "not measured";
}

std::string DeviceText(const SweepResult& result) {
    if (!result.hasRovaDevice)
        return "the null device";
    const DeviceDescription& d = result.rovaDevice;
    return (d.index >= 0 ? "device " + std::to_string(d.index) + ", " : std::string()) + d.name + ", " +
           d.type;
}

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

Json ProbeJson(const Probe* p) {
    if (p == nullptr)
        return nullptr;
    return Json{{"n", p->n},           {"fps", EstimateJson(p->fps)},     {"held", p->Held()},
                {"frames", p->frames}, {"status", StatusName(p->status)}, {"from_sweep", p->fromSweep}};
}

Json SearchJson(const OverheadSearch& s) {
    Json json = SettingsJson(s.subject, s.settings);
    json["outcome"] = OutcomeName(s.outcome);
    const Probe* held = s.At(s.held);
    json["held_n"] = held ? Json(held->n) : Json(nullptr);
    // The figure only where the search found one: above N = 256 nothing was measured.
    json["draws_per_second"] =
        s.outcome == SearchOutcome::Found ? EstimateJson(held->DrawsPerSecond()) : Json(nullptr);
    json["held"] = ProbeJson(held);
    json["not_held"] = ProbeJson(s.At(s.fell));
    Json probes = Json::array();
    for (const Probe& p : s.probes)
        probes.push_back(ProbeJson(&p));
    json["probes"] = probes;
    return json;
}

} // namespace

std::string ScoreText(const Score& score, const SweepResult& result) {
    std::string text = "Score: ROVA " + result.run.version + " on " + DeviceText(result) + "; " +
                       result.machine.cpu + ", " + std::to_string(result.machine.cores) +
                       " hardware threads\n";
    if (score.targets.empty())
        return text + "  none: no row has Burn CPU off\n";
    for (const TargetScore& t : score.targets) {
        text += "\n" + std::string(TargetName(t.target)) + ", N = " + std::to_string(t.n) + " (" +
                std::to_string(t.n * t.n) +
                " draws a frame), Burn CPU off; medians with their 95 % intervals\n";
        for (const ModeFigure* figure : {&t.immediate, &t.deferred})
            if (figure->measured)
                text += FigureLine(*figure);
        if (t.hasSpeedUp)
            text +=
                Line("Deferred / Immediate", FormatFixed(t.speedUp.value, 2) + " x " + Bounds(t.speedUp, 2));
        if (t.searches.empty())
            continue;
        text += "API overhead: the most draws/s at which 30 fps holds (the fps interval at or above 30), N "
                "from 1 "
                "to 256\n";
        for (const OverheadSearch& search : t.searches)
            text += Line(Label(search.subject, search.settings), SearchText(search));
    }
    return text;
}

Json ScoreJson(const Score& score) {
    Json targets = Json::array();
    for (const TargetScore& t : score.targets) {
        Json searches = Json::array();
        for (const OverheadSearch& search : t.searches)
            searches.push_back(SearchJson(search));
        targets.push_back(Json{{"target", TargetName(t.target)},
                               {"n", t.n},
                               {"burn_cpu", false},
                               {"immediate", FigureJson(t.immediate)},
                               {"deferred", FigureJson(t.deferred)},
                               {"deferred_speed_up", t.hasSpeedUp ? EstimateJson(t.speedUp) : Json(nullptr)},
                               {"api_overhead", searches}});
    }
    return Json{{"held_fps", kHeldFps}, {"largest_n", kLargestSearchedN}, {"targets", targets}};
}

} // namespace rova::bench
