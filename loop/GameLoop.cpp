// The application object's set-up and frame: Initialize once with the main window, then Tick (timer,
// title, animation time) and Render (clear, cubes, present) on every idle iteration, until the device is
// lost (DeviceRemoval.cpp). Construction happens at static initialisation; the storage of gameLoop is
// zero-filled before the members are built.
#include "GameLoop.h"

GameLoop gameLoop{};

void GameLoop::Initialize(HWND& window) {
    graphics.Initialize(window);
    SetupCamera(window);
    BindCharActions();
    renderer.Initialize(this);
}

void GameLoop::Tick(HWND& window) {
    timer.Tick([this, &window]() { Update(window); });
}

void GameLoop::Update(HWND& window) {
    std::uint32_t fps = timer.GetFramesPerSecond();
    wchar_t* text = BuildTitle(fps);
    SetWindowTextW(window, text);
    delete[] text;
    renderer.Update(timer);
}

void GameLoop::Render() {
    if (deviceRemoved) // the quit message is on its way
        return;
    static const FLOAT black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    ID3D11DeviceContext* context = graphics.GetImmediateContext();
    context->ClearRenderTargetView(graphics.GetRenderTargetView(), black);
    context->ClearDepthStencilView(graphics.GetDepthStencilView(), D3D11_CLEAR_DEPTH, 1.0f, 0);
    renderer.Render(camera);
    OnPresented(graphics.Present());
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
