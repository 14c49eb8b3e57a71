// The window title: measured frames per second and the five settings, rebuilt every frame. The caller
// frees the returned buffer with delete[].
#include "../loop/GameLoop.h"
#include "RenderSettings.h"

#include <cwchar>

namespace {

constexpr std::size_t titleLength = 256; // the longest possible text has 145 characters

} // namespace

wchar_t* GameLoop::BuildTitle(std::uint32_t fps) {
    wchar_t* text = new wchar_t[titleLength];
    // %ls: a wide string wherever the program is built (plain %s means a narrow one outside Windows).
    std::swprintf(
        text, titleLength,
        L"FPS: %u - (-) Cubes (+) : %u - Threads \u2191 %u \u2193 - Mode (F1) : %ls - Burn CPU (F2) : "
        L"%ls - Method (F3): %ls",
        static_cast<unsigned>(fps), static_cast<unsigned>(cubesPerSide * cubesPerSide),
        static_cast<unsigned>(threadCount), immediateMode == 1 ? L"Immediate" : L"Deferred",
        burnCpu ? L"True" : L"False", useMapUnmap == 0 ? L"UpdateSubresource" : L"Map/Unmap");
    return text;
}
