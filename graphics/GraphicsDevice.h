// The Direct3D 11 objects of the program: device, immediate context, swap chain on the main window,
// render-target and depth views, viewport, and one deferred context with a command-list slot per task.
#pragma once

#include <d3d11.h>
#include <dxgi1_2.h>
#include <windows.h>

#include <vector>

class GraphicsDevice {
public:
    GraphicsDevice();
    ~GraphicsDevice(); // releases the deferred contexts; the other objects live until the process ends
    GraphicsDevice(const GraphicsDevice&) = delete;
    GraphicsDevice& operator=(const GraphicsDevice&) = delete;

    void Initialize(HWND& window);

    ID3D11Device* GetDevice() const { return device; }
    ID3D11DeviceContext* GetImmediateContext() const { return immediateContext; }
    ID3D11RenderTargetView* GetRenderTargetView() const { return renderTargetView; }
    ID3D11DepthStencilView* GetDepthStencilView() const { return depthStencilView; }
    const D3D11_VIEWPORT* GetViewport() const { return &viewport; }
    D3D_FEATURE_LEVEL GetFeatureLevel() const { return featureLevel; }
    HRESULT Present();

    void AddDeferredContexts(unsigned count);
    void RemoveDeferredContext();
    ID3D11DeviceContext* GetDeferredContext(unsigned index) const { return deferredContexts[index]; }
    ID3D11CommandList** GetCommandListSlot(unsigned index) { return &commandLists[index]; }
    unsigned GetDeferredContextCount() const { return static_cast<unsigned>(deferredContexts.size()); }

private:
    void InitDevice();
    void InitSwapChain(HWND& window);
    void InitRenderTarget();
    void InitDepthStencil(HWND& window);
    void InitViewport(HWND& window);

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* immediateContext = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11RenderTargetView* renderTargetView = nullptr;
    ID3D11DepthStencilView* depthStencilView = nullptr;
    ID3D11Texture2D* depthStencil = nullptr;
    std::vector<ID3D11DeviceContext*> deferredContexts; // same length as commandLists, at most threadCount
    std::vector<ID3D11CommandList*> commandLists;       // null between frames
    D3D11_VIEWPORT viewport = {};
    D3D_FEATURE_LEVEL featureLevel;
};
