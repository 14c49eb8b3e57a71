// The five run-time settings; written only by the key handlers on the main thread between frames.
#pragma once

#include <cstdint>

extern std::uint32_t cubesPerSide; // 1 to 256
extern std::int32_t immediateMode; // 1 = Immediate, 0 = Deferred
extern std::uint32_t threadCount;  // 1 to the hardware thread count (4 at start even where fewer)
extern bool burnCpu;
extern std::int32_t useMapUnmap; // 0 = UpdateSubresource, 1 = Map/Unmap
