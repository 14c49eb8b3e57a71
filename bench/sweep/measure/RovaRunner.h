// ROVA itself, driven frame by frame: the process's gameLoop initialised on the target's window (an
// offscreen window, a real one, or an offscreen one over the null device), each frame run by the
// harness, cut where the program cuts it so the phases can be timed. Same code as the program; nothing
// is reduced. One runner at a time: a runner for another target rebuilds gameLoop for itself.
#pragma once

#include "base/BenchTypes.h"

#include "Harness.h"

#include "loop/GameLoop.h"
#include "loop/TraceFile.h"

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rova::bench {

class RovaRunner {
public:
    // False, with the reason in *error, when the target cannot be made (no display for a window).
    bool Initialize(Target target, unsigned width, unsigned height, std::string* error);

    // Sets the five settings for the combination and adds or drops deferred contexts to match T
    // (Immediate rows leave the thread count as it is).
    void Apply(const Combination& combination);

    // One frame of the program; RunFrameAt draws the given moment of the animation, whatever the clock.
    FramePhases RunFrame();
    FramePhases RunFrameAt(double animationSeconds);

    // Blocks until every frame submitted is done, then reads the turn's device times.
    void WaitForFrames();

    // Whether RunFrameAt brackets the frames with the device timer; false where there is none.
    bool TimeDevice(bool on);

    // Seconds the device worked on the k-th frame since the last WaitForFrames, once that has returned;
    // < 0 where not measured: a disjoint bracket, or the null target (its timestamps read the CPU's
    // clock as the calls are made, which is no device's time).
    double DeviceSeconds(std::size_t frame) const { return deviceTimer.Seconds(frame); }

    // --trace: the system's frame trace (gameLoop.trace) traces the next `frames` frames, the first of a
    // turn not bracketed; TakeTrace, after that turn's WaitForFrames, stops it and gives their spans, with
    // the device's placed from the last bracketed turn's times of its frames, as one unnamed process.
    void TraceFrames(unsigned frames);
    TraceProcess TakeTrace(std::int64_t zeroTicks, std::int64_t frequency);

    // The Vulkan device the layer drew on; false on the null device.
    bool Describe(DeviceDescription* device);

    // The camera, for the references to draw the same.
    const Camera& GetCamera() const { return gameLoop.camera; }
    unsigned Width() const { return width; }
    unsigned Height() const { return height; }
    Target GetTarget() const { return target; }
    GameLoop& Loop() { return gameLoop; }
    // Once lost, every frame is skipped: nothing measured after it means anything.
    bool DeviceLost() const { return gameLoop.deviceRemoved; }

    // Draws one frame and returns the image it presented, RGBA8, top row first; false, with the
    // reason in *error, where the backend has no capture (the null device draws nothing).
    bool RunCapturedFrameAt(double animationSeconds, std::vector<std::uint8_t>* rgba, std::string* error);

private:
    bool CreateTargetWindow(std::string* error);
    void PumpMessages();
    static FramePhases Phases(const harness::FrameTimes& times);

    Target target = Target::Offscreen;
    HWND window = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    std::chrono::steady_clock::time_point turnStart; // ROVA_HARNESS_FRAME_DELAY: since the last idle
    bool turnStarted = false;
    harness::DeviceTimer deviceTimer; // off on the null target
    bool timingDevice = false;
    std::size_t framesInTurn = 0;
};

} // namespace rova::bench
