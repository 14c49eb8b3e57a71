// The sweep: every selected combination drawn by ROVA and, in the same rows, by the raw renderers it is
// set against, interleaved and paired (Sampler.h); the per-cube math alone, from which recording per draw
// (app work excluded) follows; the machine, its noise and the devices, for the outputs.
#pragma once

#include "BenchTypes.h"
#include "Options.h"

#include <functional>
#include <string>

namespace rova::bench {

// One subject alone on one combination, with the rows' sampler, plan and stop rule; *row then holds that
// one subject. False when Ctrl-C stopped it (*error empty) or the target or device failed (*error says).
using MeasureAlone =
    std::function<bool(const Combination& combination, SubjectKind subject, Row* row, std::string* error)>;

// ROVA at two settings of one target (the same N and Burn CPU) taking turns in one row, as ROVA and lean
// do: *row then holds both, the second with its fps over the first's from paired turns (fpsRatio).
using MeasurePair =
    std::function<bool(const Combination& first, const Combination& second, Row* row, std::string* error)>;

// What the score measures after the rows, on the sweep's runners and references.
struct Measurements {
    MeasureAlone alone;
    MeasurePair pair;
};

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
