// The DXGI objects above a device: its adapter (the physical device) and the factory that creates swap
// chains, on either path (CreateSwapChainForHwnd, and the older CreateSwapChain). Adapter and output
// enumeration, display modes and window association are not supported.
#pragma once

#include "Instance.h"
#include "VulkanCommon.h"

#include <dxgi1_2.h>

#include <atomic>
#include <memory>

namespace rova::d3d11::vulkan {

class Factory;

class Adapter final : public IDXGIAdapter {
public:
    Adapter(std::shared_ptr<Instance> instance, const PhysicalDeviceChoice& choice);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return QueryFor<IDXGIAdapter, IDXGIObject>(this, riid, ppvObject);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;

    const PhysicalDeviceChoice& Choice() const { return choice; }

private:
    ~Adapter();
    std::atomic<ULONG> refs{1};
    std::shared_ptr<Instance> instance;
    PhysicalDeviceChoice choice;
    Factory* factory;
};

class Factory final : public IDXGIFactory2 {
public:
    explicit Factory(std::shared_ptr<Instance> instance) : instance(std::move(instance)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return QueryFor<IDXGIFactory2, IDXGIFactory1, IDXGIFactory, IDXGIObject>(this, riid, ppvObject);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
    HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown* pDevice, DXGI_SWAP_CHAIN_DESC* pDesc,
                                              IDXGISwapChain** ppSwapChain) override;
    HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* pDevice, HWND hWnd,
                                                     const DXGI_SWAP_CHAIN_DESC1* pDesc,
                                                     const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* pFullscreenDesc,
                                                     IDXGIOutput* pRestrictToOutput,
                                                     IDXGISwapChain1** ppSwapChain) override;

private:
    ~Factory() = default;
    std::atomic<ULONG> refs{1};
    std::shared_ptr<Instance> instance;
};

} // namespace rova::d3d11::vulkan
