// ID3D11Device on Vulkan, with its IDXGIDevice facet: creation of resources, views, shaders, input
// layouts and deferred contexts, and what its contexts share: the immediate context, the pool of recording
// arenas (Arena.h), the pipeline cache, the null buffer and the device's loss. The Vulkan device itself, and
// all the Vulkan-side rooms use of it, is its base DeviceCore (DeviceCore.h); only the COM side (contexts,
// DXGI objects, the swap chain, the hooks) includes this header. Creation flags other than 0 are accepted
// and ignored (the device is always free-threaded).
#pragma once

#include "Arena.h"
#include "DeviceCore.h"
#include "Instance.h"
#include "Memory.h"
#include "VulkanCommon.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include <atomic>
#include <memory>

namespace rova::d3d11::vulkan {

class Adapter;
class ImmediateContext;
class PipelineCache;

class Device final : public ID3D11Device, public DeviceCore {
public:
    static HRESULT Create(std::shared_ptr<Instance> instance, const PhysicalDeviceChoice& choice,
                          D3D_FEATURE_LEVEL level, Device** out);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override;

    // ID3D11Device
    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* pDesc,
                                           const D3D11_SUBRESOURCE_DATA* pInitialData,
                                           ID3D11Buffer** ppBuffer) override;
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc,
                                              const D3D11_SUBRESOURCE_DATA* pInitialData,
                                              ID3D11Texture2D** ppTexture2D) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* pResource,
                                                     const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                                     ID3D11RenderTargetView** ppRTView) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* pResource,
                                                     const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                                     ID3D11DepthStencilView** ppDepthStencilView) override;
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs,
                                                UINT NumElements,
                                                const void* pShaderBytecodeWithInputSignature,
                                                SIZE_T BytecodeLength,
                                                ID3D11InputLayout** ppInputLayout) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                 ID3D11ClassLinkage* pClassLinkage,
                                                 ID3D11VertexShader** ppVertexShader) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                ID3D11ClassLinkage* pClassLinkage,
                                                ID3D11PixelShader** ppPixelShader) override;
    HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC* pQueryDesc, ID3D11Query** ppQuery) override;
    HRESULT STDMETHODCALLTYPE CreateDeferredContext(UINT ContextFlags,
                                                    ID3D11DeviceContext** ppDeferredContext) override;
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override;

    // Layer side (the Vulkan device itself is the DeviceCore base).
    ImmediateContext* Immediate() const { return immediate; }
    PipelineCache& Pipelines() const { return *pipelines; }
    // Recording arenas: taken for a frame or a deferred recording, retired when their last user is done.
    ArenaPool& Arenas() { return arenas; }
    Adapter* GetAdapterObject() const { return adapter; }
    // A zeroed buffer bound where a shader reads a constant buffer that no slot holds.
    VkBuffer NullBuffer() const { return nullBuffer.buffer; }

    // After a loss nothing more is submitted, Present returns DXGI_ERROR_DEVICE_REMOVED and
    // GetDeviceRemovedReason answers; `what` (the call that reported it) is for the reader of the code.
    void MarkLost(const char* what);
    bool Lost() const { return lost.load(std::memory_order_relaxed); }

private:
    class DxgiFacet;
    Device();
    ~Device();
    HRESULT Initialize(std::shared_ptr<Instance> instance, const PhysicalDeviceChoice& choice,
                       D3D_FEATURE_LEVEL level);

    std::atomic<ULONG> refs{1};
    D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_11_0;
    Adapter* adapter = nullptr;
    std::unique_ptr<DxgiFacet> dxgi;
    ImmediateContext* immediate = nullptr;
    std::unique_ptr<PipelineCache> pipelines;
    ArenaPool arenas;
    BufferMemory nullBuffer;
    std::atomic<bool> lost{false};
};

} // namespace rova::d3d11::vulkan
