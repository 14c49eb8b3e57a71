// The null backend's device contexts and command lists. A context records calls into storage of its
// own (no lock, atomic or allocation per call once its vectors have grown), and does nothing else
// with them: binding holds no reference to the bound object, so the caller keeps bound objects
// alive (the program's objects live for the whole run), and the per-draw path touches no count.
// The same holds for a query ended in a command list: the caller keeps it alive until the list is gone.
#pragma once

#include "Objects.h"

namespace rova::d3d11::null {

class Device;
class Context;

// A finished list holds a reference on the deferred context that made it; its last Release hands it
// back to that context, whose next FinishCommandList reuses it: no allocation per list.
class CommandList final : public ComObject<CommandList, ID3D11CommandList> {
public:
    static constexpr ObjectKind kKind = ObjectKind::CommandList;
    CommandList(ID3D11Device* device, Context* owner) : device(device), owner(owner) {}
    bool Implements(REFIID riid) const {
        return riid == __uuidof(ID3D11CommandList) || riid == __uuidof(ID3D11DeviceChild);
    }
    void OnLastRelease();
    void Reuse() { Revive(); }

    DeviceReference device;
    Context* const owner;
    CallRecord record;
    std::vector<Query*> queryEnds; // the queries ended while recording, in order
};

class Context final : public ComObject<Context, ID3D11DeviceContext> {
public:
    static constexpr ObjectKind kKind = ObjectKind::Context;

    // The immediate context shares the device's count; a deferred one keeps its own and a device
    // reference.
    Context(Device* device, bool deferred, bool recording);
    ~Context() override;

    bool Implements(REFIID riid) const {
        return riid == __uuidof(ID3D11DeviceContext) || riid == __uuidof(ID3D11DeviceChild);
    }
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    void STDMETHODCALLTYPE VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D11Buffer* const* ppConstantBuffers) override;
    void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* pPixelShader,
                                       ID3D11ClassInstance* const* ppClassInstances,
                                       UINT NumClassInstances) override;
    void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* pVertexShader,
                                       ID3D11ClassInstance* const* ppClassInstances,
                                       UINT NumClassInstances) override;
    void STDMETHODCALLTYPE DrawIndexed(UINT IndexCount, UINT StartIndexLocation,
                                       INT BaseVertexLocation) override;
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType,
                                  UINT MapFlags, D3D11_MAPPED_SUBRESOURCE* pMappedResource) override;
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* pResource, UINT Subresource) override;
    void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* pInputLayout) override;
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                              ID3D11Buffer* const* ppVertexBuffers, const UINT* pStrides,
                                              const UINT* pOffsets) override;
    void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format,
                                            UINT Offset) override;
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) override;
    void STDMETHODCALLTYPE Begin(ID3D11Asynchronous* pAsync) override;
    void STDMETHODCALLTYPE End(ID3D11Asynchronous* pAsync) override;
    HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous* pAsync, void* pData, UINT DataSize,
                                      UINT GetDataFlags) override;
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumViews,
                                              ID3D11RenderTargetView* const* ppRenderTargetViews,
                                              ID3D11DepthStencilView* pDepthStencilView) override;
    void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) override;
    void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                             const D3D11_BOX* pDstBox, const void* pSrcData, UINT SrcRowPitch,
                                             UINT SrcDepthPitch) override;
    void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                                 const FLOAT ColorRGBA[4]) override;
    void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView, UINT ClearFlags,
                                                 FLOAT Depth, UINT8 Stencil) override;
    void STDMETHODCALLTYPE ExecuteCommandList(ID3D11CommandList* pCommandList,
                                              BOOL RestoreContextState) override;
    HRESULT STDMETHODCALLTYPE FinishCommandList(BOOL RestoreDeferredContextState,
                                                ID3D11CommandList** ppCommandList) override;

    void RecordPresent(UINT syncInterval, UINT flags);

    Device* const device;
    const bool deferred;
    bool recording;
    CallRecord record;

private:
    // Memory handed out by Map until the matching Unmap; grown once, then reused.
    struct Mapping {
        ID3D11Resource* resource = nullptr;
        D3D11_MAP type = D3D11_MAP_READ;
        std::vector<unsigned char> memory;
    };
    static constexpr unsigned kMappings = 4;

    RecordedCall& Add(CallKind kind);
    void RecordUpdate(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                      UINT rowPitch, UINT depthPitch);
    void AddBytes(RecordedCall& call, const void* data, std::size_t size);
    template <typename T> void AddBindings(RecordedCall& call, UINT count, T* const* objects);
    Mapping* FindMapping(ID3D11Resource* resource);
    void Issue(Query* query);
    void Splice(const CallRecord& list);

    friend class CommandList;
    // Takes back a released list; the one it replaces (a list released out of turn) is deleted.
    void KeepSpare(CommandList* list) { delete spare.exchange(list, std::memory_order_acq_rel); }
    CommandList* NewList();

    Mapping mappings[kMappings];
    std::vector<Query*> queryEnds;            // a deferred context's, until FinishCommandList hands them on
    std::atomic<CommandList*> spare{nullptr}; // the last released list of this context
    bool mapFailureReported = false;          // refused calls are logged once per context
    bool listFailureReported = false;
};

} // namespace rova::d3d11::null
