// The keyboard controls: F1, F2, F3 and the Up and Down arrows by virtual-key code, '+' and '-' by
// character through charActions. Each handler keeps its setting within bounds; they run on the main
// thread between frames, so nothing here is locked. Auto-repeat is not filtered: a held key repeats.
#include "../loop/GameLoop.h"
#include "RenderSettings.h"

#include <thread>

namespace {

constexpr std::uint32_t maxCubesPerSide = 256;

unsigned HardwareThreadCount() {
    return std::thread::hardware_concurrency();
}

struct SettingValues {
    std::uint32_t cubes;
    std::int32_t mode;
    std::uint32_t threads;
    bool burn;
    std::int32_t method;
    bool operator==(const SettingValues&) const = default;
};

SettingValues CurrentSettings() {
    return {cubesPerSide, immediateMode, threadCount, burnCpu, useMapUnmap};
}

} // namespace

HardwareThreadQuery hardwareThreadQuery = HardwareThreadCount;

void GameLoop::BindCharActions() {
    charActions.insert({static_cast<std::uint16_t>(L'+'), std::bind(&GameLoop::IncreaseCubes, this)});
    charActions.insert({static_cast<std::uint16_t>(L'-'), std::bind(&GameLoop::DecreaseCubes, this)});
}

// A key that changes a setting is followed by OnSettingChanged (the trace's next burst).
void GameLoop::OnKeyDown(WPARAM key) {
    const SettingValues before = CurrentSettings();
    switch (key) {
    case VK_UP:
        IncreaseThreads();
        break;
    case VK_DOWN:
        DecreaseThreads();
        break;
    case VK_F1:
        ToggleMode();
        break;
    case VK_F2:
        ToggleBurnCpu();
        break;
    case VK_F3:
        ToggleMethod();
        break;
    default:
        break;
    }
    if (!(CurrentSettings() == before))
        OnSettingChanged();
}

void GameLoop::OnChar(std::uint16_t ch) {
    const SettingValues before = CurrentSettings();
    auto action = charActions.find(ch);
    if (action != charActions.end())
        action->second();
    if (!(CurrentSettings() == before))
        OnSettingChanged();
}

void GameLoop::IncreaseCubes() {
    if (cubesPerSide < maxCubesPerSide)
        ++cubesPerSide;
}

void GameLoop::DecreaseCubes() {
    if (cubesPerSide > 1)
        --cubesPerSide;
}

// The hardware is asked at every press; the setting may start above it (4 on a smaller machine).
void GameLoop::IncreaseThreads() {
    if (threadCount >= hardwareThreadQuery())
        return;
    ++threadCount;
    renderer.AddThreadContext();
}

void GameLoop::DecreaseThreads() {
    if (threadCount <= 1)
        return;
    --threadCount;
    renderer.RemoveThreadContext();
}

void GameLoop::ToggleMode() {
    immediateMode = immediateMode == 0 ? 1 : 0;
}

void GameLoop::ToggleBurnCpu() {
    burnCpu = !burnCpu;
}

void GameLoop::ToggleMethod() {
    useMapUnmap = useMapUnmap == 1 ? 0 : 1;
}
