// The null device: the contract's argument checks (Contract.h), then its own refusals (multisampling,
// formats it does not know, class linkage), creation of the null objects, and the creation log. Not
// modelled: resource contents, mipmap chains and array slices beyond counting.
#include "Device.h"

#include "Dxgi.h"

#include "../Contract.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace rova::d3d11::null {
namespace {

// What the API allows and this device does not model: its own refusals, after the contract's checks.
struct Refusal {
    HRESULT result;   // E_NOTIMPL, or the code Direct3D 11 documents for a device without the feature
    const char* what; // "<what> is not supported"
};

bool KnownFormat(DXGI_FORMAT f) {
    return f == DXGI_FORMAT_R8G8B8A8_UNORM || f == DXGI_FORMAT_B8G8R8A8_UNORM ||
           f == DXGI_FORMAT_R32G32B32A32_FLOAT || f == DXGI_FORMAT_R32G32_FLOAT ||
           f == DXGI_FORMAT_R32_FLOAT || f == DXGI_FORMAT_R16_UINT || f == DXGI_FORMAT_D24_UNORM_S8_UINT ||
           f == DXGI_FORMAT_D32_FLOAT;
}

Refusal TextureUnsupported(const D3D11_TEXTURE2D_DESC& desc) {
    // A sample count without quality levels makes any Quality invalid: E_INVALIDARG, as a device without it.
    if (desc.SampleDesc.Count > 1)
        return {E_INVALIDARG, "multisampling"};
    if (!KnownFormat(desc.Format))
        return {E_NOTIMPL, "a texture of this format"};
    return {S_OK, nullptr};
}

// The result for a contract problem or a refusal, with its one line.
HRESULT Judge(const char* call, const char* problem, Refusal refusal = {S_OK, nullptr}) {
    if (problem) {
        log::Line("%s refused: %s", call, problem);
        return E_INVALIDARG;
    }
    if (refusal.what)
        log::Line("%s: %s is not supported", call, refusal.what);
    return refusal.result;
}

Creation MakeCreation(CreationKind kind, HRESULT result, IUnknown* object) {
    Creation c;
    c.kind = kind;
    c.result = result;
    c.object = object;
    return c;
}

} // namespace

Device::Device(D3D_FEATURE_LEVEL level, UINT flags, bool recording, bool dxgi12)
    : NullObject(kKind), featureLevel(level), flags(flags), immediate(this, false, recording),
      adapter(new Adapter(new Factory(dxgi12))), recording(recording) {}

Device::~Device() {
    adapter->Release();
}

