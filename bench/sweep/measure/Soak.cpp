// Every combination of the cycle in turn, a few frames each, so that the first 100 frames already
// visit every one (the largest N, the most contexts). The warm-up is the first half of the run, at
// least 100 frames: the driver's heaps, which the C library keeps (platform/kernel/Heap.cpp), climb to
// their high-water mark in steps over the first thousands of frames; growth over the second half, many
// cycles long, means a leak, not a first use.
#include "measure/Soak.h"

#include "measure/AllocationCounter.h"
#include "measure/Machine.h"
#include "measure/RovaRunner.h"
#include "platform/Interrupt.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace rova::bench {
namespace {

// Each visit to a combination draws this many frames: one uncounted after the change of settings,
// then two whose allocations are counted.
constexpr unsigned kFramesPerStep = 3;
constexpr unsigned kTrendEvery = 1000;
constexpr unsigned kLeastWarmUpFrames = 100;

// Readings at a quiet point, the same one of every cycle: every frame drawn, so that the heap holds
// no frame's passing memory. The first after the warm-up starts the figures; then the trend.
void TakeReadings(RovaRunner& runner, unsigned frame, unsigned warmUp, unsigned* nextTrend,
                  SoakResult* result) {
    // Both readings follow this wait, and RunSoak comes here only at step 0, so the figures
    // compare like with like. If a cycle were 90 frames long, the trend's points would fall at
    // frames 1080 and 2070, the first cycle starts at or past 1000 and 2000; each point therefore
    // stores its own frame.
    runner.WaitForFrames();
    const std::uint64_t resident = ResidentBytes(), heap = HeapInUseBytes();
    // Zero in warmUpFrames means that the start has not been read yet. The mark works because
    // warmUp is at least 100, so the frame stored here is never zero and the start is taken once.
    if (result->warmUpFrames == 0 && frame >= warmUp) {
        result->warmUpFrames = frame;
        result->residentStart = resident;
        result->heapStart = heap;
        result->layerCounted = platform::CountLayerObjects(runner.Loop(), &result->layerStart);
    }
    if (frame >= *nextTrend) {
        result->trend.push_back({frame, resident, heap});
        *nextTrend += kTrendEvery;
    }
}

} // namespace

unsigned SoakWarmUpFrames(unsigned frames) {
    // A run of 10000 frames warms up for 5000. One of 60 gets 100, which it never reaches, so
    // RunSoak falls back to its end readings.
    return std::max(kLeastWarmUpFrames, frames / 2);
}

// Immediate gets one entry for each N and method, as its T stays 1, while Deferred gets one for
// each T that the CPUs can carry. With 4 usable CPUs that is T = 1, 2 and 4, so four entries a
// method; a count of 0 still keeps T = 1.
std::vector<Combination> SoakCycle(unsigned hardwareThreads) {
    std::vector<Combination> cycle;
    for (unsigned n : {16u, 64u, 128u})
        for (Method method : kMethods) {
            cycle.push_back({.target = platform::DefaultTarget(),
                             .n = n,
                             .mode = Mode::Immediate,
                             .threads = 1,
                             .method = method,
                             .burn = false});
            for (unsigned t : {1u, 2u, 4u, 8u})
                if (t <= std::max(1u, hardwareThreads))
                    cycle.push_back({.target = platform::DefaultTarget(),
                                     .n = n,
                                     .mode = Mode::Deferred,
                                     .threads = t,
                                     .method = method,
                                     .burn = false});
        }
    return cycle;
}

