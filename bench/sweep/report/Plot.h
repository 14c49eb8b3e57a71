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

// `score`: the API overhead points to mark; nullptr: none. Rows traced (--trace) add their timelines
// (Timeline.h) below the panels.
std::string SvgText(const SweepResult& result, const Score* score = nullptr);

// The pieces of hand-written SVG the plot and the timelines share: a coordinate to a tenth, text escaped
// for an attribute or an element, a round tick's label in the fewest decimals, and a tick step of 1,
// 2, 2.5 or 5 times a power of ten near range / 5.
std::string SvgNumber(double value);
std::string SvgEscape(const std::string& text);
std::string TickLabel(double value);
double NiceStep(double range);

} // namespace rova::bench
