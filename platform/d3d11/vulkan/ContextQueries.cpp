// Begin, End and GetData on both kinds of context. The contract (Contract.h) judges each call and keeps
// the query's phase; the immediate context then writes timestamps into its frame's pool and answers from
// the frame's fence, without waiting; a deferred context records its Ends as steps of the command list.
#include "DeferredContext.h"
#include "ImmediateContext.h"
#include "Queries.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace rova::d3d11::vulkan {
namespace {

Query* AsQuery(ID3D11Asynchronous* object) {
    return object && typeid(*object) == typeid(Query) ? static_cast<Query*>(object) : nullptr;
}

// A refusal's line, once per text (Begin and End may be called every frame).
void Refused(const char* call, const char* why) {
    if (log::First(why))
        log::Line("%s refused: %s", call, why);
}

// Disjoint brackets on deferred contexts are the API's but not this layer's.
bool DeferredDisjoint(const Query& query, const char* call) {
    if (query.type != D3D11_QUERY_TIMESTAMP_DISJOINT)
        return false;
    Unsupported(call, "a disjoint query on a deferred context");
    return true;
}

} // namespace

// --- the immediate context ----------------------------------------------------------------------------

void ImmediateContext::Begin(ID3D11Asynchronous* pAsync) {
    Query* query = AsQuery(pAsync);
    if (!query)
        return Refused("Begin", "no query of this device");
    if (const char* problem = BeginQueryProblem(query->desc.Query, false, &query->phase))
        return Refused("Begin", problem);
    query->ready = false;
    query->droppedAtBegin = timestamps.Dropped();
}

void ImmediateContext::End(ID3D11Asynchronous* pAsync) {
    Query* query = AsQuery(pAsync);
    if (!query)
        return Refused("End", "no query of this device");
    if (const char* problem = EndQueryProblem(query->desc.Query, false, &query->phase))
        return Refused("End", problem);
    IssueEnd(query);
}

// The query's End at this point of the immediate context's stream.
void ImmediateContext::IssueEnd(Query* query) {
    if (!EnsureFrame()) {
        query->ready = true; // nothing can be recorded: it answers at once, as a lost frame's would
        query->frame = 0;
        return;
    }
    query->frame = serial;
    query->ready = false;
    if (query->type == D3D11_QUERY_TIMESTAMP_DISJOINT)
        query->disjoint = !timestamps.Available() || timestamps.Dropped() != query->droppedAtBegin;
    if (query->type == D3D11_QUERY_TIMESTAMP) {
        query->timestamp = 0;
        if (timestamps.Available())
            WriteTimestamp(query);
    }
}

void ImmediateContext::WriteTimestamp(Query* query) {
    if (!timestamps.Prepared(FrameSlot(), serial)) {
        EndRendering(); // only in the frame the pools are made: later frames reset them as they begin
        if (!timestamps.Prepare(primary, FrameSlot(), serial)) {
            query->ready = true;
            return;
        }
    } else if (rendering.open && rendering.secondary) {
        EndRendering(); // a rendering of command lists takes nothing but them
        dirty |= kDirtyTargets;
    }
    timestamps.Write(primary, FrameSlot(), serial, query);
}

// Whether the frame `frame` has completed, looking at its fence without waiting; its timestamps are read
// when it has.
bool ImmediateContext::FrameDone(std::uint64_t frame) {
    if (frame >= serial)
        return false;
    const std::uint32_t slot = static_cast<std::uint32_t>(frame % kFramesInFlight);
    if (frames[slot].serial != frame)
        return true; // waited for (and read) already, or never submitted
    if (vkGetFenceStatus(Dev().Handle(), frames[slot].fence) != VK_SUCCESS)
        return false;
    timestamps.Harvest(slot);
    return true;
}

// Submits the frame recorded so far, so that its queries come to answer; never a frame the swap chain has
// taken part in, whose image must wait for its acquire, nor one with clears pending (a clear of the back
// buffer would acquire its image while the frame is submitted).
void ImmediateContext::Flush() {
    const bool clearing = std::any_of(pendingColor.begin(), pendingColor.end(),
                                      [](const RenderTargetView* view) { return view->clearPending; }) ||
                          std::any_of(pendingDepth.begin(), pendingDepth.end(),
                                      [](const DepthStencilView* view) { return view->clearPending != 0; });
    if (primary && swapChainFrame != serial && !clearing)
        EndFrame(nullptr);
}

void ImmediateContext::WriteAnswer(const Query& query, void* data) const {
    switch (query.type) {
    case D3D11_QUERY_EVENT: {
        const BOOL done = TRUE;
        std::memcpy(data, &done, sizeof done);
        break;
    }
    case D3D11_QUERY_TIMESTAMP:
        std::memcpy(data, &query.timestamp, sizeof query.timestamp);
        break;
    default: {
        const D3D11_QUERY_DATA_TIMESTAMP_DISJOINT answer{timestamps.Frequency(),
                                                         query.disjoint ? TRUE : FALSE};
        std::memcpy(data, &answer, sizeof answer);
        break;
    }
    }
}

HRESULT ImmediateContext::GetData(ID3D11Asynchronous* pAsync, void* pData, UINT DataSize, UINT GetDataFlags) {
    Query* query = AsQuery(pAsync);
    const QueryRefusal refusal =
        GetDataProblem(query ? &query->desc.Query : nullptr, query ? query->phase : QueryPhase::Unissued,
                       false, pData, DataSize, GetDataFlags);
    if (FAILED(refusal.code)) {
        Refused("GetData", refusal.why);
        return refusal.code;
    }
    if (Dev().Lost())
        return DXGI_ERROR_DEVICE_REMOVED;
    if (!query->ready && query->frame == serial) {
        if (!(GetDataFlags & D3D11_ASYNC_GETDATA_DONOTFLUSH))
            Flush();
        return S_FALSE;
    }
    if (!query->ready && !FrameDone(query->frame))
        return S_FALSE;
    query->ready = true; // an event or a disjoint query: its frame is done
    if (DataSize != 0)
        WriteAnswer(*query, pData);
    return S_OK;
}

// --- deferred contexts --------------------------------------------------------------------------------

void DeferredContext::Begin(ID3D11Asynchronous* pAsync) {
    Query* query = AsQuery(pAsync);
    if (!query)
        return Refused("Begin", "no query of this device");
    if (DeferredDisjoint(*query, "Begin"))
        return;
    if (const char* problem = BeginQueryProblem(query->desc.Query, true, &query->phase))
        Refused("Begin", problem);
}

void DeferredContext::End(ID3D11Asynchronous* pAsync) {
    Query* query = AsQuery(pAsync);
    if (!query)
        return Refused("End", "no query of this device");
    if (DeferredDisjoint(*query, "End"))
        return;
    if (const char* problem = EndQueryProblem(query->desc.Query, true, &query->phase))
        return Refused("End", problem);
    if (!EnsureArena() || !CloseSegment())
        return;
    Segment piece;
    piece.kind = Segment::Kind::QueryEnd;
    piece.query = query;
    arena->Keep(query);
    arena->Segments().push_back(piece);
    dirty |= kDirtyTargets; // the next draw opens a new piece
}

HRESULT DeferredContext::GetData(ID3D11Asynchronous*, void*, UINT, UINT) {
    const QueryRefusal refusal = GetDataProblem(nullptr, QueryPhase::Unissued, true, nullptr, 0, 0);
    Refused("GetData", refusal.why);
    return refusal.code;
}

} // namespace rova::d3d11::vulkan
