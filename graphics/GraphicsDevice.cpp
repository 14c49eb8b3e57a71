// Set-up of the Direct3D 11 device, the swap chain on the main window, the back-buffer and depth views
// and the viewport, all sized once from the client area; and the per-frame Present. Window resizes are
// deliberately not followed. A set-up step whose object cannot be made ends the program (stderr line,
// exit code 1): every frame needs all of them.
#include "GraphicsDevice.h"

#include "SetupFailure.h"

namespace {

struct ClientSize {
    UINT width;
    UINT height;
};

ClientSize ReadClientSize(HWND window) {
    RECT client = {};
    GetClientRect(window, &client);
    return {static_cast<UINT>(client.right - client.left), static_cast<UINT>(client.bottom - client.top)};
}

} // namespace

GraphicsDevice::GraphicsDevice() : featureLevel(D3D_FEATURE_LEVEL_11_0) {}

void GraphicsDevice::Initialize(HWND& window) {
    InitDevice();
    InitSwapChain(window);
    InitRenderTarget();
    InitDepthStencil(window);
    InitViewport(window);
}

void GraphicsDevice::InitDevice() {
    static const D3D_DRIVER_TYPE driverTypes[] = {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP,
                                                  D3D_DRIVER_TYPE_REFERENCE};
    static const D3D_FEATURE_LEVEL featureLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                                      D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
    // Flags 0: not single-threaded, since worker threads record on deferred contexts.
    HRESULT hr = E_FAIL;
    for (D3D_DRIVER_TYPE driverType : driverTypes) {
        hr = D3D11CreateDevice(nullptr, driverType, nullptr, 0, featureLevels, 4, D3D11_SDK_VERSION, &device,
                               &featureLevel, &immediateContext);
        // A runtime without 11.1 rejects the whole list; ask again from 11.0 down.
        if (hr == E_INVALIDARG)
            hr = D3D11CreateDevice(nullptr, driverType, nullptr, 0, &featureLevels[1], 3, D3D11_SDK_VERSION,
                                   &device, &featureLevel, &immediateContext);
        if (SUCCEEDED(hr))
            break;
    }
    if (FAILED(hr) || !device || !immediateContext)
        ExitOnSetupFailure("no Direct3D 11 device (hardware, WARP or reference) could be created");
}

void GraphicsDevice::InitSwapChain(HWND& window) {
    const ClientSize size = ReadClientSize(window);

    IDXGIFactory1* factory = nullptr;
    IDXGIDevice* dxgiDevice = nullptr;
    if (SUCCEEDED(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgiDevice)))) {
        IDXGIAdapter* adapter = nullptr;
        if (SUCCEEDED(dxgiDevice->GetAdapter(&adapter))) {
            adapter->GetParent(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory));
            adapter->Release();
        }
        dxgiDevice->Release();
    }
    if (!factory)
        ExitOnSetupFailure("the DXGI factory of the Direct3D 11 device cannot be found");

    IDXGIFactory2* factory2 = nullptr;
    factory->QueryInterface(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory2));
    if (factory2) {
        DXGI_SWAP_CHAIN_DESC1 desc = {};
        desc.Width = size.width;
        desc.Height = size.height;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.Stereo = FALSE;
        desc.SampleDesc.Count = 1;
        desc.SampleDesc.Quality = 0;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 2;
        desc.Scaling = DXGI_SCALING_STRETCH;
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
        desc.Flags = 0;
        IDXGISwapChain1* swapChain1 = nullptr;
        if (SUCCEEDED(
                factory2->CreateSwapChainForHwnd(device, window, &desc, nullptr, nullptr, &swapChain1))) {
            swapChain1->QueryInterface(__uuidof(IDXGISwapChain), reinterpret_cast<void**>(&swapChain));
            swapChain1->Release();
        }
        factory2->Release();
    } else {
        DXGI_SWAP_CHAIN_DESC desc = {};
        desc.BufferDesc.Width = size.width;
        desc.BufferDesc.Height = size.height;
        desc.BufferDesc.RefreshRate.Numerator = 60;
        desc.BufferDesc.RefreshRate.Denominator = 1;
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
        desc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
        desc.SampleDesc.Count = 1;
        desc.SampleDesc.Quality = 0;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 1;
        desc.OutputWindow = window;
        desc.Windowed = TRUE;
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        desc.Flags = 0;
        factory->CreateSwapChain(device, &desc, &swapChain);
    }
    factory->Release();
    if (!swapChain)
        ExitOnSetupFailure("no swap chain could be created on the main window");
}

void GraphicsDevice::InitRenderTarget() {
    ID3D11Texture2D* backBuffer = nullptr;
    swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&backBuffer));
    if (!backBuffer)
        ExitOnSetupFailure("the swap chain's back buffer is not available");
    device->CreateRenderTargetView(backBuffer, nullptr, &renderTargetView);
    backBuffer->Release(); // the view keeps the back buffer alive
    if (!renderTargetView)
        ExitOnSetupFailure("no render-target view of the back buffer could be created");
}

void GraphicsDevice::InitDepthStencil(HWND& window) {
    const ClientSize size = ReadClientSize(window);

    D3D11_TEXTURE2D_DESC textureDesc = {};
    textureDesc.Width = size.width;
    textureDesc.Height = size.height;
    textureDesc.MipLevels = 1;
    textureDesc.ArraySize = 1;
    textureDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    textureDesc.SampleDesc.Count = 1;
    textureDesc.SampleDesc.Quality = 0;
    textureDesc.Usage = D3D11_USAGE_DEFAULT;
    textureDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    textureDesc.CPUAccessFlags = 0;
    textureDesc.MiscFlags = 0;
    device->CreateTexture2D(&textureDesc, nullptr, &depthStencil);
    if (!depthStencil)
        ExitOnSetupFailure("no depth buffer could be created");

    D3D11_DEPTH_STENCIL_VIEW_DESC viewDesc = {};
    viewDesc.Format = textureDesc.Format;
    viewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    viewDesc.Flags = 0;
    viewDesc.Texture2D.MipSlice = 0;
    device->CreateDepthStencilView(depthStencil, &viewDesc, &depthStencilView);
    if (!depthStencilView)
        ExitOnSetupFailure("no depth-stencil view could be created");

    immediateContext->OMSetRenderTargets(1, &renderTargetView, depthStencilView);
}

void GraphicsDevice::InitViewport(HWND& window) {
    const ClientSize size = ReadClientSize(window);
    viewport.TopLeftX = 0.0f;
    viewport.TopLeftY = 0.0f;
    viewport.Width = static_cast<FLOAT>(size.width);
    viewport.Height = static_cast<FLOAT>(size.height);
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    immediateContext->RSSetViewports(1, &viewport);
}

// Sync interval 0: the frame rate is not tied to the display. The result is the caller's to judge.
HRESULT GraphicsDevice::Present() {
    return swapChain->Present(0, 0);
}
