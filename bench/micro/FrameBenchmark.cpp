// CPU cost of one frame of the program on the null device (recording off, so the device does next to
// nothing): the system's per-cube work, its dispatch over the worker pool and the layer's call
// overhead. Reports ns_per_cube = wall time per frame / N^2. Arguments: threads (0 = Immediate mode,
// else Deferred with that thread count), Burn CPU (0/1), cubes per side.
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

void Frame(benchmark::State& state) {
    InitializeOnce();
    const auto threads = static_cast<unsigned>(state.range(0));
    rova::harness::ApplySettings(gameLoop, {.cubesPerSide = static_cast<unsigned>(state.range(2)),
                                            .immediate = threads == 0,
                                            .threads = threads == 0 ? 4 : threads,
                                            .burnCpu = state.range(1) != 0});
    gameLoop.Render(); // warm-up: first-use growth of the contexts' storage

    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        gameLoop.Render(); // clear, all cubes, present
    std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    const double cubes = static_cast<double>(cubesPerSide) * cubesPerSide;
    state.counters["ns_per_cube"] = elapsed.count() / (static_cast<double>(state.iterations()) * cubes);
    state.SetLabel(threads == 0 ? "Immediate" : "Deferred T=" + std::to_string(threads));
}

BENCHMARK(Frame)
    ->ArgNames({"threads", "burn", "n"})
    ->ArgsProduct({{0, 1, 2, 4, 8}, {0, 1}, {64, 256}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
