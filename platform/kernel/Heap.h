// The process heap's policy on Linux, set once at start-up (platform/windows/Main.cpp) before any thread
// of the program or its driver exists.
#pragma once

#include <cstddef>

namespace rova::kernel {

// What glibc keeps of a heap's free top before it hands pages back to the kernel, and the free room it
// keeps in a thread's heaps (64 MB, one heap's most: a heap left wholly free is then kept, not unmapped).
inline constexpr std::size_t heapTrimThreshold = std::size_t{256} << 20;
inline constexpr std::size_t heapTopPad = std::size_t{64} << 20;

// lavapipe's queue thread frees a frame's scene (tens of MB at N = 256, more than one of glibc's 64 MB
// thread heaps with two frames in flight) and allocates the next one at once: with glibc's defaults the
// freed pages go back to the kernel, and every frame faults them in again.
void SetHeapPolicy();

} // namespace rova::kernel
