// rova-vulkan-bench: frames of the program's own drawing (gameLoop on an offscreen window) on the Vulkan
// layer, for N = 64, 128, 256, Immediate and Deferred with T = 1, 2, 4, 8, both update methods. Prints
// frames per second, nanoseconds per draw, and where the main thread's time goes: recording (RenderRange,
// or DispatchTasks until every task is done), executing the command lists, presenting, and blocked on the
// frames in flight. Not a test: it asserts nothing. Options: --frames K (20), --size S (1024), --quick,
// --serial (wait until the GPU is idle before each frame, so that recording does not share the CPU with
// the software rasterizer still drawing the previous frame: the recording cost alone; fps and ns/draw
// then leave out the GPU's time).
#include "vulkan/Testing.h"

#include "Harness.h"
#include "NativeWindow.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Phases {
    double record = 0, execute = 0, present = 0, wait = 0, total = 0;
};

std::uint64_t FenceWait() {
    rova::d3d11::vulkan::LayerStatistics statistics{};
    rova::d3d11::vulkan::GetLayerStatistics(gameLoop.graphics.GetDevice(), &statistics);
    return statistics.fenceWaitNanoseconds;
}

// GameLoop::Render with a clock between its steps. The clears are where the frame waits for its slot;
// the rest of their time is counted as recording.
Phases Frame() {
    const std::uint64_t waitBefore = FenceWait();
    const rova::harness::FrameTimes times = rova::harness::RenderFrame(gameLoop);
    Phases p;
    p.wait = static_cast<double>(FenceWait() - waitBefore) / 1e6;
    p.record = (times.clears + times.cubes) * 1e3 - p.wait;
    p.execute = times.execute * 1e3;
    p.present = times.present * 1e3;
    p.total = (times.clears + times.cubes + times.execute + times.present) * 1e3;
    return p;
}

bool serial = false;

void Run(unsigned n, bool immediate, unsigned threads, rova::harness::UploadMethod method, int frames) {
    rova::harness::ApplySettings(
        gameLoop, {.cubesPerSide = n, .immediate = immediate, .threads = threads, .method = method});
    for (int i = 0; i < 3; ++i)
        Frame();
    Phases sum;
    for (int i = 0; i < frames; ++i) {
        if (serial)
            rova::d3d11::vulkan::WaitForGpu(gameLoop.graphics.GetDevice());
        const Phases p = Frame();
        sum.record += p.record;
        sum.execute += p.execute;
        sum.present += p.present;
        sum.wait += p.wait;
        sum.total += p.total;
    }
    const double perFrame = sum.total / frames;
    const double draws = static_cast<double>(n) * n;
    char mode[16];
    std::snprintf(mode, sizeof mode, immediate ? "Immediate" : "Deferred %u", threads);
    std::printf("%4u  %-11s %-17s %8.1f %9.0f %9.2f %9.2f %9.2f %9.2f\n", n, mode,
                rova::harness::UploadMethodName(method), 1000.0 / perFrame, perFrame * 1e6 / draws,
                sum.record / frames, sum.execute / frames, sum.present / frames, sum.wait / frames);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    int frames = 20;
    unsigned size = 1024;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            size = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else if (!std::strcmp(argv[i], "--serial"))
            serial = true;
    }
    if (chdir(ROVA_SHADER_DIR) != 0) {
        std::perror("rova-vulkan-bench: " ROVA_SHADER_DIR);
        return 1;
    }
    HWND window = rova::user32::CreateOffscreenWindow(size, size);
    rova::harness::Initialize(gameLoop, window, rova::d3d11::Backend::Vulkan);
    std::printf("Vulkan layer, offscreen %ux%u, %d measured frames per row (after 3 warm-up frames)%s\n",
                size, size, frames, serial ? ", GPU idle before each frame" : "");
    std::printf(
        "   N  mode        method                 fps   ns/draw record ms  exec ms  pres ms  wait ms\n");
    const std::vector<unsigned> sizes =
        quick ? std::vector<unsigned>{64} : std::vector<unsigned>{64, 128, 256};
    for (unsigned n : sizes) {
        for (rova::harness::UploadMethod method : rova::harness::kUploadMethods) {
            Run(n, true, 4, method, frames);
            for (unsigned threads : {1u, 2u, 4u, 8u})
                Run(n, false, threads, method, frames);
        }
    }
    return 0;
}
