// Sets up the process-wide gameLoop once, on the null Direct3D device (every call recorded) and an
// offscreen window, with the shaders from the source tree. gameLoop is the program's own object; it is
// initialised only once per process, as in the program.
#pragma once

#include "Harness.h"

#include "NativeWindow.h"
#include "null/NullDevice.h"

#include <filesystem>

inline void InitializeGameLoopOnNullDevice() {
    static bool initialized = false;
    if (initialized)
        return;
    initialized = true;
    rova::d3d11::null::SetRecordingForNewDevices(true);
    std::filesystem::current_path(ROVA_SHADER_DIR); // Tutorial05.fx is read from the working directory
    static HWND window = rova::user32::CreateOffscreenWindow(640, 480);
    rova::harness::Initialize(gameLoop, window, rova::d3d11::Backend::Null);
    rova::d3d11::null::SetRecordingForNewDevices(false);
}
