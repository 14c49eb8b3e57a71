// The timestamp pools: made at the first timestamp, reset once per frame, read once per frame.
#include "Queries.h"

#include "DeviceCore.h"

#include <cmath>

namespace rova::d3d11::vulkan {

TimestampPools::TimestampPools(DeviceCore& device) : core(device) {
    validBits = core.TimestampValidBits();
    mask = validBits >= 64 ? ~UINT64{0} : (UINT64{1} << validBits) - 1;
    const float period = core.Properties().limits.timestampPeriod; // nanoseconds per tick
    if (validBits > 0 && period > 0)
        frequency = static_cast<UINT64>(std::llround(1e9 / period));
}

void TimestampPools::Destroy() {
    for (Slot& slot : slots) {
        Release(slot);
        if (slot.pool)
            vkDestroyQueryPool(core.Handle(), slot.pool, nullptr);
        slot.pool = VK_NULL_HANDLE;
    }
}

bool TimestampPools::Prepare(VkCommandBuffer commands, std::uint32_t slot, std::uint64_t serial) {
    Slot& s = slots[slot];
    if (!s.pool) {
        VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        info.queryType = VK_QUERY_TYPE_TIMESTAMP;
        info.queryCount = kTimestampsPerFrame;
        if (FAILED(CheckVk(vkCreateQueryPool(core.Handle(), &info, nullptr, &s.pool), "vkCreateQueryPool")))
            return false;
        s.written.reserve(kTimestampsPerFrame);
        values.resize(kTimestampsPerFrame);
    }
    vkCmdResetQueryPool(commands, s.pool, 0, kTimestampsPerFrame);
    s.resetFrame = serial;
    return true;
}

void TimestampPools::Write(VkCommandBuffer commands, std::uint32_t slot, std::uint64_t serial, Query* query) {
    Slot& s = slots[slot];
    query->frame = serial;
    query->ready = false;
    query->timestamp = 0;
    if (s.written.size() == kTimestampsPerFrame) {
        LogOnce("End: more than 256 timestamps in one frame; the others answer 0 and their brackets are "
                "disjoint");
        ++dropped;
        query->ready = true;
        return;
    }
    query->index = static_cast<std::uint32_t>(s.written.size());
    query->AddInternalRef();
    s.written.push_back(query);
    vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, s.pool, query->index);
}

void TimestampPools::Harvest(std::uint32_t slot) {
    Slot& s = slots[slot];
    if (s.written.empty())
        return;
    const auto count = static_cast<std::uint32_t>(s.written.size());
    const VkResult result =
        vkGetQueryPoolResults(core.Handle(), s.pool, 0, count, count * sizeof(std::uint64_t), values.data(),
                              sizeof(std::uint64_t), VK_QUERY_RESULT_64_BIT);
    if (result != VK_SUCCESS) {
        if (result != VK_ERROR_DEVICE_LOST) // a loss is the program's to report, through Present
            CheckVk(result, "vkGetQueryPoolResults");
        Drop(slot);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        Query* query = s.written[i];
        if (query->frame == s.resetFrame && query->index == i) { // not ended again since
            query->timestamp = values[i] & mask;
            query->ready = true;
        }
    }
    Release(s);
}

void TimestampPools::Drop(std::uint32_t slot) {
    Slot& s = slots[slot];
    dropped += s.written.size();
    for (Query* query : s.written)
        if (query->frame == s.resetFrame)
            query->ready = true;
    Release(s);
}

void TimestampPools::Release(Slot& slot) {
    for (Query* query : slot.written)
        query->ReleaseInternalRef();
    slot.written.clear();
}

} // namespace rova::d3d11::vulkan
