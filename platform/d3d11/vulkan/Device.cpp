// Device creation, the IDXGIDevice facet, object creation entry points, and what children need of it.
#include "Device.h"

#include "Capture.h"
#include "DeferredContext.h"
#include "Dxgi.h"
#include "ImmediateContext.h"
#include "Pipelines.h"
#include "Queries.h"
#include "Resources.h"
#include "Shaders.h"

#include "../Contract.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace rova::d3d11::vulkan {

class Device::DxgiFacet final : public IDXGIDevice {
public:
    explicit DxgiFacet(Device& d) : owner(d) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return owner.QueryInterface(riid, ppvObject);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner.Release(); }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override {
        return owner.adapter->QueryInterface(riid, ppParent);
    }
    HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** pAdapter) override {
        if (!pAdapter)
            return DXGI_ERROR_INVALID_CALL;
        owner.adapter->AddRef();
        *pAdapter = owner.adapter;
        return S_OK;
    }

private:
    Device& owner;
};

Device::Device() : arenas(*this, this) {}

HRESULT Device::Create(std::shared_ptr<Instance> instance, const PhysicalDeviceChoice& choice,
                       D3D_FEATURE_LEVEL level, Device** out) {
    Device* device = new Device();
    const HRESULT hr = device->Initialize(std::move(instance), choice, level);
    if (FAILED(hr)) {
        device->Release();
        return hr;
    }
    *out = device;
    return S_OK;
}

HRESULT Device::Initialize(std::shared_ptr<Instance> instance, const PhysicalDeviceChoice& choice,
                           D3D_FEATURE_LEVEL level) {
    featureLevel = level;
    HRESULT hr = DeviceCore::Initialize(instance, choice);
    if (FAILED(hr))
        return hr;
    hr = CreateMappedBuffer(*this, Arena::kRangeSlack,
                            VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                            &nullBuffer);
    if (FAILED(hr))
        return hr;
    std::memset(nullBuffer.data, 0, nullBuffer.size);
    pipelines = std::make_unique<PipelineCache>(*this);
    adapter = new Adapter(instance, choice);
    dxgi = std::make_unique<DxgiFacet>(*this);
    immediate = new ImmediateContext(this);
    return immediate->Initialize();
}

// The Vulkan objects of the core go after this, with DeviceCore.
Device::~Device() {
    if (immediate) {
        immediate->Shutdown();
        delete immediate;
    }
    DropCaptures(this);
    arenas.Clear(); // the objects the arenas kept go now, while the device still exists
    pipelines.reset();
    DestroyBuffer(*this, &nullBuffer);
    if (adapter)
        adapter->Release();
}

ULONG AddDeviceReference(Device* device) {
    return device->AddRef();
}

ULONG ReleaseDeviceReference(Device* device) {
    return device->Release();
}

DeviceCore& CoreOf(Device* device) {
    return *device;
}

HRESULT Device::QueryInterface(REFIID riid, void** ppvObject) {
    if (!ppvObject)
        return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11Device)) {
        AddRef();
        *ppvObject = static_cast<ID3D11Device*>(this);
        return S_OK;
    }
    if (riid == __uuidof(IDXGIDevice) || riid == __uuidof(IDXGIObject)) {
        AddRef();
        *ppvObject = static_cast<IDXGIDevice*>(dxgi.get());
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG Device::Release() {
    const ULONG left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// Not logged: the program learns of the loss from Present and GetDeviceRemovedReason and says so itself,
// in one line (a line here too would be a second one for the same event).
void Device::MarkLost(const char*) {
    lost.store(true, std::memory_order_relaxed);
}

// Vulkan does not say why a device was lost; on a GPU it is a hang or fault the driver recovered from by
// resetting the device, which is what DXGI_ERROR_DEVICE_HUNG stands for.
HRESULT Device::GetDeviceRemovedReason() {
    return Lost() ? DXGI_ERROR_DEVICE_HUNG : S_OK;
}

// --- creation entry points ----------------------------------------------------------------------------

// `made` is read after the creation call has filled it (it is passed by reference for that).
template <typename Made, typename Interface> HRESULT Hand(HRESULT hr, Made*& made, Interface** out) {
    if (out)
        *out = SUCCEEDED(hr) && hr != S_FALSE ? made : nullptr;
    return hr;
}

HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                             ID3D11Buffer** ppBuffer) {
    if (ppBuffer)
        *ppBuffer = nullptr;
    if (const char* problem = BufferProblem(pDesc, pInitialData))
        return Forbidden("CreateBuffer", problem);
    Buffer* buffer = nullptr;
    return Hand(Buffer::Create(this, *pDesc, pInitialData, ppBuffer ? &buffer : nullptr), buffer, ppBuffer);
}

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                ID3D11Texture2D** ppTexture2D) {
    if (ppTexture2D)
        *ppTexture2D = nullptr;
    if (const char* problem = Texture2DProblem(pDesc, pInitialData, featureLevel))
        return Forbidden("CreateTexture2D", problem);
    Texture2D* texture = nullptr;
    return Hand(Texture2D::Create(this, *pDesc, pInitialData, ppTexture2D ? &texture : nullptr), texture,
                ppTexture2D);
}

