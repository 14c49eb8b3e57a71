// Layer-side hooks of the null Direct3D 11 backend, for tests and benchmarks; the program never
// includes this header. The null device draws nothing: each context can record every call it gets,
// with its arguments, in order, and the device records what it creates. ExecuteCommandList splices
// the list's calls into the executing context's record, so the immediate context's record is the
// stream the GPU would see. Present is recorded on the immediate context as a frame boundary.
//
// Records are read and cleared on the main thread between frames, never while a worker records.
// Pointers in records are stored as passed and never dereferenced: compare them, do not use them.
#pragma once

#include <d3d11.h>
#include <dxgi1_2.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rova::d3d11::null {

enum class CallKind : std::uint32_t {
    VSSetShader,
    VSSetConstantBuffers,
    PSSetShader,
    IASetInputLayout,
    IASetVertexBuffers,
    IASetIndexBuffer,
    IASetPrimitiveTopology,
    OMSetRenderTargets,
    RSSetViewports,
    ClearRenderTargetView,
    ClearDepthStencilView,
    UpdateSubresource,
    Map,
    Unmap,
    DrawIndexed,
    FinishCommandList,  // the last call of a finished list's record
    ExecuteCommandList, // followed in the record by the list's calls (without its FinishCommandList)
    Present,
    Begin, // a query's Begin and End: `object` is the query
    End,
};

const char* CallKindName(CallKind kind);

inline constexpr unsigned kMaxRecordedBindings = 4; // bound[]/strides[]/offsets[] keep the first four

// One call. Fields a kind does not use are zero.
struct RecordedCall {
    CallKind kind;
    UINT startSlot; // *SetConstantBuffers, IASetVertexBuffers; Subresource of UpdateSubresource/Map/Unmap
    UINT count;     // NumBuffers, NumViews, NumViewports, NumClassInstances
    ID3D11DeviceChild* object; // shader, input layout, index buffer, resource, view or command list
    ID3D11DeviceChild* bound[kMaxRecordedBindings]; // constant/vertex buffers or render-target views
    UINT strides[kMaxRecordedBindings];
    UINT offsets[kMaxRecordedBindings];
    ID3D11DepthStencilView* depthStencilView; // OMSetRenderTargets
    UINT format;       // index DXGI_FORMAT, topology, D3D11_MAP, clear flags, Present sync interval
    UINT offset;       // index-buffer offset, Map flags, SrcRowPitch, Present flags
    UINT depthPitch;   // SrcDepthPitch
    BOOL restoreState; // FinishCommandList, ExecuteCommandList
    UINT indexCount;
    UINT startIndex;
    INT baseVertex;
    D3D11_VIEWPORT viewport; // the first viewport
    FLOAT color[4];
    FLOAT depth;
    UINT8 stencil;
    bool hasBox;
    D3D11_BOX box;
    HRESULT result;           // Map, FinishCommandList
    std::uint32_t dataOffset; // uploaded bytes (UpdateSubresource of a buffer, Unmap after a write map)
    std::uint32_t dataSize;   //   live in CallRecord::bytes
};

struct CallRecord {
    std::vector<RecordedCall> calls;
    std::vector<unsigned char> bytes;

    std::span<const unsigned char> Data(const RecordedCall& call) const {
        return {bytes.data() + call.dataOffset, call.dataSize};
    }
    void Clear() {
        calls.clear();
        bytes.clear();
    }
};

enum class CreationKind {
    Buffer,
    Texture2D,
    RenderTargetView,
    DepthStencilView,
    VertexShader,
    PixelShader,
    InputLayout,
    DeferredContext,
    SwapChain,
    Query,
};

struct InputElement {
    std::string semanticName;
    D3D11_INPUT_ELEMENT_DESC desc; // as passed, but SemanticName is null: the name is semanticName
};

// One creation call on the device (or a swap chain for it), successful or not.
struct Creation {
    CreationKind kind = CreationKind::Buffer;
    HRESULT result = S_OK;
    IUnknown* object = nullptr; // what was created, or null
    D3D11_BUFFER_DESC bufferDesc = {};
    D3D11_TEXTURE2D_DESC textureDesc = {};       // textures, and a swap chain's back buffer
    std::vector<unsigned char> initialData = {}; // buffers: ByteWidth bytes of pInitialData, if given
    bool hasInitialData = false;
    ID3D11Resource* resource = nullptr;      // views: the viewed resource; swap chains: the back buffer
    std::size_t bytecodeSize = 0;            // shaders and input layouts
    std::vector<InputElement> elements = {}; // input layouts
};

// True for a device (or context) of this backend.
bool IsNullDevice(ID3D11Device* device);
bool IsNullContext(ID3D11DeviceContext* context);

// Recording of context calls, for every existing and future context of the device (off by default).
void SetRecording(ID3D11Device* device, bool on);
// Whether devices created from now on start with recording on (off by default).
void SetRecordingForNewDevices(bool on);

// The calls recorded on a context since its record was last cleared. A deferred context's calls move
// into the list that FinishCommandList makes (ending with that FinishCommandList call), so its own
// record holds only the calls of the list not yet finished.
const CallRecord& GetRecord(ID3D11DeviceContext* context);
void ClearRecord(ID3D11DeviceContext* context);
// The calls a command list holds (empty when its context was not recording).
const CallRecord& GetCommandListRecord(ID3D11CommandList* list);

// The device's creations in order, and the immediate context of a device.
std::vector<Creation> GetCreations(ID3D11Device* device);
void ClearCreations(ID3D11Device* device);
ID3D11DeviceContext* GetImmediateContext(ID3D11Device* device); // no reference added

// Presents made on a swap chain of this backend.
std::uint64_t GetPresentCount(IDXGISwapChain* swapChain);

// From now on GetDeviceRemovedReason answers `reason` (a DXGI_ERROR_DEVICE_* code; S_OK undoes it) and
// every Present returns DXGI_ERROR_DEVICE_REMOVED.
void SimulateDeviceRemoved(ID3D11Device* device, HRESULT reason);

// What the simulated runtime offers, for testing a caller's fall-backs. Applies to devices and
// factories created afterwards.
struct RuntimeOptions {
    bool hardware = true; // D3D_DRIVER_TYPE_HARDWARE succeeds
    bool warp = true;     // D3D_DRIVER_TYPE_WARP succeeds (REFERENCE never does)
    D3D_FEATURE_LEVEL maxFeatureLevel = D3D_FEATURE_LEVEL_11_1; // 11_0: a list naming 11_1 is refused
    bool dxgi12 = true;                                         // the factory answers IDXGIFactory2
};
void SetRuntimeOptions(const RuntimeOptions& options);
RuntimeOptions GetRuntimeOptions();

} // namespace rova::d3d11::null
