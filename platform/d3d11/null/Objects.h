// Internal object model of the null backend: a COM base with an atomic count, a private interface
// identifier that turns any interface pointer back into our object without touching its count, and
// the resources, views, shaders and input layouts (which keep their descriptions and nothing else:
// the null device holds no resource contents).
#pragma once

#include "../Contract.h"
#include "../ShaderReflection.h"
#include "Log.h"
#include "NullDevice.h"

#include <atomic>
#include <vector>

namespace rova::d3d11::null {

enum class ObjectKind {
    Device,
    Context,
    CommandList,
    Buffer,
    Texture2D,
    RenderTargetView,
    DepthStencilView,
    VertexShader,
    PixelShader,
    InputLayout,
    Query,
    Adapter,
    Factory,
    SwapChain,
};

// Every null object derives from this; QueryInterface(kNullObjectIid) yields it without AddRef.
struct NullObject {
    explicit NullObject(ObjectKind kind) : kind(kind) {}
    const ObjectKind kind;
};

inline constexpr GUID kNullObjectIid = {
    0x6e756c6c, 0x726f, 0x7661, {0x6e, 0x75, 0x6c, 0x6c, 0x6f, 0x62, 0x6a, 0x00}};

// Our object behind an interface pointer, or null when it is not one of ours of kind T::kKind.
template <typename T> T* As(IUnknown* object) {
    void* tag = nullptr;
    if (!object || object->QueryInterface(kNullObjectIid, &tag) != S_OK)
        return nullptr;
    auto* base = static_cast<NullObject*>(tag);
    return base->kind == T::kKind ? static_cast<T*>(base) : nullptr;
}

// Reference counting and QueryInterface for an object implementing Interface (and its bases, which
// Derived lists in Implements()).
template <typename Derived, typename Interface> class ComObject : public Interface, public NullObject {
public:
    ComObject() : NullObject(Derived::kKind) {}
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (!ppvObject)
            return E_POINTER;
        if (riid == kNullObjectIid) {
            *ppvObject = static_cast<NullObject*>(this);
            return S_OK;
        }
        if (riid == __uuidof(IUnknown) || static_cast<Derived*>(this)->Implements(riid)) {
            AddRef();
            *ppvObject = static_cast<Interface*>(this);
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            static_cast<Derived*>(this)->OnLastRelease();
        return left;
    }

protected:
    // What the last Release does; a pooled kind hides it to keep the object for reuse.
    void OnLastRelease() { delete this; }
    // A pooled object handed out again holds one reference.
    void Revive() { refs.store(1, std::memory_order_relaxed); }

private:
    std::atomic<ULONG> refs{1};
};

// A device child keeps its device alive.
class DeviceReference {
public:
    explicit DeviceReference(ID3D11Device* device) : device(device) { device->AddRef(); }
    ~DeviceReference() { device->Release(); }
    DeviceReference(const DeviceReference&) = delete;
    DeviceReference& operator=(const DeviceReference&) = delete;
    ID3D11Device* Get() const { return device; }

private:
    ID3D11Device* device;
};

class Buffer final : public ComObject<Buffer, ID3D11Buffer> {
public:
    static constexpr ObjectKind kKind = ObjectKind::Buffer;
    Buffer(ID3D11Device* device, const D3D11_BUFFER_DESC& desc) : device(device), desc(desc) {}
    bool Implements(REFIID riid) const {
        return riid == __uuidof(ID3D11Buffer) || riid == __uuidof(ID3D11Resource) ||
               riid == __uuidof(ID3D11DeviceChild);
    }
    DeviceReference device;
    const D3D11_BUFFER_DESC desc;
};

class Texture2D final : public ComObject<Texture2D, ID3D11Texture2D> {
public:
    static constexpr ObjectKind kKind = ObjectKind::Texture2D;
    Texture2D(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& desc) : device(device), desc(desc) {}
    bool Implements(REFIID riid) const {
        return riid == __uuidof(ID3D11Texture2D) || riid == __uuidof(ID3D11Resource) ||
               riid == __uuidof(ID3D11DeviceChild);
    }
    DeviceReference device;
    const D3D11_TEXTURE2D_DESC desc;
};

// A view holds a reference to the resource it views.
template <typename Derived, typename I, ObjectKind Kind> class View : public ComObject<Derived, I> {
public:
    using Interface = I;
    static constexpr ObjectKind kKind = Kind;
    View(ID3D11Device* device, Texture2D* texture, DXGI_FORMAT format)
        : device(device), texture(texture), format(format) {
        texture->AddRef();
    }
    ~View() override { texture->Release(); }
    bool Implements(REFIID riid) const {
        return riid == __uuidof(Interface) || riid == __uuidof(ID3D11View) ||
               riid == __uuidof(ID3D11DeviceChild);
    }
    DeviceReference device;
    Texture2D* const texture;
    const DXGI_FORMAT format;
};

class RenderTargetView final
    : public View<RenderTargetView, ID3D11RenderTargetView, ObjectKind::RenderTargetView> {
    using View::View;
};
class DepthStencilView final
    : public View<DepthStencilView, ID3D11DepthStencilView, ObjectKind::DepthStencilView> {
    using View::View;
};

template <typename Derived, typename I, ObjectKind Kind> class Shader : public ComObject<Derived, I> {
public:
    using Interface = I;
    static constexpr ObjectKind kKind = Kind;
    Shader(ID3D11Device* device, ShaderReflection reflection)
        : device(device), reflection(std::move(reflection)) {}
    bool Implements(REFIID riid) const {
        return riid == __uuidof(Interface) || riid == __uuidof(ID3D11DeviceChild);
    }
    DeviceReference device;
    const ShaderReflection reflection;
};

class VertexShader final : public Shader<VertexShader, ID3D11VertexShader, ObjectKind::VertexShader> {
    using Shader::Shader;
};
class PixelShader final : public Shader<PixelShader, ID3D11PixelShader, ObjectKind::PixelShader> {
    using Shader::Shader;
};

class InputLayout final : public ComObject<InputLayout, ID3D11InputLayout> {
public:
    static constexpr ObjectKind kKind = ObjectKind::InputLayout;
    InputLayout(ID3D11Device* device, std::vector<std::uint32_t> locations)
        : device(device), locations(std::move(locations)) {}
    bool Implements(REFIID riid) const {
        return riid == __uuidof(ID3D11InputLayout) || riid == __uuidof(ID3D11DeviceChild);
    }
    DeviceReference device;
    const std::vector<std::uint32_t> locations; // per element: the shader location it feeds
};

// A query answers at once: its End (on the immediate context, or when a command list holding it is
// executed) takes the device's clock, steady_clock in nanoseconds, which is never disjoint.
class Query final : public ComObject<Query, ID3D11Query> {
public:
    static constexpr ObjectKind kKind = ObjectKind::Query;
    static constexpr UINT64 kFrequency = 1000000000;
    Query(ID3D11Device* device, const D3D11_QUERY_DESC& desc) : device(device), desc(desc) {}
    bool Implements(REFIID riid) const {
        return riid == __uuidof(ID3D11Query) || riid == __uuidof(ID3D11Asynchronous) ||
               riid == __uuidof(ID3D11DeviceChild);
    }
    UINT STDMETHODCALLTYPE GetDataSize() override { return QueryDataSize(desc.Query); }
    void STDMETHODCALLTYPE GetDesc(D3D11_QUERY_DESC* pDesc) override {
        if (pDesc)
            *pDesc = desc;
    }

    DeviceReference device;
    const D3D11_QUERY_DESC desc;
    QueryPhase phase = QueryPhase::Unissued;
    UINT64 timestamp = 0; // of the last End
};

} // namespace rova::d3d11::null
