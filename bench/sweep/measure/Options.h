// rova-bench's command line: which combinations to measure, for how long, on which targets and device,
// what is printed, and where the outputs go. Defaults give the standard sweep and its score.
#pragma once

#include "base/BenchTypes.h"
#include "platform/Platform.h"

#include <string>
#include <vector>

namespace rova::bench {

struct Options {
    std::vector<Target> targets{platform::DefaultTarget()}; // Linux: offscreen; Windows: window
    std::vector<unsigned> sizes{16, 64, 128, 256};
    std::vector<Mode> modes{Mode::Immediate, Mode::Deferred};
    std::vector<unsigned> threads{1, 2, 4, 8}; // those above the hardware threads are left out unless given
    bool threadsGiven = false;                 // --threads: each must be within the hardware threads
    std::vector<Method> methods{std::begin(kMethods), std::end(kMethods)};
    std::vector<bool> burn; // empty: off everywhere, and on as well at N = 128 (the CPU-bound case)
    unsigned warmupFrames = 3;
    unsigned frames = 0;      // measured frames per subject and row; 0: by precision and time cap
    double precision = 0.025; // main intervals' half-width over their value
    double maxSeconds = 1.0;  // a row's time cap (--max-seconds, also spelt --seconds)
    unsigned minFrames = 30;  // never fewer, by precision
    unsigned width = 1024;
    unsigned height = 1024;
    std::string outputPrefix = "rova-bench"; // writes PREFIX.csv, PREFIX.json, PREFIX.svg
    std::string traceFile;                   // --trace: a few frames of every row, as trace-event JSON
    bool reference = true;
    bool allowIdle = false; // --allow-idle: idle CPUs may halt as the system decides, not held polling
    bool progress = true;
    bool score = true;       // the score at the end, with its search (--no-score: neither)
    bool scoreAlone = false; // --score: only the rows the score needs, and the score in place of the table
    bool wide = false;       // the ladder's and the mirror's columns in the table too
    bool goals = false;      // the project's own checks under the table
    std::string device;      // --device: INDEX, UUID or part of a name; "": the layer's choice
    bool listDevices = false;
    unsigned soakFrames = 0; // > 0: run the soak instead of the sweep
    std::string shaderFile;  // "Tutorial05.fx"; found in the working directory or the source tree
    std::vector<std::string> compareFiles; // two: compare these runs' JSON instead of measuring
    double failAbove = -1;                 // --compare: exit 3 when a figure got worse by more (percent)
    bool help = false;
    bool version = false;
    std::vector<std::string> commandLine; // as given, UTF-8, the program's name first
};

// False, with the reason in *error, for an unknown option or a value out of range.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);
std::string UsageText();

// False, with the reason, when --threads names a count above the hardware threads (the program allows
// no more than it has).
bool CheckThreadCounts(const Options& options, unsigned hardwareThreads, std::string* error);

// The selection --score measures: the largest N of the selection, Burn CPU off.
Options ScoreSelection(const Options& options);

// Every combination the options select, in sweep order. Thread counts of the default list above the
// CPUs this process may use are left out (the ones --threads gives were checked against the hardware
// threads, the program's own bound); Immediate rows have none (0).
std::vector<Combination> ExpandCombinations(const Options& options, unsigned usableCpus);

} // namespace rova::bench
