// Null device contexts: every call is validated where the API reports errors (Map, FinishCommandList)
// and recorded when recording is on; nothing is drawn and no state is kept beyond open mappings.
#include "Context.h"

#include "Device.h"

#include "../Contract.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace rova::d3d11::null {
namespace {

bool WritesMemory(D3D11_MAP type) {
    return type != D3D11_MAP_READ;
}

} // namespace

Context::Context(Device* device, bool deferred, bool recording)
    : device(device), deferred(deferred), recording(recording) {
    if (deferred)
        device->AddRef();
}

void CommandList::OnLastRelease() {
    Context* context = owner;
    context->KeepSpare(this);
    context->Release();
}

Context::~Context() {
    delete spare.load(std::memory_order_acquire);
    if (!deferred)
        return;
    device->ForgetContext(this);
    device->Release();
}

ULONG Context::AddRef() {
    return deferred ? ComObject::AddRef() : device->AddRef();
}
ULONG Context::Release() {
    return deferred ? ComObject::Release() : device->Release();
}

RecordedCall& Context::Add(CallKind kind) {
    RecordedCall& call = record.calls.emplace_back();
    call.kind = kind;
    return call;
}

void Context::AddBytes(RecordedCall& call, const void* data, std::size_t size) {
    call.dataOffset = static_cast<std::uint32_t>(record.bytes.size());
    call.dataSize = static_cast<std::uint32_t>(size);
    const auto* bytes = static_cast<const unsigned char*>(data);
    record.bytes.insert(record.bytes.end(), bytes, bytes + size);
}

template <typename T> void Context::AddBindings(RecordedCall& call, UINT count, T* const* objects) {
    call.count = count;
    for (UINT i = 0; objects && i < std::min(count, kMaxRecordedBindings); ++i)
        call.bound[i] = objects[i];
}

void Context::VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppConstantBuffers) {
    if (!recording)
        return;
    RecordedCall& call = Add(CallKind::VSSetConstantBuffers);
    call.startSlot = StartSlot;
    AddBindings(call, NumBuffers, ppConstantBuffers);
}

void Context::PSSetShader(ID3D11PixelShader* pPixelShader, ID3D11ClassInstance* const*,
                          UINT NumClassInstances) {
    if (!recording)
        return;
    RecordedCall& call = Add(CallKind::PSSetShader);
    call.object = pPixelShader;
    call.count = NumClassInstances;
}

void Context::VSSetShader(ID3D11VertexShader* pVertexShader, ID3D11ClassInstance* const*,
                          UINT NumClassInstances) {
    if (!recording)
        return;
    RecordedCall& call = Add(CallKind::VSSetShader);
    call.object = pVertexShader;
    call.count = NumClassInstances;
}

void Context::DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) {
    if (!recording)
        return;
    RecordedCall& call = Add(CallKind::DrawIndexed);
    call.indexCount = IndexCount;
    call.startIndex = StartIndexLocation;
    call.baseVertex = BaseVertexLocation;
}

Context::Mapping* Context::FindMapping(ID3D11Resource* resource) {
    for (Mapping& m : mappings)
        if (m.resource == resource)
            return &m;
    return nullptr;
}

HRESULT Context::Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType, UINT MapFlags,
                     D3D11_MAPPED_SUBRESOURCE* pMappedResource) {
    Buffer* buffer = As<Buffer>(pResource);
    const char* problem = MapProblem(buffer ? &buffer->desc : nullptr, Subresource, MapType, MapFlags,
                                     deferred, pMappedResource != nullptr);
    if (!problem && FindMapping(pResource))
        problem = "a resource already mapped on this context";
    HRESULT hr = problem ? E_INVALIDARG : S_OK;
    Mapping* mapping = nullptr;
    if (SUCCEEDED(hr) && !(mapping = FindMapping(nullptr)))
        hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
        if (mapping->memory.size() < buffer->desc.ByteWidth)
            mapping->memory.resize(buffer->desc.ByteWidth);
        mapping->resource = pResource;
        mapping->type = MapType;
        *pMappedResource = {mapping->memory.data(), buffer->desc.ByteWidth, buffer->desc.ByteWidth};
    } else {
        if (pMappedResource)
            *pMappedResource = {};
        if (!mapFailureReported)
            log::Line("Map refused: %s (type %d); reported once",
                      problem ? problem : "more resources mapped at once than a context holds", MapType);
        mapFailureReported = true;
    }
    if (recording) {
        RecordedCall& call = Add(CallKind::Map);
        call.object = pResource;
        call.startSlot = Subresource;
        call.format = MapType;
        call.offset = MapFlags;
        call.result = hr;
    }
    return hr;
}

