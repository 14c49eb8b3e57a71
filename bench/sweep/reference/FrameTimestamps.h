// The device's time per raw frame: a timestamp pair around each frame's command buffer, in a query pool
// of one pair per frame slot, read once the slot's fence has signalled and so never waited for. Nothing
// per draw. A queue whose family has no timestamp bits, or a device with no timestamp period, gives none.
#pragma once

#include "reference/ReferenceDevice.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace rova::bench {

// Seconds from `begin` to `end` on a queue with `validBits` valid bits (the counter wraps there) and
// `periodNs` nanoseconds a tick; < 0 where the queue has no timestamps.
double TimestampSeconds(std::uint64_t begin, std::uint64_t end, std::uint32_t validBits, float periodNs);

class FrameTimestamps {
public:
    static constexpr std::size_t kTurnFrames = 64; // as the harness's DeviceTimer: a turn has 32 at most

    FrameTimestamps() = default;
    FrameTimestamps(const FrameTimestamps&) = delete;
    FrameTimestamps& operator=(const FrameTimestamps&) = delete;
    ~FrameTimestamps() { Destroy(); }

    // False where the queue has no timestamps or the pool cannot be made: the clock then stays off.
    bool Create(ReferenceDevice& device, unsigned slots);
    void Destroy();
    bool Active() const { return pool != VK_NULL_HANDLE; }

    // Numbers the next frames 0, 1, ... and forgets the times of the last turn.
    void StartTurn();
    // First in the slot's command buffer, outside a render pass: resets its pair and writes the first.
    void Begin(VkCommandBuffer commands, unsigned slot);
    // Last in it: the second, once every command before it is done.
    void End(VkCommandBuffer commands, unsigned slot);
    // After the slot's fence; never waits. Returns the frame's seconds, < 0 where it has none.
    double Read(unsigned slot);
    // The turn's frame k, < 0 where not measured.
    double Seconds(std::size_t frame) const { return frame < kTurnFrames ? times[frame] : -1.0; }

private:
    static constexpr unsigned kMaxSlots = 4;
    struct Pair {
        std::size_t frame = 0;
        bool written = false;
    };

    ReferenceDevice* device = nullptr;
    VkQueryPool pool = VK_NULL_HANDLE;
    std::uint32_t validBits = 0;
    float periodNs = 0;
    std::array<Pair, kMaxSlots> pairs{};
    std::array<double, kTurnFrames> times{};
    std::size_t next = 0;
};

} // namespace rova::bench
