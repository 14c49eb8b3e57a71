// DXGI for the null device: the adapter and factory that made it, and swap chains on any window the
// windows layer knows (offscreen ones included) whose back buffer is a plain null texture.
#pragma once

#include "Objects.h"

#include <dxgi1_2.h>

namespace rova::d3d11::null {

class Device;

class Factory final : public ComObject<Factory, IDXGIFactory2> {
public:
    static constexpr ObjectKind kKind = ObjectKind::Factory;
    explicit Factory(bool dxgi12) : dxgi12(dxgi12) {}
    bool Implements(REFIID riid) const;

    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
    HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown* pDevice, DXGI_SWAP_CHAIN_DESC* pDesc,
                                              IDXGISwapChain** ppSwapChain) override;
    HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* pDevice, HWND hWnd,
                                                     const DXGI_SWAP_CHAIN_DESC1* pDesc,
                                                     const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* pFullscreenDesc,
                                                     IDXGIOutput* pRestrictToOutput,
                                                     IDXGISwapChain1** ppSwapChain) override;

    const bool dxgi12;
};

class Adapter final : public ComObject<Adapter, IDXGIAdapter> {
public:
    static constexpr ObjectKind kKind = ObjectKind::Adapter;
    explicit Adapter(Factory* factory) : factory(factory) {}
    ~Adapter() override { factory->Release(); }
    bool Implements(REFIID riid) const {
        return riid == __uuidof(IDXGIAdapter) || riid == __uuidof(IDXGIObject);
    }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override {
        return factory->QueryInterface(riid, ppParent);
    }
    Factory* const factory;
};

class SwapChain final : public ComObject<SwapChain, IDXGISwapChain1> {
public:
    static constexpr ObjectKind kKind = ObjectKind::SwapChain;
    SwapChain(Device* device, Factory* factory, Texture2D* backBuffer, UINT bufferCount,
              DXGI_SWAP_EFFECT effect);
    ~SwapChain() override;
    bool Implements(REFIID riid) const;

    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
    HRESULT STDMETHODCALLTYPE Present(UINT SyncInterval, UINT Flags) override;
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) override;

    Device* const device;
    Factory* const factory;
    Texture2D* const backBuffer;
    const UINT bufferCount;
    const DXGI_SWAP_EFFECT effect;
    std::atomic<std::uint64_t> presents{0};
};

} // namespace rova::d3d11::null
