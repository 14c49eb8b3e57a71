// The program's frame, taken apart at its own seams. The first runner uses the process's gameLoop; a
// later one (another target) gets a GameLoop of its own, kept to the end of the process like the
// program's, since the system releases its Direct3D objects only with the process.
#include "RovaRunner.h"

#include "Backend.h"
#include "NativeWindow.h"
#include "vulkan/Testing.h"

#include "app/RenderSettings.h"

#include <chrono>
#include <cstdlib>

namespace rova::bench {
namespace {

constexpr unsigned kMaxLoops = 8;
GameLoop* extraLoops[kMaxLoops]; // never freed: reachable to the end, as gameLoop is
unsigned loopsHandedOut = 0;

GameLoop* AcquireLoop() {
    if (loopsHandedOut == 0) {
        ++loopsHandedOut;
        return &gameLoop;
    }
    if (loopsHandedOut > kMaxLoops)
        return nullptr;
    GameLoop* loop = new GameLoop{};
    extraLoops[loopsHandedOut++ - 1] = loop;
    return loop;
}

LRESULT CALLBACK BenchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

bool RovaRunner::CreateTargetWindow(std::string* error) {
    if (target != Target::Window) {
        window = user32::CreateOffscreenWindow(width, height);
        if (window == nullptr)
            *error = "cannot create an offscreen window";
        return window != nullptr;
    }
    if (std::getenv("DISPLAY") == nullptr) {
        *error = "the window target needs a display (DISPLAY is not set)";
        return false;
    }
    static bool registered = false;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!registered) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = BenchWindowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = L"RovaBenchWindow";
        registered = RegisterClassExW(&windowClass) != 0;
    }
    window = CreateWindowExW(0, L"RovaBenchWindow", L"rova-bench", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, static_cast<int>(width), static_cast<int>(height), nullptr,
                             nullptr, instance, nullptr);
    if (window == nullptr) {
        *error = "cannot create the window";
        return false;
    }
    RECT client{};
    GetClientRect(window, &client);
    width = static_cast<unsigned>(client.right - client.left);
    height = static_cast<unsigned>(client.bottom - client.top);
    return true;
}

bool RovaRunner::Initialize(Target newTarget, unsigned newWidth, unsigned newHeight, std::string* error) {
    target = newTarget;
    width = newWidth;
    height = newHeight;
    loop = AcquireLoop();
    if (loop == nullptr) {
        *error = "too many targets in one run";
        return false;
    }
    if (!CreateTargetWindow(error))
        return false;
    d3d11::Backend previous = d3d11::SelectedBackend();
    d3d11::SelectBackend(target == Target::Null ? d3d11::Backend::Null : d3d11::Backend::Vulkan);
    loop->Initialize(window); // the program's own set-up; it ends the process on a failed step
    d3d11::SelectBackend(previous);
    if (target == Target::Window) {
        ShowWindow(window, SW_SHOW);
        PumpMessages();
    }
    return true;
}

void RovaRunner::Apply(const Combination& combination) {
    cubesPerSide = combination.n;
    immediateMode = combination.mode == Mode::Immediate ? 1 : 0;
    burnCpu = combination.burn;
    useMapUnmap = combination.method == Method::MapUnmap ? 1 : 0;
    if (combination.mode == Mode::Deferred) {
        // As the Up and Down keys do, but for this loop's own contexts.
        threadCount = combination.threads;
        while (loop->graphics.GetDeferredContextCount() < threadCount) {
            unsigned before = loop->graphics.GetDeferredContextCount();
            loop->renderer.AddThreadContext();
            if (loop->graphics.GetDeferredContextCount() == before)
                break; // creation failed; the renderer splits over the contexts that exist
        }
        while (loop->graphics.GetDeferredContextCount() > threadCount)
            loop->renderer.RemoveThreadContext();
    }
}

void RovaRunner::PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

FramePhases RovaRunner::RunFrame() {
    FramePhases phases;
    if (target == Target::Window)
        PumpMessages();
    auto start = std::chrono::steady_clock::now();
    loop->Tick(window);
    double tick = Since(start);

    // The clears open the frame: where the layer may wait for a free frame, so they count as waiting.
    start = std::chrono::steady_clock::now();
    static const FLOAT black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    GraphicsDevice& graphics = loop->graphics;
    ID3D11DeviceContext* context = graphics.GetImmediateContext();
    context->ClearRenderTargetView(graphics.GetRenderTargetView(), black);
    context->ClearDepthStencilView(graphics.GetDepthStencilView(), D3D11_CLEAR_DEPTH, 1.0f, 0);
    double clears = Since(start);

    start = std::chrono::steady_clock::now();
    if (immediateMode) {
        loop->renderer.Render(loop->camera);
        phases.record = tick + Since(start);
    } else {
        loop->renderer.DispatchTasks(loop->camera);
        phases.record = tick + Since(start);
        start = std::chrono::steady_clock::now();
        loop->renderer.ExecuteCommandLists();
        phases.execute = Since(start);
    }

    start = std::chrono::steady_clock::now();
    graphics.Present();
    phases.present = clears + Since(start);
    return phases;
}

bool RovaRunner::RunCapturedFrame(std::vector<std::uint8_t>* rgba, std::string* error) {
    if (target == Target::Null) {
        *error = "the null device draws no pixels";
        return false;
    }
    d3d11::vulkan::RequestPresentCapture();
    RunFrame();
    d3d11::vulkan::CapturedImage image;
    if (!d3d11::vulkan::TakePresentCapture(&image)) {
        *error = "the layer captured no image";
        return false;
    }
    if (image.width != width || image.height != height) {
        *error =
            "the captured image is " + std::to_string(image.width) + " x " + std::to_string(image.height);
        return false;
    }
    *rgba = std::move(image.rgba);
    return true;
}

} // namespace rova::bench
