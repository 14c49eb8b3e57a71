// What the outputs say about the machine: CPU model, hardware threads, kernel, and the Vulkan device
// and driver that both ROVA's layer and the reference run on. Also the process's resident memory.
#pragma once

#include "BenchTypes.h"

#include <cstdint>

namespace rova::bench {

class VulkanReference;

// reference may be null (no reference run): the Vulkan fields then say so.
MachineDescription DescribeMachine(const VulkanReference* reference);

// Resident set size of this process in bytes (0 where /proc is not readable).
std::uint64_t ResidentBytes();

} // namespace rova::bench