// Expects a fresh result: only the steps are cleared here, the trend is appended to, and a
// warmUpFrames left over from an earlier run would suppress the start readings. Returns false,
// with the error set, when the runner cannot start or the device is lost; Ctrl-C still returns
// true, with partial set.
bool RunSoak(const Options& options, SoakResult* result, std::string* error) {
    RovaRunner runner;
    if (!runner.Initialize(platform::DefaultTarget(), options.width, options.height, error))
        return false;
    std::vector<Combination> cycle = SoakCycle(UsableCpuCount());
    // The steps stay parallel to the cycle, so that one index serves both and repeated visits add
    // up in the same entry.
    result->steps.clear();
    for (const Combination& combination : cycle)
        result->steps.push_back({combination, 0, 0});
    unsigned frame = 0;
    const unsigned warmUp = SoakWarmUpFrames(options.soakFrames);
    unsigned nextTrend = kTrendEvery;
    const bool progress = options.progress && isatty(STDERR_FILENO); // no control codes in a log
    // A frame that finds the device lost is not counted, so the error below reports only the
    // frames before the loss.
    auto runFrame = [&] {
        runner.RunFrame();
        if (!runner.DeviceLost())
            ++frame;
    };
    // Ctrl-C is looked at between steps, so a step that has begun runs to its end.
    for (std::size_t step = 0; frame < options.soakFrames && !Interrupted();
         step = (step + 1) % cycle.size()) {
        if (step == 0 && (frame >= nextTrend || (result->warmUpFrames == 0 && frame >= warmUp)))
            TakeReadings(runner, frame, warmUp, &nextTrend, result);
        runner.Apply(cycle[step]);
        runFrame(); // the first frame after a change may grow pools and rings; it is not counted
        // Read after the readings, the change of settings and its first frame, so that none of
        // their allocations count against the step.
        std::uint64_t before = AllocationCount();
        unsigned counted = 0;
        // The loop is bounded by counted as well as by frame, so it ends even when a lost device
        // keeps frame from advancing. In a run of 100 frames the step that starts at frame 99
        // spends the last one above and counts none.
        for (; counted + 1 < kFramesPerStep && frame < options.soakFrames; ++counted)
            runFrame();
        if (runner.DeviceLost()) {
            *error = "the graphics device was lost after " + std::to_string(frame) +
                     " frames; the soak stops, as every later frame would draw nothing";
            return false;
        }
        result->steps[step].frames += counted;
        result->steps[step].allocations += AllocationCount() - before;
        // Sampled after each step without waiting for its frames, and during the warm-up too, so
        // the peak can include memory that the quiet readings do not see.
        result->residentPeak = std::max(result->residentPeak, ResidentBytes());
        // A full step advances frame by 3, so one step in each thousand lands in this window: 1002
        // and 2001 print, 999 and 1005 do not.
        if (progress && frame % kTrendEvery < kFramesPerStep)
            std::fprintf(stderr, "\rsoak: %u / %u frames", frame, options.soakFrames);
    }
    if (progress)
        std::fprintf(stderr, "\r\033[K");
    result->partial = Interrupted();
    result->frames = frame;
    // The end is read with every frame drawn, as the start was; otherwise memory of frames in
    // flight would pass for growth.
    runner.WaitForFrames();
    result->residentEnd = ResidentBytes();
    result->heapEnd = HeapInUseBytes();
    // Equal start and end make both growth figures 0. The layer's counts have no start here, so
    // layerCounted stays false and they are left out.
    if (result->warmUpFrames == 0) { // a run shorter than a cycle past its warm-up
        result->warmUpFrames = frame;
        result->residentStart = result->residentEnd;
        result->heapStart = result->heapEnd;
    }
    if (result->layerCounted)
        platform::CountLayerObjects(runner.Loop(), &result->layerEnd);
    return true;
}

