// Counts the process's C++ heap allocations (every global operator new), so the sweep can show that a
// frame allocates the same whatever the number of draws. Does not see malloc calls made in C code
// (the Vulkan driver's), which the program and the layer do not make.
#pragma once

#include <cstdint>

namespace rova::bench {

// False in address-sanitized builds, where the sanitizer owns the allocation functions: the count
// then stays 0 and the outputs leave the figure out.
bool CountingAllocations();
std::uint64_t AllocationCount();

} // namespace rova::bench
