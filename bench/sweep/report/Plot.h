// The sweep as a picture (SVG), one panel per question for every target: fps against T for each N (one
// panel per update method, Immediate at the left), draws per second against N (Immediate, Deferred at its
// best T and the lean rung, with the 30 fps curve and the score's API overhead points), and ROVA beside the
// raw Vulkan ladder (fps over the lean rung's). Medians with their 95 % intervals as bars or bands; every
// series of a panel has a colour and a dash of its own, named in the panel's legend.
#pragma once

#include "base/BenchTypes.h"

#include <string>

namespace rova::bench {

struct Score;

// `score`: the API overhead points to mark; nullptr: none.
std::string SvgText(const SweepResult& result, const Score* score = nullptr);

} // namespace rova::bench
