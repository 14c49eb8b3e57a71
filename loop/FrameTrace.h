// A timeline of a few frames for a trace viewer: every thread's spans (the main thread's app work,
// clears, recording, waits, each command list's execution and present; each worker's band), in
// performance-counter ticks. Off unless started, and then only between BeginFrame and EndFrame of the
// frames chosen. A span is one store into its own thread's lane, allocated up front: no lock, no
// atomic, no allocation; while no frame is traced, a span costs the test of one flag. A lane is written
// only by its own thread; the main thread reads every lane after the pool's wait, whose mutex orders
// the workers' writes before it (and the flag, set before the tasks are scheduled, before their reads).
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
    // GameLoop::Tick begins every frame (traced while gameLoop.framesToTrace > 0) and PresentFrame ends
    // it; a frame left open (its Render returned early) is closed by the next BeginFrame.
    void BeginFrame(bool traced);
    void EndFrame();
    bool Tracing() const { return tracing; } // inside a traced frame

    // Records a span on `lane` (its own thread only) while a frame is traced; else nothing.
    void Add(unsigned lane, TraceSpanKind kind, std::int64_t begin, std::int64_t end, std::int32_t task = -1,
             std::int32_t rows = 0);
    // A span's two ends without reading the clock when no frame is traced: Mark at its start (0 when
    // off), AddSince at its end, from the mark to now.
    std::int64_t Mark() const { return tracing ? Now() : 0; }
    void AddSince(unsigned lane, TraceSpanKind kind, std::int64_t begin, std::int32_t task = -1,
                  std::int32_t rows = 0) {
        if (tracing)
            Add(lane, kind, begin, Now(), task, rows);
    }
    // A Device span of traced frame `frame` (main thread), whether or not a frame is traced now: the
    // device answers frames later.
    void AddDevice(std::uint32_t frame, std::int64_t begin, std::int64_t end);
    static std::int64_t Now();       // QueryPerformanceCounter
    static std::int64_t Frequency(); // QueryPerformanceFrequency

    unsigned LaneCount() const { return static_cast<unsigned>(lanes.size()); }
    const std::vector<TraceSpan>& Lane(unsigned lane) const { return lanes[lane]; }
    std::uint32_t FramesTraced() const { return framesTraced; }

private:
    static void Store(std::vector<TraceSpan>& lane, const TraceSpan& span);

    std::vector<std::vector<TraceSpan>> lanes; // reserved at Start; a lane never grows past capacity
    std::int64_t frameBegin = 0;
    std::uint32_t framesTraced = 0;
    bool on = false;
    bool tracing = false;
};

class DeviceTimer;

// The device's time of each traced frame from `firstFrame` on, from the timer's frame `firstTimerFrame`
// on (one bracket per traced frame, in order), as Device spans: Direct3D 11 gives no calibration between
// the CPU's clock and the device's, so a span starts where its frame's Present began and lasts what the
// timestamps measured. Frames without a Present span or a device time get none.
void PlaceDeviceSpans(FrameTrace& trace, const DeviceTimer& timer, std::uint32_t firstFrame = 0,
                      std::size_t firstTimerFrame = 0);