void PrintSoak(const SoakResult& result) {
    std::printf("Soak: %u frames, cycling modes, methods, N and T\n", result.frames);
    std::printf("  resident after the warm-up (%u frames): %.1f MiB, at the end: %.1f MiB (%+.2f %%), peak "
                "%.1f MiB\n",
                result.warmUpFrames, result.residentStart / 1048576.0, result.residentEnd / 1048576.0,
                result.Growth() * 100, result.residentPeak / 1048576.0);
    if (result.layerCounted) {
        std::printf("  layer objects %lld -> %lld, recording arenas %zu -> %zu, pipelines %zu -> %zu\n",
                    static_cast<long long>(result.layerStart.liveObjects),
                    static_cast<long long>(result.layerEnd.liveObjects), result.layerStart.arenas,
                    result.layerEnd.arenas, result.layerStart.pipelines, result.layerEnd.pipelines);
        std::printf("  layer memory (MiB): upload chunks %.1f -> %.1f, command blocks %.1f -> %.1f\n",
                    result.layerStart.uploadBytes / 1048576.0, result.layerEnd.uploadBytes / 1048576.0,
                    result.layerStart.commandBytes / 1048576.0, result.layerEnd.commandBytes / 1048576.0);
    }
    // A heapStart of 0 means that the heap's size is unknown, so its lines are dropped here and in
    // the trend below.
    if (result.heapStart > 0)
        std::printf("  heap in use after the warm-up: %.1f MiB, at the end: %.1f MiB (%+.2f %%)\n",
                    result.heapStart / 1048576.0, result.heapEnd / 1048576.0, result.HeapGrowth() * 100);
    std::printf("  resident every %u frames (MiB):", kTrendEvery);
    for (const SoakResult::Point& point : result.trend)
        std::printf(" %.1f", point.resident / 1048576.0);
    if (result.heapStart > 0) {
        std::printf("\n  heap in use every %u frames (MiB):", kTrendEvery);
        for (const SoakResult::Point& point : result.trend)
            std::printf(" %.1f", point.heap / 1048576.0);
    }
    // The goal judges resident memory alone, in both directions: from 200 MiB, an end at 211 or at
    // 189 is 5.5 % away and misses it.
    std::printf("\n  goal: resident memory within 5 %%: %s\n",
                std::abs(result.Growth()) <= 0.05 ? "met" : "NOT MET");
    if (!CountingAllocations()) {
        std::printf("  heap allocations: not counted in this build\n");
        return;
    }
    std::printf("  heap allocations per frame:\n");
    for (const SoakStep& step : result.steps) {
        // A step may have no counted frames when the run ends early; skipping it also avoids
        // dividing by zero below.
        if (step.frames == 0)
            continue;
        const Combination& c = step.combination;
        std::printf("    N=%-4u %-9s T=%-2u %-17s %8.2f  (%.4f per draw)\n", c.n, ModeName(c.mode), c.threads,
                    MethodName(c.method), static_cast<double>(step.allocations) / step.frames,
                    static_cast<double>(step.allocations) / step.frames / c.Draws());
    }
}

// Begins with a comma because SoakJson splices it in after a finished field; an empty trend gives
// an empty array.
static std::string TrendJson(const SoakResult& result) {
    std::string text = ",\n  \"resident_trend\": [";
    for (std::size_t i = 0; i < result.trend.size(); ++i)
        text += (i == 0 ? "" : ", ") + std::string("{\"frame\": ") + std::to_string(result.trend[i].frame) +
                ", \"bytes\": " + std::to_string(result.trend[i].resident) +
                ", \"heap_bytes\": " + std::to_string(result.trend[i].heap) + "}";
    return text + "]";
}

// Writes raw bytes and counts, leaving growth to the reader, and keeps the steps without counted
// frames that PrintSoak skips. The mode and method names go in unescaped, so they must hold no
// quotes or backslashes.
std::string SoakJson(const SoakResult& result) {
    std::string text = "{\n  \"partial\": " + std::string(result.partial ? "true" : "false") +
                       ",\n  \"frames\": " + std::to_string(result.frames) +
                       ",\n  \"warm_up_frames\": " + std::to_string(result.warmUpFrames) +
                       ",\n  \"resident_start_bytes\": " + std::to_string(result.residentStart) +
                       ",\n  \"resident_end_bytes\": " + std::to_string(result.residentEnd) +
                       ",\n  \"resident_peak_bytes\": " + std::to_string(result.residentPeak) +
                       ",\n  \"heap_start_bytes\": " + std::to_string(result.heapStart) +
                       ",\n  \"heap_end_bytes\": " + std::to_string(result.heapEnd) + TrendJson(result) +
                       ",\n  \"steps\": [";
    bool first = true;
    for (const SoakStep& step : result.steps) {
        const Combination& c = step.combination;
        // A longer line would be cut off by snprintf and leave broken JSON, so a field added here
        // must still fit.
        char line[256];
        std::snprintf(
            line, sizeof line,
            "%s\n    {\"n\": %u, \"mode\": \"%s\", \"threads\": %u, \"method\": \"%s\", \"frames\": %u, "
            "\"allocations\": %llu}",
            first ? "" : ",", c.n, ModeName(c.mode), c.threads, MethodName(c.method), step.frames,
            static_cast<unsigned long long>(step.allocations));
        text += line;
        first = false;
    }
    return text + "\n  ]\n}\n";
}

} // namespace rova::bench