HRESULT Device::QueryInterface(REFIID riid, void** ppvObject) {
    if (!ppvObject)
        return E_POINTER;
    if (riid == kNullObjectIid) {
        *ppvObject = static_cast<NullObject*>(this);
        return S_OK;
    }
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11Device))
        *ppvObject = static_cast<ID3D11Device*>(this);
    else if (riid == __uuidof(IDXGIDevice) || riid == __uuidof(IDXGIObject))
        *ppvObject = static_cast<IDXGIDevice*>(this);
    else {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG Device::AddRef() {
    return refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG Device::Release() {
    ULONG left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

void Device::AddCreation(Creation creation) {
    std::lock_guard guard(lock);
    creations.push_back(std::move(creation));
}

std::vector<Creation> Device::Creations() {
    std::lock_guard guard(lock);
    return creations;
}

void Device::ClearCreations() {
    std::lock_guard guard(lock);
    creations.clear();
}

void Device::SetRecording(bool on) {
    std::lock_guard guard(lock);
    recording = on;
    immediate.recording = on;
    for (Context* c : deferred)
        c->recording = on;
}

void Device::ForgetContext(Context* context) {
    std::lock_guard guard(lock);
    deferred.erase(std::remove(deferred.begin(), deferred.end(), context), deferred.end());
}

HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                             ID3D11Buffer** ppBuffer) {
    if (ppBuffer)
        *ppBuffer = nullptr;
    HRESULT hr = Judge("CreateBuffer", BufferProblem(pDesc, pInitialData));
    if (hr == S_OK && !ppBuffer)
        hr = S_FALSE;
    Buffer* buffer = nullptr;
    if (hr == S_OK && !(buffer = new (std::nothrow) Buffer(this, *pDesc)))
        hr = E_OUTOFMEMORY;
    Creation c = MakeCreation(CreationKind::Buffer, hr, buffer);
    if (pDesc)
        c.bufferDesc = *pDesc;
    if (pDesc && pInitialData && pInitialData->pSysMem) {
        const auto* bytes = static_cast<const unsigned char*>(pInitialData->pSysMem);
        c.initialData.assign(bytes, bytes + pDesc->ByteWidth);
        c.hasInitialData = true;
    }
    AddCreation(std::move(c));
    if (buffer)
        *ppBuffer = buffer;
    return hr;
}

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                ID3D11Texture2D** ppTexture2D) {
    if (ppTexture2D)
        *ppTexture2D = nullptr;
    const char* problem = Texture2DProblem(pDesc, pInitialData, featureLevel);
    HRESULT hr =
        Judge("CreateTexture2D", problem, problem ? Refusal{S_OK, nullptr} : TextureUnsupported(*pDesc));
    if (hr == S_OK && !ppTexture2D)
        hr = S_FALSE;
    Texture2D* texture = nullptr;
    if (hr == S_OK && !(texture = new (std::nothrow) Texture2D(this, *pDesc)))
        hr = E_OUTOFMEMORY;
    Creation c = MakeCreation(CreationKind::Texture2D, hr, texture);
    if (pDesc)
        c.textureDesc = *pDesc;
    c.hasInitialData = pInitialData != nullptr;
    AddCreation(std::move(c));
    if (texture)
        *ppTexture2D = texture;
    return hr;
}

template <typename ViewType>
HRESULT Device::CreateView(ID3D11Resource* resource, const char* call, const char* problem, CreationKind kind,
                           typename ViewType::Interface** view) {
    if (view)
        *view = nullptr;
    Texture2D* texture = As<Texture2D>(resource);
    HRESULT hr = Judge(call, problem);
    if (hr == S_OK && !view)
        hr = S_FALSE;
    ViewType* created = nullptr;
    if (hr == S_OK && !(created = new (std::nothrow) ViewType(this, texture, texture->desc.Format)))
        hr = E_OUTOFMEMORY;
    Creation c = MakeCreation(kind, hr, created);
    c.resource = resource;
    AddCreation(std::move(c));
    if (created)
        *view = created;
    return hr;
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                       ID3D11RenderTargetView** ppRTView) {
    Texture2D* texture = As<Texture2D>(pResource);
    return CreateView<RenderTargetView>(pResource, "CreateRenderTargetView",
                                        RenderTargetViewProblem(texture ? &texture->desc : nullptr, pDesc),
                                        CreationKind::RenderTargetView, ppRTView);
}

HRESULT Device::CreateDepthStencilView(ID3D11Resource* pResource, const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                       ID3D11DepthStencilView** ppDepthStencilView) {
    Texture2D* texture = As<Texture2D>(pResource);
    return CreateView<DepthStencilView>(pResource, "CreateDepthStencilView",
                                        DepthStencilViewProblem(texture ? &texture->desc : nullptr, pDesc),
                                        CreationKind::DepthStencilView, ppDepthStencilView);
}

template <typename ShaderType>
HRESULT Device::CreateShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage, ShaderStage stage,
                             CreationKind kind, typename ShaderType::Interface** shader) {
    if (shader)
        *shader = nullptr;
    ShaderReflection reflection;
    const std::string problem = ShaderProblem(code, size, stage, &reflection);
    HRESULT hr = Judge(stage == ShaderStage::Vertex ? "CreateVertexShader" : "CreatePixelShader",
                       problem.empty() ? nullptr : problem.c_str(),
                       linkage ? Refusal{E_NOTIMPL, "class linkage"} : Refusal{S_OK, nullptr});
    if (hr == S_OK && !shader)
        hr = S_FALSE;
    ShaderType* created = nullptr;
    if (hr == S_OK && !(created = new (std::nothrow) ShaderType(this, std::move(reflection))))
        hr = E_OUTOFMEMORY;
    Creation c = MakeCreation(kind, hr, created);
    c.bytecodeSize = size;
    AddCreation(std::move(c));
    if (created)
        *shader = created;
    return hr;
}

HRESULT Device::CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                   ID3D11ClassLinkage* pClassLinkage, ID3D11VertexShader** ppVertexShader) {
    return CreateShader<VertexShader>(pShaderBytecode, BytecodeLength, pClassLinkage, ShaderStage::Vertex,
                                      CreationKind::VertexShader, ppVertexShader);
}

