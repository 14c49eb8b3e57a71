// DXGI objects of the null device. A swap chain needs a window the windows layer knows; its single
// accessible back buffer (buffer 0, as with the discard effect) is a render-target texture.
#include "Dxgi.h"

#include "Device.h"

#include <NativeWindow.h>

#include <new>

namespace rova::d3d11::null {
namespace {

constexpr UINT kMaxBuffers = 16; // DXGI_MAX_SWAP_CHAIN_BUFFERS

struct SwapChainRequest {
    UINT width, height;
    DXGI_FORMAT format;
    DXGI_SAMPLE_DESC sampleDesc;
    DXGI_USAGE usage;
    UINT bufferCount;
    DXGI_SWAP_EFFECT effect;
};

bool IsFlip(DXGI_SWAP_EFFECT e) {
    return e == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL || e == DXGI_SWAP_EFFECT_FLIP_DISCARD;
}

const char* RequestProblem(const SwapChainRequest& r) {
    if (r.format != DXGI_FORMAT_R8G8B8A8_UNORM && r.format != DXGI_FORMAT_B8G8R8A8_UNORM)
        return "a back-buffer format other than R8G8B8A8_UNORM or B8G8R8A8_UNORM";
    if (r.sampleDesc.Count != 1 || r.sampleDesc.Quality != 0)
        return "multisampled back buffers";
    if (r.bufferCount == 0 || r.bufferCount > kMaxBuffers || (IsFlip(r.effect) && r.bufferCount < 2))
        return "a buffer count the swap effect does not allow";
    if (r.effect != DXGI_SWAP_EFFECT_DISCARD && r.effect != DXGI_SWAP_EFFECT_SEQUENTIAL && !IsFlip(r.effect))
        return "an unknown swap effect";
    return nullptr;
}

// Creates the swap chain for a request on a window; fills in the window's size where it is 0.
HRESULT MakeSwapChain(Factory* factory, IUnknown* pDevice, HWND window, SwapChainRequest r, SwapChain** out) {
    *out = nullptr;
    Device* device = As<Device>(pDevice);
    rova::user32::NativeWindow native{};
    const char* problem = !device                                           ? "no device of this backend"
                          : !rova::user32::GetNativeWindow(window, &native) ? "no window of this layer"
                                                                            : RequestProblem(r);
    if (problem) {
        log::Line("swap chain refused: %s", problem);
        if (device)
            device->AddCreation(Creation{.kind = CreationKind::SwapChain, .result = DXGI_ERROR_INVALID_CALL});
        return DXGI_ERROR_INVALID_CALL;
    }
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = r.width ? r.width : std::max(1u, native.clientWidth);
    desc.Height = r.height ? r.height : std::max(1u, native.clientHeight);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = r.format;
    desc.SampleDesc = r.sampleDesc;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    auto* backBuffer = new (std::nothrow) Texture2D(device, desc);
    SwapChain* chain = backBuffer ? new (std::nothrow)
                                        SwapChain(device, factory, backBuffer, r.bufferCount, r.effect)
                                  : nullptr;
    if (!chain) {
        if (backBuffer)
            backBuffer->Release();
        return E_OUTOFMEMORY;
    }
    Creation c{.kind = CreationKind::SwapChain, .object = static_cast<IDXGISwapChain*>(chain)};
    c.textureDesc = desc;
    c.resource = backBuffer;
    device->AddCreation(std::move(c));
    *out = chain;
    return S_OK;
}

} // namespace

bool Factory::Implements(REFIID riid) const {
    return riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIFactory) ||
           riid == __uuidof(IDXGIFactory1) || (dxgi12 && riid == __uuidof(IDXGIFactory2));
}

HRESULT Factory::GetParent(REFIID, void** ppParent) {
    if (ppParent)
        *ppParent = nullptr;
    return E_NOINTERFACE;
}

