// Sets up the process-wide gameLoop once, on the null Direct3D device and an offscreen window, with the
// shaders from the source tree. gameLoop is the program's own object; it is initialised only once per
// process, as in the program, and each test brings the deferred contexts back to threadCount itself.
#pragma once

#include "loop/GameLoop.h"

#include "Backend.h"
#include "NativeWindow.h"

#include <filesystem>

inline void InitializeGameLoopOnNullDevice() {
    static bool initialized = false;
    if (initialized)
        return;
    initialized = true;
    rova::d3d11::SelectBackend(rova::d3d11::Backend::Null);
    std::filesystem::current_path(ROVA_SHADER_DIR); // Tutorial05.fx is read from the working directory
    static HWND window = rova::user32::CreateOffscreenWindow(640, 480);
    gameLoop.Initialize(window);
}

// Adds or drops pairs until there are exactly `count` deferred contexts.
inline void SetDeferredContextCount(unsigned count) {
    while (gameLoop.graphics.GetDeferredContextCount() < count)
        gameLoop.graphics.AddDeferredContexts(1);
    while (gameLoop.graphics.GetDeferredContextCount() > count)
        gameLoop.graphics.RemoveDeferredContext();
}
