// The project's own checks of the layer (the speed it must reach), against one sweep's rows: fps and
// recording per draw against the ladder's lean rung, and the Deferred speed-up with Burn CPU. Ratios only,
// since they are measured in the same run; a goal whose rows were not measured is left out. They judge the
// layer, not the user's machine: rova-bench shows them only when asked (--goals); the JSON always has them.
#pragma once

#include "base/BenchTypes.h"

#include <string>
#include <vector>

namespace rova::bench {

struct GoalCheck {
    std::string goal;    // what is required, in words; for a figure shown beside a goal, what it is
    std::string subject; // which rows: "N=64 Immediate UpdateSubresource"
    double measured = 0;
    double limit = 0;
    bool atLeast = true;   // measured must be >= limit (else <=)
    bool judged = true;    // false: reported, not judged (see notJudged; or a figure with no limit)
    bool limited = true;   // false: a figure shown beside a goal, with no limit of its own
    std::string notJudged; // why a goal with a limit is not judged on this run ("fewer than 8 ...")

    bool HasLimit() const { return limited; }
    bool Met() const { return atLeast ? measured >= limit : measured <= limit; }
};

// A goal with its limit; judged unless `notJudged` says why not.
GoalCheck Goal(std::string goal, std::string subject, double measured, double limit, bool atLeast,
               std::string notJudged = "");
// A figure shown beside the goals for information: no limit, never judged.
GoalCheck InformationOnly(std::string what, std::string subject, double measured);

std::vector<GoalCheck> EvaluateGoals(const SweepResult& result);

} // namespace rova::bench
