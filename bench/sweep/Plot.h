// The sweep as a picture (SVG): for every target and N, fps and recording time against T, one line
// per update method and Burn CPU for Deferred mode, Immediate mode as a level line, and the raw Vulkan
// reference in grey beside them.
#pragma once

#include "BenchTypes.h"

#include <string>

namespace rova::bench {

std::string SvgText(const SweepResult& result);

} // namespace rova::bench
