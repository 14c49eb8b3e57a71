// Event, timestamp and disjoint queries on Vulkan. A timestamp's End writes vkCmdWriteTimestamp into the
// frame's query pool at its place in the command stream (a deferred context's End is a step of its command
// list, written where the list is executed); an event's or a disjoint query's End only notes the frame.
// A query answers once the fence of the frame holding its End has signalled: GetData looks at the fence
// without waiting, and the frame's results are read with one vkGetQueryPoolResults when they are first
// asked for or, at the latest, when the immediate context waits for the fence before reusing the frame's
// slot. Nothing here runs per draw: the pools are made at the first timestamp and reset at frame start.
// A queue family without timestamps (timestampValidBits 0) writes none: its timestamps answer 0 and its
// disjoint queries Disjoint = TRUE.
#pragma once

#include "../Contract.h"
#include "Limits.h"
#include "VulkanCommon.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

namespace rova::d3d11::vulkan {

class Query final : public Child<ID3D11Query> {
public:
    Query(Device* owner, const D3D11_QUERY_DESC& d) : Child(owner), desc(d), type(QueryType(d)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return QueryFor<ID3D11Query, ID3D11Asynchronous, ID3D11DeviceChild>(this, riid, ppvObject);
    }
    UINT STDMETHODCALLTYPE GetDataSize() override { return QueryDataSize(desc.Query); }
    void STDMETHODCALLTYPE GetDesc(D3D11_QUERY_DESC* pDesc) override {
        if (pDesc)
            *pDesc = desc;
    }

    const D3D11_QUERY_DESC desc;
    const UINT type;
    // Touched by the immediate context's thread only.
    QueryPhase phase = QueryPhase::Unissued;
    std::uint64_t frame = 0; // serial of the frame whose completion answers it
    std::uint32_t index = 0; // a timestamp's place in that frame's pool
    bool ready = false;
    UINT64 timestamp = 0;
    bool disjoint = false;
    std::uint64_t droppedAtBegin = 0; // a disjoint query: timestamps dropped before its Begin
};

// The timestamp pools of the immediate context, one per frame slot, each of kTimestampsPerFrame queries.
class TimestampPools {
public:
    static constexpr std::uint32_t kTimestampsPerFrame = 256;

    explicit TimestampPools(DeviceCore& core);
    void Destroy();

    bool Available() const { return validBits > 0; }
    UINT64 Frequency() const { return frequency; }
    // Timestamps a full pool or a failed submission lost so far (their disjoint brackets say so).
    std::uint64_t Dropped() const { return dropped; }

    // Whether the slot's pool has been reset in the frame `serial` (a reset must be outside rendering).
    bool Prepared(std::uint32_t slot, std::uint64_t serial) const { return slots[slot].resetFrame == serial; }
    // Resets the slot's pool (made on first use) in `commands`; the frame start does it once pools exist.
    bool Prepare(VkCommandBuffer commands, std::uint32_t slot, std::uint64_t serial);
    bool Made() const { return slots[0].pool != VK_NULL_HANDLE; }
    // Writes the query's timestamp after all earlier work of `commands` (the slot is prepared).
    void Write(VkCommandBuffer commands, std::uint32_t slot, std::uint64_t serial, Query* query);
    // The slot's frame has completed: its timestamps are read into their queries.
    void Harvest(std::uint32_t slot);
    // The slot's frame was not submitted: its timestamps answer 0.
    void Drop(std::uint32_t slot);

private:
    struct Slot {
        VkQueryPool pool = VK_NULL_HANDLE;
        std::uint64_t resetFrame = 0;
        std::vector<Query*> written; // held by internal references until harvested
    };
    void Release(Slot& slot);

    DeviceCore& core;
    std::uint32_t validBits = 0;
    UINT64 mask = 0;
    UINT64 frequency = 1000000000;
    std::uint64_t dropped = 0;
    Slot slots[kFramesInFlight];
    std::vector<std::uint64_t> values;
};

} // namespace rova::d3d11::vulkan
