// The null device: argument checks with the codes D3D11 documents, creation of the null objects, and
// the creation log. Not modelled: resource contents, mipmap chains beyond counting, multisampling.
#include "Device.h"

#include "Dxgi.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace rova::d3d11::null {
namespace {

constexpr UINT kMaxInputElements = 32;          // D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT
constexpr UINT kMaxConstantBufferBytes = 65536; // 4096 constants of 16 bytes
constexpr UINT kMaxTextureSize = 16384;         // D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION
constexpr UINT kMaxArraySize = 2048;

bool IsDepthFormat(DXGI_FORMAT f) {
    return f == DXGI_FORMAT_D24_UNORM_S8_UINT || f == DXGI_FORMAT_D32_FLOAT;
}
bool IsColorFormat(DXGI_FORMAT f) {
    return f == DXGI_FORMAT_R8G8B8A8_UNORM || f == DXGI_FORMAT_B8G8R8A8_UNORM ||
           f == DXGI_FORMAT_R32G32B32A32_FLOAT || f == DXGI_FORMAT_R32G32_FLOAT ||
           f == DXGI_FORMAT_R32_FLOAT || f == DXGI_FORMAT_R16_UINT;
}

// The usage rules shared by buffers and textures.
bool UsageAllows(D3D11_USAGE usage, UINT bindFlags, UINT cpuAccess, bool hasInitialData) {
    constexpr UINT kCpu = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    if (cpuAccess & ~kCpu)
        return false;
    switch (usage) {
    case D3D11_USAGE_DEFAULT:
        return cpuAccess == 0;
    case D3D11_USAGE_IMMUTABLE:
        return cpuAccess == 0 && hasInitialData;
    case D3D11_USAGE_DYNAMIC:
        return cpuAccess == D3D11_CPU_ACCESS_WRITE;
    case D3D11_USAGE_STAGING:
        return bindFlags == 0 && cpuAccess != 0;
    default:
        return false;
    }
}

const char* CheckBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData) {
    constexpr UINT kBindable = D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER |
                               D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_SHADER_RESOURCE;
    if (!desc)
        return "no description";
    if (desc->ByteWidth == 0)
        return "ByteWidth 0";
    if (initialData && !initialData->pSysMem)
        return "initial data without memory";
    if (desc->BindFlags & ~kBindable)
        return "bind flags a buffer cannot have";
    if (!UsageAllows(desc->Usage, desc->BindFlags, desc->CPUAccessFlags, initialData != nullptr))
        return "usage and CPU access flags that do not go together";
    if (desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) {
        if (desc->BindFlags != D3D11_BIND_CONSTANT_BUFFER)
            return "a constant buffer with other bind flags";
        if (desc->ByteWidth % 16 != 0 || desc->ByteWidth > kMaxConstantBufferBytes)
            return "a constant buffer whose size is not a multiple of 16 up to 65536";
    }
    return nullptr;
}

const char* TextureProblem(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData) {
    if (!desc)
        return "no description";
    if (desc->Width == 0 || desc->Height == 0 || desc->Width > kMaxTextureSize ||
        desc->Height > kMaxTextureSize)
        return "a size outside 1 to 16384";
    if (desc->ArraySize == 0 || desc->ArraySize > kMaxArraySize || desc->MipLevels > 15)
        return "an array size or mip count out of range";
    if (desc->SampleDesc.Count != 1 || desc->SampleDesc.Quality != 0)
        return "multisampling, which this device does not offer";
    if (!IsColorFormat(desc->Format) && !IsDepthFormat(desc->Format))
        return "an unknown format";
    if ((desc->BindFlags & D3D11_BIND_DEPTH_STENCIL) &&
        (!IsDepthFormat(desc->Format) || (desc->BindFlags & D3D11_BIND_RENDER_TARGET)))
        return "a depth binding on a colour format or together with a render-target binding";
    if ((desc->BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) &&
        IsDepthFormat(desc->Format))
        return "a colour binding on a depth format";
    if (desc->BindFlags & (D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER))
        return "buffer bind flags";
    if (initialData && !initialData->pSysMem)
        return "initial data without memory";
    if (!UsageAllows(desc->Usage, desc->BindFlags, desc->CPUAccessFlags, initialData != nullptr))
        return "usage and CPU access flags that do not go together";
    return nullptr;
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
    const char* problem = CheckBuffer(pDesc, pInitialData);
    HRESULT hr = problem ? E_INVALIDARG : ppBuffer ? S_OK : S_FALSE;
    Buffer* buffer = nullptr;
    if (hr == S_OK && !(buffer = new (std::nothrow) Buffer(this, *pDesc)))
        hr = E_OUTOFMEMORY;
    if (problem)
        log::Line("CreateBuffer refused: %s", problem);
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
    const char* problem = TextureProblem(pDesc, pInitialData);
    HRESULT hr = problem ? E_INVALIDARG : ppTexture2D ? S_OK : S_FALSE;
    Texture2D* texture = nullptr;
    if (hr == S_OK && !(texture = new (std::nothrow) Texture2D(this, *pDesc)))
        hr = E_OUTOFMEMORY;
    if (problem)
        log::Line("CreateTexture2D refused: %s", problem);
    Creation c = MakeCreation(CreationKind::Texture2D, hr, texture);
    if (pDesc)
        c.textureDesc = *pDesc;
    c.hasInitialData = pInitialData != nullptr;
    AddCreation(std::move(c));
    if (texture)
        *ppTexture2D = texture;
    return hr;
}