HRESULT Device::CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                  ID3D11ClassLinkage* pClassLinkage, ID3D11PixelShader** ppPixelShader) {
    return CreateShader<PixelShader>(pShaderBytecode, BytecodeLength, pClassLinkage, ShaderStage::Pixel,
                                     CreationKind::PixelShader, ppPixelShader);
}

HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs, UINT NumElements,
                                  const void* pShaderBytecodeWithInputSignature, SIZE_T BytecodeLength,
                                  ID3D11InputLayout** ppInputLayout) {
    if (ppInputLayout)
        *ppInputLayout = nullptr;
    ShaderReflection reflection;
    std::vector<std::uint32_t> locations(std::min(NumElements, kMaxInputElements));
    const std::string problem =
        InputLayoutProblem(pInputElementDescs, NumElements, pShaderBytecodeWithInputSignature, BytecodeLength,
                           &reflection, locations.data());
    HRESULT hr = Judge("CreateInputLayout", problem.empty() ? nullptr : problem.c_str());
    if (hr == S_OK && !ppInputLayout)
        hr = S_FALSE;
    InputLayout* layout = nullptr;
    if (hr == S_OK && !(layout = new (std::nothrow) InputLayout(this, std::move(locations))))
        hr = E_OUTOFMEMORY;
    Creation c = MakeCreation(CreationKind::InputLayout, hr, layout);
    c.bytecodeSize = BytecodeLength;
    for (UINT i = 0; pInputElementDescs && i < std::min(NumElements, kMaxInputElements); ++i) {
        const D3D11_INPUT_ELEMENT_DESC& e = pInputElementDescs[i];
        c.elements.push_back(InputElement{e.SemanticName ? e.SemanticName : "", e});
    }
    for (InputElement& e : c.elements)
        e.desc.SemanticName = nullptr; // the copy in semanticName moves with the vector
    AddCreation(std::move(c));
    if (layout)
        *ppInputLayout = layout;
    return hr;
}

// Event, timestamp and disjoint queries; the other types are the API's but not this device's.
HRESULT Device::CreateQuery(const D3D11_QUERY_DESC* pQueryDesc, ID3D11Query** ppQuery) {
    if (ppQuery)
        *ppQuery = nullptr;
    const char* problem = QueryDescProblem(pQueryDesc);
    const UINT type = problem ? 0 : QueryType(*pQueryDesc);
    const bool known = !problem && (type == D3D11_QUERY_EVENT || type == D3D11_QUERY_TIMESTAMP ||
                                    type == D3D11_QUERY_TIMESTAMP_DISJOINT);
    HRESULT hr =
        Judge("CreateQuery", problem,
              problem || known ? Refusal{S_OK, nullptr} : Refusal{E_NOTIMPL, "a query of this type"});
    if (hr == S_OK && !ppQuery)
        hr = S_FALSE;
    Query* query = nullptr;
    if (hr == S_OK && !(query = new (std::nothrow) Query(this, *pQueryDesc)))
        hr = E_OUTOFMEMORY;
    AddCreation(MakeCreation(CreationKind::Query, hr, query));
    if (query)
        *ppQuery = query;
    return hr;
}

HRESULT Device::CreateDeferredContext(UINT ContextFlags, ID3D11DeviceContext** ppDeferredContext) {
    if (ppDeferredContext)
        *ppDeferredContext = nullptr;
    HRESULT hr = ContextFlags != 0 || !ppDeferredContext        ? E_INVALIDARG
                 : (flags & D3D11_CREATE_DEVICE_SINGLETHREADED) ? DXGI_ERROR_INVALID_CALL
                                                                : S_OK;
    Context* context = nullptr;
    if (hr == S_OK) {
        std::lock_guard guard(lock);
        if ((context = new (std::nothrow) Context(this, true, recording)))
            deferred.push_back(context);
        else
            hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr))
        log::Line("CreateDeferredContext refused (flags %u)", ContextFlags);
    AddCreation(MakeCreation(CreationKind::DeferredContext, hr, context));
    if (context)
        *ppDeferredContext = context;
    return hr;
}

HRESULT Device::GetDeviceRemovedReason() {
    return removedReason.load(std::memory_order_relaxed);
}

HRESULT Device::GetParent(REFIID riid, void** ppParent) {
    return adapter->QueryInterface(riid, ppParent);
}

HRESULT Device::GetAdapter(IDXGIAdapter** pAdapter) {
    if (!pAdapter)
        return E_INVALIDARG;
    adapter->AddRef();
    *pAdapter = adapter;
    return S_OK;
}

} // namespace rova::d3d11::null
