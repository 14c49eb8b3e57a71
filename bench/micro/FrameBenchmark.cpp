// CPU cost of one frame of the program on the null device (recording off, so the device does next to
// nothing): the system's per-cube work, its dispatch over the worker pool and the layer's call
// overhead. Reports ns_per_cube = wall time per frame / N^2. Arguments: threads (0 = Immediate mode,
// else Deferred with that thread count), Burn CPU (0/1), cubes per side. TracedFrame: the same with
// every frame traced, for the cost of tracing.
#include "Harness.h"

#include "app/RenderSettings.h"

#include <NativeWindow.h>
#include <null/NullDevice.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

namespace {

void InitializeOnce() {
    static bool initialized = false;
    if (initialized)
        return;
    initialized = true;
    std::filesystem::current_path(ROVA_SHADER_DIR); // the program reads Tutorial05.fx from here
    static HWND window = rova::user32::CreateOffscreenWindow(1008, 985);
    rova::harness::Initialize(gameLoop, window, rova::d3d11::Backend::Null);
    rova::d3d11::null::SetRecording(gameLoop.graphics.GetDevice(), false);
}

// Spans a frame records at most (its main lane: 5 and one per task): the lanes are emptied before one
// of them could fill, so that no span of a traced frame is dropped.
constexpr std::size_t kTraceSpans = 4096;
constexpr std::size_t kSpansPerFrame = 64;

void Settle(benchmark::State& state) {
    InitializeOnce();
    const auto threads = static_cast<unsigned>(state.range(0));
    rova::harness::ApplySettings(gameLoop, {.cubesPerSide = static_cast<unsigned>(state.range(2)),
                                            .immediate = threads == 0,
                                            .threads = threads == 0 ? 4 : threads,
                                            .burnCpu = state.range(1) != 0});
    gameLoop.Render(); // warm-up: first-use growth of the contexts' storage
    state.SetLabel(threads == 0 ? "Immediate" : "Deferred T=" + std::to_string(threads));
}

void Report(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    const double cubes = static_cast<double>(cubesPerSide) * cubesPerSide;
    state.counters["ns_per_cube"] = elapsed.count() / (static_cast<double>(state.iterations()) * cubes);
}

void Frame(benchmark::State& state) {
    Settle(state);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        gameLoop.Render(); // clear, all cubes, present
    Report(state, start);
}

// The same frame with every frame traced (loop/FrameTrace.h; the program's own trace also brackets its
// traced frames with three timestamp queries, not counted here).
void TracedFrame(benchmark::State& state) {
    Settle(state);
    FrameTrace& trace = gameLoop.trace;
    trace.Start(static_cast<unsigned>(gameLoop.renderer.Workers().Size()), kTraceSpans);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (trace.Lane(FrameTrace::kMainLane).size() + kSpansPerFrame > kTraceSpans)
            trace.Clear();
        trace.BeginFrame(true);
        gameLoop.Render(); // ends the traced frame at Present
    }
    Report(state, start);
    trace.Stop();
    trace.Clear();
}

BENCHMARK(Frame)
    ->ArgNames({"threads", "burn", "n"})
    ->ArgsProduct({{0, 1, 2, 4, 8}, {0, 1}, {64, 256}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(TracedFrame)
    ->ArgNames({"threads", "burn", "n"})
    ->ArgsProduct({{0, 4, 8}, {0}, {64, 256}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
