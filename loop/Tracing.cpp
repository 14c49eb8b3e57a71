// The program's ROVA_TRACE=FILE: the first frames after start and after each change of a setting are
// traced (a burst of a few frames, up to a bounded total that the device timer's turn also holds), with
// their device time, and written as one trace-event process per burst when the message loop ends. The
// title stays the program's only report on screen; a file that cannot be written is one stderr line.
#include "GameLoop.h"

#include "../app/RenderSettings.h"
#include "DeviceTimer.h"
#include "TraceFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr unsigned kFramesPerBurst = 4;
constexpr unsigned kMostFrames = static_cast<unsigned>(DeviceTimer::kTurnFrames);
constexpr std::size_t kSpansPerLane = 4096; // a frame's main lane holds 5 spans and one per task
constexpr auto kDeviceWait = std::chrono::milliseconds(500); // for the last frames' timestamps at exit

// The five settings as a process name: "ROVA Deferred T=4 N=64 UpdateSubresource" (+ " Burn CPU").
std::string SettingsName() {
    std::string name = immediateMode ? "ROVA Immediate" : "ROVA Deferred T=" + std::to_string(threadCount);
    name += " N=" + std::to_string(cubesPerSide);
    name += useMapUnmap ? " Map/Unmap" : " UpdateSubresource";
    if (burnCpu)
        name += " Burn CPU";
    return name;
}

void WaitForDevice(DeviceTimer& timer, ID3D11DeviceContext* context) {
    const auto until = std::chrono::steady_clock::now() + kDeviceWait;
    timer.Collect(context);
    while (timer.Pending() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        timer.Collect(context);
    }
}

} // namespace

void GameLoop::StartTrace(const std::string& path) {
    programTrace.path = path;
    trace.Start(static_cast<unsigned>(renderer.Workers().Size()), kSpansPerLane);
    programTrace.zero = FrameTrace::Now();
    programTrace.deviceTimer = new DeviceTimer; // not released at exit, like the device it queries
    if (!programTrace.deviceTimer->Create(graphics.GetDevice()))
        std::fputs("rova: ROVA_TRACE: no timestamp queries; the trace has no device lane\n", stderr);
    OnSettingChanged();
}

// A burst that has not begun is replaced by the new one.
void GameLoop::OnSettingChanged() {
    if (programTrace.path.empty())
        return;
    const std::uint32_t next = trace.FramesTraced();
    framesToTrace = std::min(kFramesPerBurst, kMostFrames - std::min(kMostFrames, next));
    if (framesToTrace == 0)
        return;
    auto& settings = programTrace.settings;
    if (!settings.empty() && settings.back().first == next)
        settings.back().second = SettingsName();
    else
        settings.emplace_back(next, SettingsName());
}

void GameLoop::FinishTrace() {
    if (programTrace.path.empty())
        return;
    trace.Stop();
    if (DeviceTimer* timer = programTrace.deviceTimer; timer != nullptr) {
        WaitForDevice(*timer, graphics.GetImmediateContext());
        PlaceDeviceSpans(trace, *timer);
        timer->Release();
    }
    const std::int64_t frequency = FrameTrace::Frequency();
    std::vector<TraceProcess> processes;
    const auto& settings = programTrace.settings;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const std::uint32_t end = i + 1 < settings.size() ? settings[i + 1].first : UINT32_MAX;
        processes.push_back(
            TraceProcessOf(trace, settings[i].second, programTrace.zero, frequency, settings[i].first, end));
        if (processes.back().threads.empty()) // the program ended before the burst's first frame
            processes.pop_back();
    }
    std::string error;
    if (!WriteTraceFile(programTrace.path, processes, &error))
        std::fprintf(stderr, "rova: %s\n", error.c_str());
}
