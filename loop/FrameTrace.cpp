// The frame trace's lanes: reserved once at Start, filled by their own threads while a frame is traced,
// never grown; and the device's spans placed from the timestamps once they have answered.
#include "FrameTrace.h"

#include "DeviceTimer.h"

#include <cmath>

void FrameTrace::Start(unsigned workers, std::size_t spansPerLane) {
    lanes.assign(kFirstWorkerLane + workers, {});
    for (std::vector<TraceSpan>& lane : lanes)
        lane.reserve(spansPerLane);
    framesTraced = 0;
    tracing = false;
    on = true;
}

void FrameTrace::Stop() {
    EndFrame();
    on = false;
}

void FrameTrace::Clear() {
    for (std::vector<TraceSpan>& lane : lanes)
        lane.clear(); // the capacity stays
    framesTraced = 0;
    tracing = false;
}

// A frame left open (its Render returned early) is closed first, so that every frame has its span.
void FrameTrace::BeginFrame(bool traced) {
    EndFrame();
    tracing = on && traced;
    if (tracing)
        frameBegin = Now();
}

void FrameTrace::EndFrame() {
    if (!tracing)
        return;
    Add(kMainLane, TraceSpanKind::Frame, frameBegin, Now());
    tracing = false;
    ++framesTraced;
}

void FrameTrace::Add(unsigned lane, TraceSpanKind kind, std::int64_t begin, std::int64_t end,
                     std::int32_t task, std::int32_t rows) {
    if (!tracing || lane >= lanes.size())
        return;
    Store(lanes[lane], {begin, end, framesTraced, task, rows, kind});
}

void FrameTrace::AddDevice(std::uint32_t frame, std::int64_t begin, std::int64_t end) {
    if (kDeviceLane < lanes.size())
        Store(lanes[kDeviceLane], {begin, end, frame, -1, 0, TraceSpanKind::Device});
}

// A full lane drops the span: push_back below the capacity never allocates.
void FrameTrace::Store(std::vector<TraceSpan>& lane, const TraceSpan& span) {
    if (lane.size() < lane.capacity())
        lane.push_back(span);
}

std::int64_t FrameTrace::Now() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

std::int64_t FrameTrace::Frequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

void PlaceDeviceSpans(FrameTrace& trace, const DeviceTimer& timer, std::uint32_t firstFrame,
                      std::size_t firstTimerFrame) {
    if (trace.LaneCount() <= FrameTrace::kDeviceLane)
        return;
    const double frequency = static_cast<double>(FrameTrace::Frequency());
    for (const TraceSpan& span : trace.Lane(FrameTrace::kMainLane)) { // AddDevice writes another lane
        if (span.kind != TraceSpanKind::Present || span.frame < firstFrame)
            continue;
        const double seconds = timer.Seconds(firstTimerFrame + (span.frame - firstFrame));
        if (seconds < 0)
            continue;
        trace.AddDevice(span.frame, span.begin, span.begin + std::llround(seconds * frequency));
    }
}
