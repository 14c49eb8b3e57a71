// The sweep: every selected combination drawn by ROVA (warm-up, then measured frames), the raw Vulkan
// reference measured for the same N, thread count and Burn CPU in the same run, and the per-cube math
// alone, from which recording per draw (app work excluded) follows.
#pragma once

#include "BenchTypes.h"
#include "Options.h"

#include <functional>
#include <string>

namespace rova::bench {

struct SweepEvents {
    std::function<void(unsigned done, unsigned total, const std::string& what)> progress;
    std::function<void(const Row& row)> row;
    std::function<void(const SweepResult& result)> started; // machine and target size, before the first row
};

// Makes the output prefix absolute, finds "Tutorial05.fx" (--shader, the working directory or the
// source tree) and makes its folder the working directory, as the program expects.
bool EnterShaderDirectory(Options* options, std::string* error);

// False, with the reason in *error, when nothing could be measured.
bool RunSweep(const Options& options, const SweepEvents& events, SweepResult* result, std::string* error);

} // namespace rova::bench