HRESULT Factory::CreateSwapChain(IUnknown* pDevice, DXGI_SWAP_CHAIN_DESC* pDesc,
                                 IDXGISwapChain** ppSwapChain) {
    if (ppSwapChain)
        *ppSwapChain = nullptr;
    if (!pDesc || !ppSwapChain || !pDevice)
        return DXGI_ERROR_INVALID_CALL;
    if (!pDesc->Windowed)
        log::Line("full-screen swap chains are not offered; the swap chain stays windowed");
    SwapChainRequest r{pDesc->BufferDesc.Width, pDesc->BufferDesc.Height, pDesc->BufferDesc.Format,
                       pDesc->SampleDesc,       pDesc->BufferUsage,       pDesc->BufferCount,
                       pDesc->SwapEffect};
    SwapChain* chain = nullptr;
    HRESULT hr = MakeSwapChain(this, pDevice, pDesc->OutputWindow, r, &chain);
    *ppSwapChain = chain;
    return hr;
}

HRESULT Factory::CreateSwapChainForHwnd(IUnknown* pDevice, HWND hWnd, const DXGI_SWAP_CHAIN_DESC1* pDesc,
                                        const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* pFullscreenDesc,
                                        IDXGIOutput* /*pRestrictToOutput*/, IDXGISwapChain1** ppSwapChain) {
    if (ppSwapChain)
        *ppSwapChain = nullptr;
    if (!pDesc || !ppSwapChain || !pDevice || pDesc->Stereo ||
        (pDesc->AlphaMode != DXGI_ALPHA_MODE_UNSPECIFIED && pDesc->AlphaMode != DXGI_ALPHA_MODE_IGNORE))
        return DXGI_ERROR_INVALID_CALL;
    if (pFullscreenDesc && !pFullscreenDesc->Windowed)
        log::Line("full-screen swap chains are not offered; the swap chain stays windowed");
    SwapChainRequest r{pDesc->Width,       pDesc->Height,      pDesc->Format,    pDesc->SampleDesc,
                       pDesc->BufferUsage, pDesc->BufferCount, pDesc->SwapEffect};
    SwapChain* chain = nullptr;
    HRESULT hr = MakeSwapChain(this, pDevice, hWnd, r, &chain);
    *ppSwapChain = chain;
    return hr;
}

SwapChain::SwapChain(Device* device, Factory* factory, Texture2D* backBuffer, UINT bufferCount,
                     DXGI_SWAP_EFFECT effect)
    : device(device), factory(factory), backBuffer(backBuffer), bufferCount(bufferCount), effect(effect) {
    device->AddRef();
    factory->AddRef();
}

SwapChain::~SwapChain() {
    backBuffer->Release();
    factory->Release();
    device->Release();
}

bool SwapChain::Implements(REFIID riid) const {
    return riid == __uuidof(IDXGIObject) || riid == __uuidof(IDXGIDeviceSubObject) ||
           riid == __uuidof(IDXGISwapChain) || (factory->dxgi12 && riid == __uuidof(IDXGISwapChain1));
}

HRESULT SwapChain::GetParent(REFIID riid, void** ppParent) {
    return factory->QueryInterface(riid, ppParent);
}

HRESULT SwapChain::Present(UINT SyncInterval, UINT Flags) {
    if (SyncInterval > 4)
        return DXGI_ERROR_INVALID_CALL;
    presents.fetch_add(1, std::memory_order_relaxed);
    device->immediate.RecordPresent(SyncInterval, Flags);
    return device->GetDeviceRemovedReason() == S_OK ? S_OK : DXGI_ERROR_DEVICE_REMOVED;
}

HRESULT SwapChain::GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) {
    if (!ppSurface)
        return DXGI_ERROR_INVALID_CALL;
    *ppSurface = nullptr;
    bool discardBitBlt = effect == DXGI_SWAP_EFFECT_DISCARD;
    if (Buffer >= bufferCount || (discardBitBlt && Buffer != 0))
        return DXGI_ERROR_INVALID_CALL;
    return backBuffer->QueryInterface(riid, ppSurface);
}

} // namespace rova::d3d11::null
