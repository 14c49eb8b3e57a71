// CreateNullDevice, the simulated runtime's options and the layer-side hooks of NullDevice.h.
#include "../Backend.h"
#include "Device.h"
#include "Dxgi.h"

#include <mutex>

namespace rova::d3d11::null {
namespace {

std::mutex optionsLock;
RuntimeOptions options;
bool recordNewDevices = false;
CallRecord emptyRecord;

HRESULT DriverTypeResult(D3D_DRIVER_TYPE type, const RuntimeOptions& o) {
    switch (type) {
    case D3D_DRIVER_TYPE_HARDWARE:
        return o.hardware ? S_OK : DXGI_ERROR_UNSUPPORTED;
    case D3D_DRIVER_TYPE_WARP:
        return o.warp ? S_OK : DXGI_ERROR_UNSUPPORTED;
    case D3D_DRIVER_TYPE_NULL:
        return S_OK;
    case D3D_DRIVER_TYPE_REFERENCE:
        return DXGI_ERROR_UNSUPPORTED;
    default:
        return E_INVALIDARG; // UNKNOWN needs an adapter, SOFTWARE a rasterizer module
    }
}

// The level the device gets: the first of the list, every entry of which must be one the runtime
// knows (older runtimes refuse 11_1 with E_INVALIDARG).
HRESULT ChooseLevel(const D3D_FEATURE_LEVEL* levels, UINT count, const RuntimeOptions& o,
                    D3D_FEATURE_LEVEL* out) {
    static constexpr D3D_FEATURE_LEVEL kDefault[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                     D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,
                                                     D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
    if (!levels) {
        levels = kDefault;
        count = 6;
    }
    for (UINT i = 0; i < count; ++i)
        if (!rova::d3d11::IsKnownFeatureLevel(levels[i]) || levels[i] > o.maxFeatureLevel)
            return E_INVALIDARG;
    *out = levels[0];
    return S_OK;
}

Device* DeviceOf(ID3D11Device* device) {
    return As<Device>(device);
}

} // namespace

const char* CallKindName(CallKind kind) {
    static constexpr const char* kNames[] = {"VSSetShader",
                                             "VSSetConstantBuffers",
                                             "PSSetShader",
                                             "IASetInputLayout",
                                             "IASetVertexBuffers",
                                             "IASetIndexBuffer",
                                             "IASetPrimitiveTopology",
                                             "OMSetRenderTargets",
                                             "RSSetViewports",
                                             "ClearRenderTargetView",
                                             "ClearDepthStencilView",
                                             "UpdateSubresource",
                                             "Map",
                                             "Unmap",
                                             "DrawIndexed",
                                             "FinishCommandList",
                                             "ExecuteCommandList",
                                             "Present",
                                             "Begin",
                                             "End"};
    auto index = static_cast<std::size_t>(kind);
    return index < std::size(kNames) ? kNames[index] : "?";
}

bool IsNullDevice(ID3D11Device* device) {
    return DeviceOf(device) != nullptr;
}
bool IsNullContext(ID3D11DeviceContext* context) {
    return As<Context>(context) != nullptr;
}

void SetRecording(ID3D11Device* device, bool on) {
    if (Device* d = DeviceOf(device))
        d->SetRecording(on);
}

void SetRecordingForNewDevices(bool on) {
    std::lock_guard guard(optionsLock);
    recordNewDevices = on;
}

const CallRecord& GetRecord(ID3D11DeviceContext* context) {
    Context* c = As<Context>(context);
    return c ? c->record : emptyRecord;
}

void ClearRecord(ID3D11DeviceContext* context) {
    if (Context* c = As<Context>(context))
        c->record.Clear();
}

const CallRecord& GetCommandListRecord(ID3D11CommandList* list) {
    CommandList* l = As<CommandList>(list);
    return l ? l->record : emptyRecord;
}

std::vector<Creation> GetCreations(ID3D11Device* device) {
    Device* d = DeviceOf(device);
    return d ? d->Creations() : std::vector<Creation>{};
}

void ClearCreations(ID3D11Device* device) {
    if (Device* d = DeviceOf(device))
        d->ClearCreations();
}

ID3D11DeviceContext* GetImmediateContext(ID3D11Device* device) {
    Device* d = DeviceOf(device);
    return d ? &d->immediate : nullptr;
}

std::uint64_t GetPresentCount(IDXGISwapChain* swapChain) {
    SwapChain* s = As<SwapChain>(swapChain);
    return s ? s->presents.load(std::memory_order_relaxed) : 0;
}

void SimulateDeviceRemoved(ID3D11Device* device, HRESULT reason) {
    if (Device* d = DeviceOf(device))
        d->removedReason.store(reason, std::memory_order_relaxed);
}

void SetRuntimeOptions(const RuntimeOptions& o) {
    std::lock_guard guard(optionsLock);
    options = o;
}

RuntimeOptions GetRuntimeOptions() {
    std::lock_guard guard(optionsLock);
    return options;
}

} // namespace rova::d3d11::null

HRESULT rova::d3d11::CreateNullDevice(D3D_DRIVER_TYPE driverType, UINT flags,
                                      const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount,
                                      ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                                      ID3D11DeviceContext** immediateContext) {
    using namespace rova::d3d11::null;
    RuntimeOptions o;
    bool record = false;
    {
        std::lock_guard guard(optionsLock);
        o = options;
        record = recordNewDevices;
    }
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    HRESULT hr = DriverTypeResult(driverType, o);
    if (SUCCEEDED(hr))
        hr = ChooseLevel(featureLevels, featureLevelCount, o, &level);
    if (FAILED(hr))
        return hr;
    if (featureLevel)
        *featureLevel = level;
    if (!device && !immediateContext)
        return S_FALSE;
    auto* created = new (std::nothrow) Device(level, flags, record, o.dxgi12);
    if (!created)
        return E_OUTOFMEMORY;
    if (immediateContext) {
        created->immediate.AddRef();
        *immediateContext = &created->immediate;
    }
    if (device)
        *device = created;
    else
        created->Release();
    return S_OK;
}
