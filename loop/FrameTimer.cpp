// FrameTimer's constructor: the counter frequency and the first reading; Tick is inline in the header.
#include "FrameTimer.h"

FrameTimer::FrameTimer() {
    totalTicks = 0;
    framesPerSecond = 0;
    framesThisSecond = 0;
    secondCounter = 0;

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    counterFrequency = frequency.QuadPart;

    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    lastCounter = counter.QuadPart;

    maxDelta = static_cast<std::uint64_t>(counterFrequency / 10);
}
