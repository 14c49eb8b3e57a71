// The adapter and factory objects, and the argument checks of the two swap-chain paths.
#include "Dxgi.h"

#include "Device.h"
#include "SwapChain.h"

namespace rova::d3d11::vulkan {

Adapter::Adapter(std::shared_ptr<Instance> inst, const PhysicalDeviceChoice& c)
    : instance(std::move(inst)), choice(c), factory(new Factory(instance)) {}

Adapter::~Adapter() {
    if (factory)
        factory->Release();
}

ULONG Adapter::Release() {
    const ULONG left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

HRESULT Adapter::GetParent(REFIID riid, void** ppParent) {
    if (!ppParent)
        return DXGI_ERROR_INVALID_CALL;
    return factory->QueryInterface(riid, ppParent);
}

ULONG Factory::Release() {
    const ULONG left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

HRESULT Factory::GetParent(REFIID, void** ppParent) {
    if (ppParent)
        *ppParent = nullptr;
    return E_NOINTERFACE;
}

namespace {

Device* DeviceOf(IUnknown* unknown) {
    if (!unknown)
        return nullptr;
    ID3D11Device* d3d = nullptr;
    if (FAILED(unknown->QueryInterface(__uuidof(ID3D11Device), reinterpret_cast<void**>(&d3d))))
        return nullptr;
    Device* device = dynamic_cast<Device*>(d3d);
    d3d->Release();
    return device;
}

bool ValidDesc(const DXGI_SWAP_CHAIN_DESC1& desc) {
    const bool format =
        desc.Format == DXGI_FORMAT_R8G8B8A8_UNORM || desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM;
    const bool flip = desc.SwapEffect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL ||
                      desc.SwapEffect == DXGI_SWAP_EFFECT_FLIP_DISCARD;
    return format && !desc.Stereo && desc.SampleDesc.Count == 1 && desc.SampleDesc.Quality == 0 &&
           (desc.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) && desc.BufferCount >= (flip ? 2u : 1u) &&
           desc.BufferCount <= 16;
}

} // namespace

HRESULT Factory::CreateSwapChainForHwnd(IUnknown* pDevice, HWND hWnd, const DXGI_SWAP_CHAIN_DESC1* pDesc,
                                        const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* pFullscreenDesc, IDXGIOutput*,
                                        IDXGISwapChain1** ppSwapChain) {
    if (ppSwapChain)
        *ppSwapChain = nullptr;
    Device* device = DeviceOf(pDevice);
    if (!device || !hWnd || !pDesc || !ppSwapChain || !ValidDesc(*pDesc))
        return DXGI_ERROR_INVALID_CALL;
    if (pFullscreenDesc && !pFullscreenDesc->Windowed) {
        LogOnce("full-screen swap chains are not supported");
        return DXGI_ERROR_UNSUPPORTED;
    }
    SwapChain* swapChain = nullptr;
    const HRESULT hr = SwapChain::Create(device, this, hWnd, *pDesc, &swapChain);
    if (SUCCEEDED(hr))
        *ppSwapChain = swapChain;
    return hr;
}

HRESULT Factory::CreateSwapChain(IUnknown* pDevice, DXGI_SWAP_CHAIN_DESC* pDesc,
                                 IDXGISwapChain** ppSwapChain) {
    if (ppSwapChain)
        *ppSwapChain = nullptr;
    if (!pDesc || !ppSwapChain)
        return DXGI_ERROR_INVALID_CALL;
    if (!pDesc->Windowed) {
        LogOnce("full-screen swap chains are not supported");
        return DXGI_ERROR_UNSUPPORTED;
    }
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = pDesc->BufferDesc.Width;
    desc.Height = pDesc->BufferDesc.Height;
    desc.Format = pDesc->BufferDesc.Format;
    desc.SampleDesc = pDesc->SampleDesc;
    desc.BufferUsage = pDesc->BufferUsage;
    desc.BufferCount = pDesc->BufferCount;
    desc.Scaling =
        pDesc->BufferDesc.Scaling == DXGI_MODE_SCALING_CENTERED ? DXGI_SCALING_NONE : DXGI_SCALING_STRETCH;
    desc.SwapEffect = pDesc->SwapEffect;
    desc.Flags = pDesc->Flags;
    IDXGISwapChain1* swapChain = nullptr;
    const HRESULT hr =
        CreateSwapChainForHwnd(pDevice, pDesc->OutputWindow, &desc, nullptr, nullptr, &swapChain);
    *ppSwapChain = swapChain;
    return hr;
}

} // namespace rova::d3d11::vulkan
