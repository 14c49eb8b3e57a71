// rova-bench's command line: which combinations to measure, for how long, on which targets, and where
// the outputs go. Defaults give the standard sweep, which finishes in well under a minute.
#pragma once

#include "BenchTypes.h"

#include <string>
#include <vector>

namespace rova::bench {

struct Options {
    std::vector<Target> targets{Target::Offscreen};
    std::vector<unsigned> sizes{16, 64, 128, 256};
    std::vector<Mode> modes{Mode::Immediate, Mode::Deferred};
    std::vector<unsigned> threads{1, 2, 4, 8};
    std::vector<Method> methods{Method::UpdateSubresource, Method::MapUnmap};
    std::vector<bool> burn; // empty: off everywhere, and on as well at N = 128 (the CPU-bound case)
    unsigned warmupFrames = 3;
    unsigned frames = 0;  // measured frames per combination; 0: by time (seconds, minFrames, maxFrames)
    double seconds = 0.2; // measuring time per combination
    unsigned minFrames = 5;
    unsigned maxFrames = 1000;
    unsigned width = 1024;
    unsigned height = 1024;
    std::string outputPrefix = "rova-bench"; // writes PREFIX.csv, PREFIX.json, PREFIX.svg
    bool reference = true;
    bool progress = true;
    unsigned soakFrames = 0; // > 0: run the soak instead of the sweep
    std::string shaderFile;  // "Tutorial05.fx"; found in the working directory or the source tree
    bool help = false;
};

// False, with the reason in *error, for an unknown option or a value out of range.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);
const char* UsageText();

// Every combination the options select, in sweep order. Thread counts above hardwareThreads are
// dropped (the program allows no more); Immediate mode has the one thread count 1.
std::vector<Combination> ExpandCombinations(const Options& options, unsigned hardwareThreads);

} // namespace rova::bench
