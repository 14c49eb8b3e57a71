// rova-bench --compare A.json B.json: the rows two runs share, matched by their settings, each figure
// (fps, recording, execution, present/wait) judged from the runs' samples, turn by turn: B / A of ROVA's
// over lean's where both rows have lean (else of ROVA's own) with a 95 % bootstrap interval over turns,
// beside the raw fps B / A. A mark needs the change to be significant after a Benjamini-Hochberg
// correction over every judgement of the comparison (Mann-Whitney U over turns), to lie outside both
// runs' own intervals and to be 3 % or more. A geometric-mean line sums up the shared rows; two runs of
// different machines or devices are compared with one line saying so. Reads the JSON that a sweep
// writes; measures nothing.
#pragma once

#include <string>

namespace rova::bench {

struct CompareOptions {
    double failAbove = -1; // percent; < 0: never fail on a change
};

struct CompareOutcome {
    std::string text;
    unsigned sharedRows = 0;
    unsigned changedRows = 0;
    unsigned judgements = 0;       // rows x figures that entered the correction
    bool worseBeyondLimit = false; // a marked change made a figure worse by more than failAbove
};

inline constexpr int kWorseExitCode = 3; // --fail-above: a figure got significantly worse by more

// The comparison of two runs' JSON texts; false, with the reason in *error, when a text is not a
// complete sweep JSON of this format, holds a figure that is not finite and non-negative (the row is
// named), or the runs have no row in common.
bool CompareRunTexts(const std::string& jsonA, const std::string& jsonB, const std::string& nameA,
                     const std::string& nameB, const CompareOptions& options, CompareOutcome* outcome,
                     std::string* error);

// Reads both files (regular files only) and compares them.
bool CompareRunFiles(const std::string& pathA, const std::string& pathB, const CompareOptions& options,
                     CompareOutcome* outcome, std::string* error);

} // namespace rova::bench
