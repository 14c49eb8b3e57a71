// A timeline of a few frames for a trace viewer: every thread's spans (the main thread's app work,
// clears, recording, waits, each command list's execution and present; each worker's band), in
// performance-counter ticks. Off unless started, and then only between BeginFrame and EndFrame of the
// frames chosen. A span is one store into its own thread's lane, allocated up front: no lock, no
// atomic, no allocation. A lane is written only by its own thread; the main thread reads every lane
// after the pool's wait, whose mutex orders the workers' writes before it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

enum class TraceSpanKind : std::uint8_t {
    Frame,   // main: from Tick to Present's return
    App,     // main: Tick (timer, title, animation time)
    Clears,  // main: the two clears, where the layer may wait for a free frame
    Record,  // main (Immediate): every draw on the immediate context
    Band,    // worker: one task, its rows recorded on its deferred context into a command list
    Wait,    // main (Deferred): from the last task scheduled until the pool's wait returns
    Execute, // main (Deferred): one command list executed (task = its index)
    Present,
    Device, // the device lane: the frame's GPU time from its timestamps, placed from its submission
};

struct TraceSpan {
    std::int64_t begin = 0; // QueryPerformanceCounter ticks
    std::int64_t end = 0;
    std::uint32_t frame = 0; // the traced frame's number, from 0
    std::int32_t task = -1;  // Band, Execute: the task and deferred-context index
    std::int32_t rows = 0;   // Band: the rows it recorded
    TraceSpanKind kind = TraceSpanKind::Frame;
};

class FrameTrace {
public:
    static constexpr unsigned kMainLane = 0;        // the thread that runs the frames
    static constexpr unsigned kDeviceLane = 1;      // spans placed by the main thread from the timestamps
    static constexpr unsigned kFirstWorkerLane = 2; // worker i of the pool writes lane 2 + i

    // Lanes for the main thread, the device and `workers` pool workers, each with room for
    // `spansPerLane` spans (a full lane drops the rest); frames are then traced as BeginFrame says.
    void Start(unsigned workers, std::size_t spansPerLane);
    void Stop(); // keeps what was recorded
    void Clear();

    // The next frame is traced when tracing is on and `traced` says so; EndFrame closes its Frame span.
    void BeginFrame(bool traced);
    void EndFrame();
    bool Tracing() const { return tracing; } // inside a traced frame

    // Records a span on `lane` (its own thread only) while a frame is traced; else nothing.
    void Add(unsigned lane, TraceSpanKind kind, std::int64_t begin, std::int64_t end, std::int32_t task = -1,
             std::int32_t rows = 0);
    static std::int64_t Now(); // QueryPerformanceCounter

    unsigned LaneCount() const { return static_cast<unsigned>(lanes.size()); }
    const std::vector<TraceSpan>& Lane(unsigned lane) const { return lanes[lane]; }
    std::uint32_t FramesTraced() const { return framesTraced; }

private:
    std::vector<std::vector<TraceSpan>> lanes; // reserved at Start; a lane never grows past capacity
    std::int64_t frameBegin = 0;
    std::uint32_t framesTraced = 0;
    bool on = false;
    bool tracing = false;
};
