// Performance-counter frame timer: 100 ns ticks, steps clamped to 0.1 s, fps published once a second.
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
