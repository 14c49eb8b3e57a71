// The number to quote, per target: Immediate's and the best Deferred's draws per second at the sweep's
// largest N with Burn CPU off, ROVA over the lean rung; what threads buy, Deferred at the rows' largest T
// (UpdateSubresource, the program's method) over Immediate at that method, measured in one row of paired
// turns on the device and on the null device; Map/Unmap over UpdateSubresource paired likewise; and the API
// overhead, N searched from 1 to 1024 with the rows' own sampler, for Immediate, for Deferred at its best T
// and for the lean rung.
//
// 30 fps "holds" at an N where the low end of the fps interval is at 30 or above: shown to hold, not only
// likely to. The peak is the most draws per second among the N that hold; the threshold is the largest N
// shown to hold and the next N up, which was not, so the bracket is as sharp as one cube per side. Sweep
// rows of the same settings enter the search as measurements already made.
#pragma once

#include "base/BenchTypes.h"
#include "measure/MeasureAlone.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rova::bench {

inline constexpr double kHeldFps = 30;
inline constexpr unsigned kLargestSearchedN = 1024; // 1,048,576 draws a frame
inline constexpr unsigned kFirstSearchedN = 256;    // where a search with nothing measured begins

// One N measured for a search: the search's own, or a sweep row's.
struct Probe {
    unsigned n = 0;
    Estimate fps;
    unsigned frames = 0;
    RowStatus status = RowStatus::Fixed;
    bool fromSweep = false;

    bool Held() const { return fps.low >= kHeldFps; }
    Estimate DrawsPerSecond() const; // N² x fps
};

enum class SearchOutcome {
    NotRun,
    Found,          // held at `held`, not at `fell` = held + 1
    HeldAtLargest,  // 30 fps holds even at N = 1024: no threshold, the peak is what was measured
    FellAtSmallest, // not even at N = 1
    Interrupted,    // Ctrl-C
};

struct OverheadSearch {
    SubjectKind subject = SubjectKind::Rova; // ROVA or lean
    Combination settings;                    // all but N, which is searched
    SearchOutcome outcome = SearchOutcome::NotRun;
    std::vector<Probe> probes; // the sweep's first, then in the order measured
    unsigned held = 0;         // the largest N shown to hold; 0: none
    unsigned fell = 0;         // the N above it that was not; 0: none

    const Probe* At(unsigned n) const;
    const Probe* Peak() const; // the most draws per second among the probes that hold; null: none
};

// ROVA at two settings in one row of paired turns (MeasureAlone.h's MeasurePair): `second` over `first`.
struct PairedFigure {
    bool planned = false; // the rows have what it needs
    bool measured = false;
    Combination first;
    Combination second;
    Estimate ratio; // second's fps over first's, from paired turns
    Estimate firstFps;
    Estimate secondFps;
    double firstCpuShare = -1; // BoundOf
    double secondCpuShare = -1;
    double firstDeviceShare = -1;
    double secondDeviceShare = -1;
    RowStatus status = RowStatus::Fixed;
};

struct ModeFigure {
    bool measured = false;
    Combination combination;
    Estimate drawsPerSecond; // N² x ROVA's fps
    bool hasLean = false;
    Estimate overLean; // ROVA / lean, from paired turns
};

struct TargetScore {
    Target target = Target::Offscreen;
    unsigned n = 0; // the largest N of the target's rows with Burn CPU off
    ModeFigure immediate;
    ModeFigure deferred; // the best T and method at that N
    // Deferred over Immediate at the largest T of the rows at N, UpdateSubresource: on the target, and
    // (for a device) on the null device, where only the CPU work is left.
    PairedFigure speedUp;
    PairedFigure nullSpeedUp;
    PairedFigure mapOverUpdate; // Immediate (Deferred at its T where no Immediate row was asked for)
    std::vector<OverheadSearch> searches;
};

struct Score {
    std::vector<TargetScore> targets;
};

// The figures the rows hold, and the searches to run (not yet run).
Score ScoreFromRows(const SweepResult& result);

// One search's bisection; `measure` gives the probe at N, nullopt when it stopped.
using MeasureProbe = std::function<std::optional<Probe>(unsigned n)>;
void Bisect(OverheadSearch* search, const MeasureProbe& measure);

// The paired rows, then every search, then the null device's paired rows (one change of runner), through
// the sweep's measurements. False, with the reason, when a measurement failed; Ctrl-C leaves what is not
// finished unmeasured (searches Interrupted) and returns true.
using SearchProgress = std::function<void(unsigned done, unsigned total, const std::string& what)>;
bool MeasureScore(Score* score, const Measurements& measure, const SearchProgress& progress,
                  std::string* error);

// Why the run's score is not one to quote (partial, --quick, noisy, under Wine); empty: it is.
std::vector<std::string> NotValidBecause(const SweepResult& result);

// The plain sentence: which of the two speed-ups a user of this target gets, and why.
std::string WhatAUserGets(const TargetScore& score);

// After Ctrl-C: the searches not finished are marked so.
void MarkInterrupted(Score* score);

// What a user pastes: a few lines under 120 columns, the run's version, device and machine first.
std::string ScoreText(const Score& score, const SweepResult& result);
nlohmann::ordered_json ScoreJson(const Score& score, const SweepResult& result);

} // namespace rova::bench
