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

} // namespace

HardwareThreadQuery hardwareThreadQuery = HardwareThreadCount;

void GameLoop::BindCharActions() {
    charActions.insert({static_cast<std::uint16_t>(L'+'), std::bind(&GameLoop::IncreaseCubes, this)});
    charActions.insert({static_cast<std::uint16_t>(L'-'), std::bind(&GameLoop::DecreaseCubes, this)});
}

void GameLoop::OnKeyDown(WPARAM key) {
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
}

void GameLoop::OnChar(std::uint16_t ch) {
    auto action = charActions.find(ch);
    if (action != charActions.end())
        action->second();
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
