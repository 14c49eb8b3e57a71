// What the score measures after the sweep's rows, on the sweep's runners and references: one subject
// alone, or two settings of ROVA in one row of paired turns. The sweep makes them; the score calls them.
#pragma once

#include "base/BenchTypes.h"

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

} // namespace rova::bench
