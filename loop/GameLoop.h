// The application object: owns the graphics device, camera, cube renderer, frame timer and the
// character-key actions; runs set-up, the per-frame update and the per-frame drawing.
#pragma once

#include "../graphics/GraphicsDevice.h"
#include "../math/Camera.h"
#include "../render/CubeRenderer.h"
#include "FrameTimer.h"
#include "FrameTrace.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class DeviceTimer;

class GameLoop {
public:
    // Defined in GameLoop.cpp.
    void Initialize(HWND& window);
    void Tick(HWND& window);
    void Update(HWND& window);
    void Render();
    // Render's first and last steps, which the harness also takes: the two clears; Present and its
    // answer, which end the frame.
    void ClearTargets();
    void PresentFrame();
    // Defined in DeviceRemoval.cpp.
    // Present's result: a removed device ends the program through the quit message, with one line on
    // stderr and ExitDeviceRemoved; any other result is followed by the next frame.
    void OnPresented(HRESULT result);

    // Defined in GameLoop.cpp.
    void SetupCamera(HWND& window);

    // Defined in Tracing.cpp: ROVA_TRACE=FILE, a timeline of the first frames and of the first after each
    // change of a setting, written to FILE when the message loop ends.
    void StartTrace(const std::string& path);
    void OnSettingChanged();
    void FinishTrace();

    // Defined in app/KeyHandlers.cpp (BuildTitle: app/Title.cpp).
    void BindCharActions();
    wchar_t* BuildTitle(std::uint32_t fps);
    void OnKeyDown(WPARAM key);
    void OnChar(std::uint16_t ch);
    void IncreaseCubes();
    void DecreaseCubes();
    void IncreaseThreads();
    void DecreaseThreads();
    void ToggleMode();
    void ToggleBurnCpu();
    void ToggleMethod();

    GraphicsDevice graphics;
    Camera camera;
    CubeRenderer renderer;
    FrameTimer timer;
    std::map<std::uint16_t, std::function<void()>> charActions;
    bool deviceRemoved = false; // no frame is drawn once set
    FrameTrace trace;           // off unless started (ROVA_TRACE, rova-bench's --trace)
    unsigned framesToTrace = 0; // the next frames Tick begins traced, while the trace is on

    // The program's own trace (Tracing.cpp).
    struct ProgramTrace {
        std::string path;                   // empty: no trace
        DeviceTimer* deviceTimer = nullptr; // brackets the traced frames; released once the file is written
        std::int64_t zero = 0;              // the trace's start, in counter ticks
        std::vector<std::pair<std::uint32_t, std::string>> settings; // each burst's first frame, settings
    } programTrace;

    static constexpr int ExitDeviceRemoved = 2; // the program's exit code after its device was lost
};

extern GameLoop gameLoop;

// The number of hardware threads, asked at every Up press. Points at std::thread::hardware_concurrency;
// tests point it elsewhere to stand for a machine of another size.
using HardwareThreadQuery = unsigned (*)();
extern HardwareThreadQuery hardwareThreadQuery;
