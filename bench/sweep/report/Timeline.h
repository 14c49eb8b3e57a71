// --trace in the plot: for each group of Deferred rows (target, N, method, Burn CPU), one traced frame of
// ROVA at T = 1 and at the group's largest T side by side, a lane per thread (main, device, worker k,
// each labelled) with its spans coloured by kind, so that the bands' spread over the workers and the
// main thread's waits show at a glance. The classes "timeline", "lane-label", "span" and "legend-entry"
// name the structure, which the tests read.
#pragma once

#include "base/BenchTypes.h"

#include <string>

namespace rova::bench {

// The timelines from y on, in two columns of `columnWidth` at `left` and `left + columnWidth + gap`;
// *height gets the height they take (0: no row was traced).
std::string TimelinesSvg(const SweepResult& result, double y, double left, double columnWidth, double gap,
                         double* height);

// One process's traced frame `frame` as a timeline at (x, y), `width` wide; *height gets its height.
std::string TimelineSvg(const TraceProcess& process, std::uint32_t frame, const std::string& title, double x,
                        double y, double width, double* height);

} // namespace rova::bench
