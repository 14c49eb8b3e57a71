// The program's own frames (gameLoop: GraphicsDevice, CubeRenderer, the worker pool) drawn one at a time
// at a chosen animation time and settings, with the picture each one presents.
#pragma once

#include "vulkan/Testing.h"

#include <windows.h>

namespace rova::test {

struct FrameSettings {
    double seconds = 0.0; // animation time
    unsigned n = 16;      // cubes per side
    bool immediate = true;
    unsigned threads = 4;
    bool burn = false;
    bool map = false; // Map/Unmap instead of UpdateSubresource
};

// Starts the program's gameLoop on `window` (once per process) on the Vulkan layer.
void StartProgram(HWND& window);
// Draws and presents one frame; with `capture`, the picture it presents (see TakeCapture).
d3d11::vulkan::CapturedImage ProgramFrame(const FrameSettings& settings, bool capture = true);

} // namespace rova::test