template <typename ViewType, typename Desc>
HRESULT Device::CreateView(ID3D11Resource* resource, const Desc* desc, UINT bindFlag, UINT dimension,
                           CreationKind kind, typename ViewType::Interface** view) {
    if (view)
        *view = nullptr;
    Texture2D* texture = As<Texture2D>(resource);
    const char* problem = nullptr;
    DXGI_FORMAT format = texture ? texture->desc.Format : DXGI_FORMAT_UNKNOWN;
    if (!texture)
        problem = "no 2D texture of this device";
    else if (!(texture->desc.BindFlags & bindFlag))
        problem = "a texture without the matching bind flag";
    else if (desc && (static_cast<UINT>(desc->ViewDimension) != dimension ||
                      desc->Texture2D.MipSlice >= std::max(1u, texture->desc.MipLevels)))
        problem = "a view description other than one mip of a 2D texture";
    else if (desc && desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != format)
        problem = "a view format other than the texture's";
    HRESULT hr = problem ? E_INVALIDARG : view ? S_OK : S_FALSE;
    ViewType* created = nullptr;
    if (hr == S_OK && !(created = new (std::nothrow) ViewType(this, texture, format)))
        hr = E_OUTOFMEMORY;
    if (problem)
        log::Line("Create%s refused: %s",
                  kind == CreationKind::RenderTargetView ? "RenderTargetView" : "DepthStencilView", problem);
    Creation c = MakeCreation(kind, hr, created);
    c.resource = resource;
    AddCreation(std::move(c));
    if (created)
        *view = created;
    return hr;
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                       ID3D11RenderTargetView** ppRTView) {
    return CreateView<RenderTargetView>(pResource, pDesc, D3D11_BIND_RENDER_TARGET,
                                        D3D11_RTV_DIMENSION_TEXTURE2D, CreationKind::RenderTargetView,
                                        ppRTView);
}

HRESULT Device::CreateDepthStencilView(ID3D11Resource* pResource, const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                       ID3D11DepthStencilView** ppDepthStencilView) {
    if (pDesc && (pDesc->Flags & ~3u)) { // only the read-only depth/stencil flags exist
        log::Line("CreateDepthStencilView refused: unknown flags");
        AddCreation(MakeCreation(CreationKind::DepthStencilView, E_INVALIDARG, nullptr));
        return E_INVALIDARG;
    }
    return CreateView<DepthStencilView>(pResource, pDesc, D3D11_BIND_DEPTH_STENCIL,
                                        D3D11_DSV_DIMENSION_TEXTURE2D, CreationKind::DepthStencilView,
                                        ppDepthStencilView);
}

template <typename ShaderType>
HRESULT Device::CreateShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage, ShaderStage stage,
                             CreationKind kind, typename ShaderType::Interface** shader) {
    if (shader)
        *shader = nullptr;
    ShaderReflection reflection;
    std::string problem;
    if (linkage)
        problem = "class linkage is not supported";
    else if (ReflectShader(code, size, &reflection, &problem) && reflection.stage != stage)
        problem = "bytecode of another shader stage";
    HRESULT hr = !problem.empty() ? E_INVALIDARG : shader ? S_OK : S_FALSE;
    ShaderType* created = nullptr;
    if (hr == S_OK && !(created = new (std::nothrow) ShaderType(this, std::move(reflection))))
        hr = E_OUTOFMEMORY;
    if (!problem.empty())
        log::Line("Create%sShader refused: %s", stage == ShaderStage::Vertex ? "Vertex" : "Pixel",
                  problem.c_str());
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
    std::string problem;
    ShaderReflection reflection;
    std::vector<std::uint32_t> locations(NumElements);
    if (NumElements > kMaxInputElements || (NumElements > 0 && !pInputElementDescs))
        problem = "more than 32 elements, or none given";
    else if (!ReflectShader(pShaderBytecodeWithInputSignature, BytecodeLength, &reflection, &problem))
        problem = "bytecode: " + problem;
    else if (reflection.stage != ShaderStage::Vertex)
        problem = "bytecode of a shader other than a vertex shader";
    else
        MatchInputLayout(reflection, pInputElementDescs, NumElements, locations.data(), &problem);
    HRESULT hr = !problem.empty() ? E_INVALIDARG : ppInputLayout ? S_OK : S_FALSE;
    InputLayout* layout = nullptr;
    if (hr == S_OK && !(layout = new (std::nothrow) InputLayout(this, std::move(locations))))
        hr = E_OUTOFMEMORY;
    if (!problem.empty())
        log::Line("CreateInputLayout refused: %s", problem.c_str());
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
