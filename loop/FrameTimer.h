// Performance-counter frame timer: 100 ns ticks, steps clamped to 0.1 s, fps published once a second.
// Main thread only, no lock. Counter failures are not examined, and nothing resets the timer.
#pragma once

#include <windows.h>

#include <cstdint>

class FrameTimer {
public:
    FrameTimer();

    // Measures the step since the last call, runs stepAction once, counts the frame.
    template <typename StepAction> void Tick(const StepAction& stepAction);

    std::uint32_t GetFramesPerSecond() const { return framesPerSecond; }
    double GetTotalSeconds() const { return static_cast<double>(totalTicks) / 10000000.0; }

    static constexpr std::uint64_t ticksPerSecond = 10000000;

private:
    std::int64_t counterFrequency;
    std::int64_t lastCounter;
    std::uint64_t maxDelta;
    std::uint64_t totalTicks;
    std::uint32_t framesPerSecond;
    std::uint32_t framesThisSecond;
    std::uint64_t secondCounter;
};

template <typename StepAction> void FrameTimer::Tick(const StepAction& stepAction) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Two's-complement difference, read as unsigned from here on.
    std::uint64_t delta = static_cast<std::uint64_t>(now.QuadPart) - static_cast<std::uint64_t>(lastCounter);
    lastCounter = now.QuadPart;

    // The raw difference, before the clamp, so the fps window follows real time across pauses.
    secondCounter += delta;
    if (delta > maxDelta)
        delta = maxDelta;
    // Product first, then the division; the remainder is dropped, not carried to the next step.
    delta = delta * ticksPerSecond / static_cast<std::uint64_t>(counterFrequency);
    totalTicks += delta;

    stepAction();

    ++framesThisSecond;
    const std::uint64_t frequency = static_cast<std::uint64_t>(counterFrequency);
    if (secondCounter >= frequency) {
        framesPerSecond = framesThisSecond;
        framesThisSecond = 0;
        secondCounter %= frequency; // keeps the window boundaries from drifting
    }
}
