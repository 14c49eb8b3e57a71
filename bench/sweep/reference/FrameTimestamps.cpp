// One query pool for all of a renderer's slots, made once: nothing made or allocated per frame.
#include "reference/FrameTimestamps.h"

namespace rova::bench {

double TimestampSeconds(std::uint64_t begin, std::uint64_t end, std::uint32_t validBits, float periodNs) {
    if (validBits == 0 || !(periodNs > 0))
        return -1.0;
    // Shifting a 64-bit value by 64 is undefined, so a full-width counter takes the all-ones mask
    // directly. With 8 valid bits the mask is 255, and a pair of 250 and 4 gives 10 ticks.
    const std::uint64_t mask = validBits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << validBits) - 1;
    // Modulo the valid bits: a counter that wrapped between the two still gives their distance.
    const std::uint64_t ticks = ((end & mask) - (begin & mask)) & mask;
    return static_cast<double>(ticks) * static_cast<double>(periodNs) * 1e-9;
}

bool FrameTimestamps::Create(ReferenceDevice& owner, unsigned slots) {
    // Runs before the device is replaced, because an old pool has to be destroyed through the
    // device that made it.
    Destroy();
    device = &owner;
    validBits = owner.TimestampValidBits();
    periodNs = owner.Properties().limits.timestampPeriod;
    // The slot limit is the size of the pairs array. Returning here leaves the pool null, so
    // Begin, End and Read do nothing.
    if (validBits == 0 || !(periodNs > 0) || slots > kMaxSlots)
        return false;
    auto info = MakeInfo<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    // Slot s owns queries 2s and 2s + 1, so slot 1 uses 2 and 3.
    info.queryCount = 2 * slots;
    if (!owner.Check(owner.Vk().CreateQueryPool(owner.Device(), &info, nullptr, &pool),
                     "vkCreateQueryPool")) {
        pool = VK_NULL_HANDLE;
        return false;
    }
    StartTurn();
    return true;
}

void FrameTimestamps::Destroy() {
    if (pool != VK_NULL_HANDLE)
        device->Vk().DestroyQueryPool(device->Device(), pool, nullptr);
    pool = VK_NULL_HANDLE;
    pairs.fill(Pair{});
}

void FrameTimestamps::StartTurn() {
    times.fill(-1.0);
    next = 0;
}

void FrameTimestamps::Begin(VkCommandBuffer commands, unsigned slot) {
    if (!Active())
        return;
    device->Vk().CmdResetQueryPool(commands, pool, 2 * slot, 2);
    device->Vk().CmdWriteTimestamp(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, pool, 2 * slot);
    // The pair stays unwritten until End, so a Read before then gives -1.
    pairs[slot] = {next++, false};
}

void FrameTimestamps::End(VkCommandBuffer commands, unsigned slot) {
    if (!Active())
        return;
    device->Vk().CmdWriteTimestamp(commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool, 2 * slot + 1);
    pairs[slot].written = true;
}

double FrameTimestamps::Read(unsigned slot) {
    if (!Active() || !pairs[slot].written)
        return -1.0;
    // Cleared before the query, so a pair is read at most once, even when its result is not ready.
    pairs[slot].written = false;
    std::uint64_t ticks[2] = {0, 0};
    // No VK_QUERY_RESULT_WAIT_BIT: the fence has signalled, and a pair not yet available gives no time.
    const VkResult result = device->Vk().GetQueryPoolResults(
        device->Device(), pool, 2 * slot, 2, sizeof ticks, ticks, sizeof ticks[0], VK_QUERY_RESULT_64_BIT);
    if (result != VK_SUCCESS)
        return -1.0;
    const double seconds = TimestampSeconds(ticks[0], ticks[1], validBits, periodNs);
    // Frames numbered 64 and up are still returned to the caller but not kept for Seconds.
    if (pairs[slot].frame < kTurnFrames)
        times[pairs[slot].frame] = seconds;
    return seconds;
}

} // namespace rova::bench
