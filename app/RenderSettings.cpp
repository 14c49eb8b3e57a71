// The five run-time settings with their start values. Nothing loads or saves them; only the key
// handlers change them, on the main thread, between frames.
#include "RenderSettings.h"

std::uint32_t cubesPerSide = 64;
std::int32_t immediateMode = 1;
std::uint32_t threadCount = 4;
bool burnCpu = false;
std::int32_t useMapUnmap = 0;
