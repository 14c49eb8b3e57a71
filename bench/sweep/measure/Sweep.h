// The sweep: every selected combination drawn by ROVA and, in the same rows, by the raw renderers it is
// set against, interleaved and paired (Sampler.h); the per-cube math alone, from which recording per draw
// (app work excluded) follows; the machine, its noise and the devices, for the outputs.
#pragma once

#include "base/BenchTypes.h"
#include "measure/MeasureAlone.h"
#include "measure/Options.h"

#include <functional>
#include <string>

namespace rova::bench {

struct SweepEvents {
    std::function<void(unsigned done, unsigned total, const std::string& what)> progress;
    std::function<void(const Row& row)> row;
    std::function<void(const SweepResult& result)>
        started;                                        // machine, devices, target size: before the first row
    std::function<void(const std::string& line)> noisy; // the machine is too noisy for the precision
    // After the last row, on the same runners and references: what the rows do not hold (the score's
    // search). False, with the reason, fails the sweep.
    std::function<bool(const SweepResult& result, const Measurements& measure, std::string* error)> finished;
};

// Finds "Tutorial05.fx" (--shader, the working directory or the source tree) and makes its folder the
// working directory, as the program expects.
bool EnterShaderDirectory(Options* options, std::string* error);

// The raw references' subjects of a row: lean always; push and instanced in the first row of each
// target, N and Burn CPU; the mirror in the first Deferred row of each target, N, T and Burn CPU (the
// update method does not exist for the references).
std::vector<SubjectKind> RowSubjects(const Combination& combination, bool references,
                                     const std::vector<Combination>& earlierRows);

// False, with the reason in *error, when nothing could be measured. Ctrl-C ends it early with true and
// result->partial set: the rows measured so far.
bool RunSweep(const Options& options, const SweepEvents& events, SweepResult* result, std::string* error);

} // namespace rova::bench