void Context::Unmap(ID3D11Resource* pResource, UINT Subresource) {
    Mapping* mapping = pResource ? FindMapping(pResource) : nullptr;
    if (recording) {
        RecordedCall& call = Add(CallKind::Unmap);
        call.object = pResource;
        call.startSlot = Subresource;
        if (mapping && WritesMemory(mapping->type))
            AddBytes(call, mapping->memory.data(), As<Buffer>(pResource)->desc.ByteWidth);
    }
    if (mapping)
        mapping->resource = nullptr;
}

void Context::IASetInputLayout(ID3D11InputLayout* pInputLayout) {
    if (!recording)
        return;
    Add(CallKind::IASetInputLayout).object = pInputLayout;
}

void Context::IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppVertexBuffers,
                                 const UINT* pStrides, const UINT* pOffsets) {
    if (!recording)
        return;
    RecordedCall& call = Add(CallKind::IASetVertexBuffers);
    call.startSlot = StartSlot;
    AddBindings(call, NumBuffers, ppVertexBuffers);
    for (UINT i = 0; i < std::min(NumBuffers, kMaxRecordedBindings); ++i) {
        call.strides[i] = pStrides ? pStrides[i] : 0;
        call.offsets[i] = pOffsets ? pOffsets[i] : 0;
    }
}

void Context::IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset) {
    if (!recording)
        return;
    RecordedCall& call = Add(CallKind::IASetIndexBuffer);
    call.object = pIndexBuffer;
    call.format = Format;
    call.offset = Offset;
}

void Context::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) {
    if (!recording)
        return;
    Add(CallKind::IASetPrimitiveTopology).format = Topology;
}

// --- queries: answered at once, from steady_clock -----------------------------------------------------

void Context::Begin(ID3D11Asynchronous* pAsync) {
    Query* query = As<Query>(pAsync);
    if (!query) {
        log::Line("Begin refused: no query of this device");
        return;
    }
    if (deferred && QueryType(query->desc) == D3D11_QUERY_TIMESTAMP_DISJOINT) {
        log::Line("Begin: a disjoint query on a deferred context is not supported");
        return;
    }
    if (const char* problem = BeginQueryProblem(query->desc.Query, deferred, &query->phase))
        log::Line("Begin refused: %s", problem);
    else if (recording)
        Add(CallKind::Begin).object = query;
}

void Context::End(ID3D11Asynchronous* pAsync) {
    Query* query = As<Query>(pAsync);
    if (!query) {
        log::Line("End refused: no query of this device");
        return;
    }
    if (deferred && QueryType(query->desc) == D3D11_QUERY_TIMESTAMP_DISJOINT) {
        log::Line("End: a disjoint query on a deferred context is not supported");
        return;
    }
    if (const char* problem = EndQueryProblem(query->desc.Query, deferred, &query->phase)) {
        log::Line("End refused: %s", problem);
        return;
    }
    if (recording)
        Add(CallKind::End).object = query;
    if (deferred)
        queryEnds.push_back(query);
    else
        Issue(query);
}

void Context::Issue(Query* query) {
    query->phase = QueryPhase::Issued;
    query->timestamp = static_cast<UINT64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
}

HRESULT Context::GetData(ID3D11Asynchronous* pAsync, void* pData, UINT DataSize, UINT GetDataFlags) {
    Query* query = As<Query>(pAsync);
    const QueryRefusal refusal =
        GetDataProblem(query ? &query->desc.Query : nullptr, query ? query->phase : QueryPhase::Unissued,
                       deferred, pData, DataSize, GetDataFlags);
    if (FAILED(refusal.code)) {
        log::Line("GetData refused: %s", refusal.why);
        return refusal.code;
    }
    if (DataSize == 0)
        return S_OK;
    switch (QueryType(query->desc)) {
    case D3D11_QUERY_EVENT: {
        const BOOL done = TRUE;
        std::memcpy(pData, &done, sizeof done);
        break;
    }
    case D3D11_QUERY_TIMESTAMP:
        std::memcpy(pData, &query->timestamp, sizeof query->timestamp);
        break;
    default: {
        const D3D11_QUERY_DATA_TIMESTAMP_DISJOINT disjoint{Query::kFrequency, FALSE};
        std::memcpy(pData, &disjoint, sizeof disjoint);
        break;
    }
    }
    return S_OK;
}

void Context::OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                 ID3D11DepthStencilView* pDepthStencilView) {
    if (!recording)
        return;
    RecordedCall& call = Add(CallKind::OMSetRenderTargets);
    AddBindings(call, NumViews, ppRenderTargetViews);
    call.depthStencilView = pDepthStencilView;
}

void Context::RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) {
    if (!recording)
        return;
    RecordedCall& call = Add(CallKind::RSSetViewports);
    call.count = NumViewports;
    if (NumViewports > 0 && pViewports)
        call.viewport = pViewports[0];
}

void Context::UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource, const D3D11_BOX* pDstBox,
                                const void* pSrcData, UINT SrcRowPitch, UINT SrcDepthPitch) {
    if (recording)
        RecordUpdate(pDstResource, DstSubresource, pDstBox, pSrcData, SrcRowPitch, SrcDepthPitch);
}

