// The null backend's device: ID3D11Device and IDXGIDevice on one object, which owns the immediate
// context and keeps the log of what it created.
#pragma once

#include "Context.h"

#include <mutex>

namespace rova::d3d11::null {

class Adapter;

class Device final : public ID3D11Device, public IDXGIDevice, public NullObject {
public:
    static constexpr ObjectKind kKind = ObjectKind::Device;

    Device(D3D_FEATURE_LEVEL level, UINT flags, bool recording, bool dxgi12);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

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

    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
    HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** pAdapter) override;

    void SetRecording(bool on);
    void AddCreation(Creation creation);
    std::vector<Creation> Creations();
    void ClearCreations();
    void ForgetContext(Context* context);

    const D3D_FEATURE_LEVEL featureLevel;
    const UINT flags;
    Context immediate;
    std::atomic<HRESULT> removedReason{S_OK}; // set by tests: Present then reports the removal

private:
    ~Device();

    // Creates a view of `resource` unless the contract found `problem` in the call.
    template <typename ViewType>
    HRESULT CreateView(ID3D11Resource* resource, const char* call, const char* problem, CreationKind kind,
                       typename ViewType::Interface** view);
    template <typename ShaderType>
    HRESULT CreateShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage, ShaderStage stage,
                         CreationKind kind, typename ShaderType::Interface** shader);

    std::atomic<ULONG> refs{1};
    Adapter* adapter;
    std::mutex lock; // guards creations, deferred and recording against creations on other threads
    std::vector<Creation> creations;
    std::vector<Context*> deferred;
    bool recording;
};

} // namespace rova::d3d11::null
