// The application object's set-up and frame: Initialize once with the main window, then Tick (timer,
// title, animation time) and Render (clear, cubes, present) on every idle iteration, until the device is
// lost (DeviceRemoval.cpp). Construction happens at static initialisation; the storage of gameLoop is
// zero-filled before the members are built.
#include "GameLoop.h"

#include "DeviceTimer.h"

GameLoop gameLoop{};

void GameLoop::Initialize(HWND& window) {
    graphics.Initialize(window);
    SetupCamera(window);
    BindCharActions();
    renderer.Initialize(this);
}

// A traced frame begins here: its Frame span runs from Tick to Present's return.
void GameLoop::Tick(HWND& window) {
    trace.BeginFrame(framesToTrace > 0);
    if (framesToTrace > 0)
        --framesToTrace;
    const std::int64_t begin = trace.Mark();
    timer.Tick([this, &window]() { Update(window); });
    trace.AddSince(FrameTrace::kMainLane, TraceSpanKind::App, begin);
}

void GameLoop::Update(HWND& window) {
    std::uint32_t fps = timer.GetFramesPerSecond();
    wchar_t* text = BuildTitle(fps);
    SetWindowTextW(window, text);
    delete[] text;
    renderer.Update(timer);
}

// A traced frame of the program's own trace has its device work bracketed, from the clears to Present.
void GameLoop::Render() {
    if (deviceRemoved) // the quit message is on its way
        return;
    DeviceTimer* deviceTimer = trace.Tracing() ? programTrace.deviceTimer : nullptr;
    if (deviceTimer != nullptr)
        deviceTimer->Begin(graphics.GetImmediateContext());
    ClearTargets();
    renderer.Render(camera);
    if (deviceTimer != nullptr)
        deviceTimer->End(graphics.GetImmediateContext());
    PresentFrame();
}

void GameLoop::ClearTargets() {
    static const FLOAT black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const std::int64_t begin = trace.Mark();
    ID3D11DeviceContext* context = graphics.GetImmediateContext();
    context->ClearRenderTargetView(graphics.GetRenderTargetView(), black);
    context->ClearDepthStencilView(graphics.GetDepthStencilView(), D3D11_CLEAR_DEPTH, 1.0f, 0);
    trace.AddSince(FrameTrace::kMainLane, TraceSpanKind::Clears, begin);
}

void GameLoop::PresentFrame() {
    const std::int64_t begin = trace.Mark();
    OnPresented(graphics.Present());
    trace.AddSince(FrameTrace::kMainLane, TraceSpanKind::Present, begin);
    trace.EndFrame();
}

void GameLoop::SetupCamera(HWND& window) {
    camera.eye = MakeVector(0.0f, 0.0f, -camera.distance, 0.0f);
    camera.at = MakeVector(0.0f, 0.0f, 0.0f, 0.0f);
    camera.up = MakeVector(0.0f, 1.0f, 0.0f, 0.0f);
    camera.UpdateView();
    RECT client = {}; // the result is not examined; a failed call leaves an empty area
    GetClientRect(window, &client);
    camera.UpdateProjection(static_cast<unsigned>(client.right - client.left),
                            static_cast<unsigned>(client.bottom - client.top));
}