namespace {
Texture2D* AsTexture(ID3D11Resource* resource) {
    return resource && typeid(*resource) == typeid(Texture2D) ? static_cast<Texture2D*>(resource) : nullptr;
}

// Class linkage is not supported; what the contract forbids in the bytecode is still said first.
HRESULT RefuseLinkage(const char* call, const void* code, SIZE_T size, ShaderStage stage) {
    ShaderReflection reflection;
    const std::string problem = ShaderProblem(code, size, stage, &reflection);
    return problem.empty() ? Unsupported(call, "class linkage") : Forbidden(call, problem);
}

} // namespace

HRESULT Device::CreateRenderTargetView(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                       ID3D11RenderTargetView** ppRTView) {
    if (ppRTView)
        *ppRTView = nullptr;
    Texture2D* texture = AsTexture(pResource);
    if (const char* problem = RenderTargetViewProblem(texture ? &texture->Desc() : nullptr, pDesc))
        return Forbidden("CreateRenderTargetView", problem);
    RenderTargetView* view = nullptr;
    return Hand(RenderTargetView::Create(this, texture, pDesc, ppRTView ? &view : nullptr), view, ppRTView);
}

HRESULT Device::CreateDepthStencilView(ID3D11Resource* pResource, const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                       ID3D11DepthStencilView** ppDepthStencilView) {
    if (ppDepthStencilView)
        *ppDepthStencilView = nullptr;
    Texture2D* texture = AsTexture(pResource);
    if (const char* problem = DepthStencilViewProblem(texture ? &texture->Desc() : nullptr, pDesc))
        return Forbidden("CreateDepthStencilView", problem);
    DepthStencilView* view = nullptr;
    return Hand(DepthStencilView::Create(this, texture, pDesc, ppDepthStencilView ? &view : nullptr), view,
                ppDepthStencilView);
}

HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs, UINT NumElements,
                                  const void* pShaderBytecodeWithInputSignature, SIZE_T BytecodeLength,
                                  ID3D11InputLayout** ppInputLayout) {
    if (ppInputLayout)
        *ppInputLayout = nullptr;
    InputLayout* layout = nullptr;
    return Hand(InputLayout::Create(this, pInputElementDescs, NumElements, pShaderBytecodeWithInputSignature,
                                    BytecodeLength, ppInputLayout ? &layout : nullptr),
                layout, ppInputLayout);
}

HRESULT Device::CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                   ID3D11ClassLinkage* linkage, ID3D11VertexShader** ppVertexShader) {
    if (ppVertexShader)
        *ppVertexShader = nullptr;
    if (linkage)
        return RefuseLinkage("CreateVertexShader", pShaderBytecode, BytecodeLength, ShaderStage::Vertex);
    VertexShader* shader = nullptr;
    return Hand(
        VertexShader::Create(this, pShaderBytecode, BytecodeLength, ppVertexShader ? &shader : nullptr),
        shader, ppVertexShader);
}

HRESULT Device::CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                  ID3D11ClassLinkage* linkage, ID3D11PixelShader** ppPixelShader) {
    if (ppPixelShader)
        *ppPixelShader = nullptr;
    if (linkage)
        return RefuseLinkage("CreatePixelShader", pShaderBytecode, BytecodeLength, ShaderStage::Pixel);
    PixelShader* shader = nullptr;
    return Hand(PixelShader::Create(this, pShaderBytecode, BytecodeLength, ppPixelShader ? &shader : nullptr),
                shader, ppPixelShader);
}

// Event, timestamp and disjoint queries (Queries.h); the other types are the API's but not this layer's.
HRESULT Device::CreateQuery(const D3D11_QUERY_DESC* pQueryDesc, ID3D11Query** ppQuery) {
    if (ppQuery)
        *ppQuery = nullptr;
    if (const char* problem = QueryDescProblem(pQueryDesc))
        return Forbidden("CreateQuery", problem);
    const UINT type = QueryType(*pQueryDesc);
    if (type != D3D11_QUERY_EVENT && type != D3D11_QUERY_TIMESTAMP && type != D3D11_QUERY_TIMESTAMP_DISJOINT)
        return Unsupported("CreateQuery", "a query of this type");
    if (!ppQuery)
        return S_FALSE;
    *ppQuery = new Query(this, *pQueryDesc);
    return S_OK;
}

HRESULT Device::CreateDeferredContext(UINT ContextFlags, ID3D11DeviceContext** ppDeferredContext) {
    if (ppDeferredContext)
        *ppDeferredContext = nullptr;
    if (ContextFlags != 0 || !ppDeferredContext)
        return E_INVALIDARG;
    *ppDeferredContext = new DeferredContext(this);
    return S_OK;
}

} // namespace rova::d3d11::vulkan
