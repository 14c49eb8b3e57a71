// The speed the layer must reach, checked against one sweep's rows: fps and recording per draw against
// the ladder's lean rung, and the Deferred speed-up with Burn CPU. Ratios only,
// since they are measured in the same run; a goal whose rows were not measured is left out.
#pragma once

#include "BenchTypes.h"

#include <string>
#include <vector>

namespace rova::bench {

struct GoalCheck {
    std::string goal;    // what is required, in words
    std::string subject; // which rows: "N=64 Immediate UpdateSubresource"
    double measured = 0;
    double limit = 0;
    bool atLeast = true; // measured must be >= limit (else <=)
    bool judged = true;  // false: reported for information (too few cores for the goal)
    bool Met() const { return atLeast ? measured >= limit : measured <= limit; }
};

std::vector<GoalCheck> EvaluateGoals(const SweepResult& result);

} // namespace rova::bench
