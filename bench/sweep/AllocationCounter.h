// Counts the process's C++ heap allocations (every global operator new), so the sweep can show that a
// frame allocates the same whatever the number of draws. Does not see malloc calls made in C code
// (the Vulkan driver's), which the program and the layer do not make.
#pragma once

#include <cstdint>

namespace rova::bench {

std::uint64_t AllocationCount();

} // namespace rova::bench