// Out of line so that the per-cube call costs only the test of `recording` when it is off.
__attribute__((noinline)) void Context::RecordUpdate(ID3D11Resource* resource, UINT subresource,
                                                     const D3D11_BOX* box, const void* data, UINT rowPitch,
                                                     UINT depthPitch) {
    RecordedCall& call = Add(CallKind::UpdateSubresource);
    call.object = resource;
    call.startSlot = subresource;
    call.offset = rowPitch;
    call.depthPitch = depthPitch;
    if (box) {
        call.hasBox = true;
        call.box = *box;
    }
    // Only buffer updates carry their bytes; a texture update is recorded without them.
    if (Buffer* buffer = As<Buffer>(resource); buffer && data) {
        UINT size = box ? (box->right > box->left ? box->right - box->left : 0) : buffer->desc.ByteWidth;
        AddBytes(call, data, size);
    }
}

void Context::ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView, const FLOAT ColorRGBA[4]) {
    if (!recording)
        return;
    RecordedCall& call = Add(CallKind::ClearRenderTargetView);
    call.object = pRenderTargetView;
    if (ColorRGBA)
        std::memcpy(call.color, ColorRGBA, sizeof call.color);
}

void Context::ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView, UINT ClearFlags, FLOAT Depth,
                                    UINT8 Stencil) {
    if (!recording)
        return;
    RecordedCall& call = Add(CallKind::ClearDepthStencilView);
    call.object = pDepthStencilView;
    call.format = ClearFlags;
    call.depth = Depth;
    call.stencil = Stencil;
}

// Appends a list's calls without its closing FinishCommandList, which the GPU never sees.
void Context::Splice(const CallRecord& list) {
    std::uint32_t base = static_cast<std::uint32_t>(record.bytes.size());
    record.bytes.insert(record.bytes.end(), list.bytes.begin(), list.bytes.end());
    std::size_t first = record.calls.size();
    auto end = list.calls.end();
    if (!list.calls.empty() && list.calls.back().kind == CallKind::FinishCommandList)
        --end;
    record.calls.insert(record.calls.end(), list.calls.begin(), end);
    for (std::size_t i = first; i < record.calls.size(); ++i)
        record.calls[i].dataOffset += base;
}

void Context::ExecuteCommandList(ID3D11CommandList* pCommandList, BOOL RestoreContextState) {
    CommandList* list = As<CommandList>(pCommandList);
    if (!list) {
        if (!listFailureReported)
            log::Line("ExecuteCommandList without a command list of this device; reported once");
        listFailureReported = true;
        return;
    }
    for (Query* query : list->queryEnds) {
        if (deferred)
            queryEnds.push_back(query);
        else
            Issue(query);
    }
    if (!recording)
        return;
    RecordedCall& call = Add(CallKind::ExecuteCommandList);
    call.object = pCommandList;
    call.restoreState = RestoreContextState;
    Splice(list->record);
}

CommandList* Context::NewList() {
    CommandList* list = spare.exchange(nullptr, std::memory_order_acq_rel);
    if (list)
        list->Reuse();
    else if (!(list = new (std::nothrow) CommandList(device, this)))
        return nullptr;
    AddRef(); // released by the list's last Release
    return list;
}

HRESULT Context::FinishCommandList(BOOL RestoreDeferredContextState, ID3D11CommandList** ppCommandList) {
    HRESULT hr = !deferred ? DXGI_ERROR_INVALID_CALL : ppCommandList ? S_OK : E_INVALIDARG;
    CommandList* list = nullptr;
    if (SUCCEEDED(hr) && !(list = NewList()))
        hr = E_OUTOFMEMORY;
    if (recording) {
        RecordedCall& call = Add(CallKind::FinishCommandList);
        call.object = list;
        call.restoreState = RestoreDeferredContextState;
        call.result = hr;
    }
    if (FAILED(hr)) {
        log::Line("FinishCommandList refused (%s)", hr == E_OUTOFMEMORY ? "out of memory for the command list"
                                                    : hr == E_INVALIDARG ? "no output pointer"
                                                                         : "called on the immediate context");
        return hr;
    }
    for (Mapping& m : mappings)
        m.resource = nullptr; // a list never carries an open mapping
    std::size_t calls = record.calls.capacity();
    std::size_t bytes = record.bytes.capacity();
    std::swap(list->record, record); // a reused list's storage becomes the context's next record
    record.Clear();
    std::swap(list->queryEnds, queryEnds);
    queryEnds.clear();
    if (recording) {
        record.calls.reserve(calls);
        record.bytes.reserve(bytes);
    }
    *ppCommandList = list;
    return hr;
}

void Context::RecordPresent(UINT syncInterval, UINT flags) {
    if (!recording)
        return;
    RecordedCall& call = Add(CallKind::Present);
    call.format = syncInterval;
    call.offset = flags;
}

} // namespace rova::d3d11::null
