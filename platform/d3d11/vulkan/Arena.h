// A recording arena: everything one recording needs that must live until the GPU has finished with it.
// An upload ring (linear, in large host-visible chunks shared through the device) for the renamed
// contents of buffers, a command pool with its command buffers and the host memory the driver records
// them in, descriptor pools with the sets made this recording, and the internal references that keep
// read resources alive. A frame of the immediate context and each deferred recording take one from the
// device's pool; it is reset whole and reused once retired, so steady-state recording allocates nothing.
// Used by one thread at a time.
#pragma once

#include "CommandList.h"
#include "CommandMemory.h"
#include "Limits.h"
#include "Memory.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

namespace rova::d3d11::vulkan {

class Buffer;
class Device;
class DepthStencilView;
class RenderTargetView;

// Where the GPU reads a buffer's current contents.
struct GpuLocation {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
};

struct Slice {
    GpuLocation location;
    std::uint8_t* data;
};

// One step of a command list, replayed in order by ExecuteCommandList.
struct Segment {
    enum class Kind { Draws, ClearColor, ClearDepthStencil } kind = Kind::Draws;
    VkCommandBuffer commands = VK_NULL_HANDLE;                // Draws
    RenderTargetView* renderTargets[kRenderTargetSlots] = {}; // Draws, ClearColor (first entry)
    std::uint32_t renderTargetCount = 0;
    DepthStencilView* depthStencil = nullptr; // Draws, ClearDepthStencil
    float color[4] = {};
    std::uint32_t clearFlags = 0;
    float depth = 1.0f;
    std::uint8_t stencil = 0;
};

// The contents a recording left in a buffer (the buffer is held by an internal reference).
struct BufferVersion {
    Buffer* buffer;
    GpuLocation location;
};

class Arena {
public:
    explicit Arena(Device* device);
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Reserves `size` bytes in the upload ring. Besides the slice, kRangeSlack bytes of the chunk follow,
    // so that a constant-buffer descriptor of any range stays inside the chunk. False only when no memory
    // is left (logged).
    bool Allocate(VkDeviceSize size, VkDeviceSize alignment, Slice* out) {
        const VkDeviceSize at = (cursor + alignment - 1) & ~(alignment - 1);
        if (at + size + kRangeSlack <= chunkSize) {
            cursor = at + size;
            *out = Slice{{chunkBuffer, at}, chunkData + at};
            return true;
        }
        return AllocateInNextChunk(size, alignment, out);
    }

    // The host address of a location in this recording's upload ring (null: not in it). Not per draw.
    std::uint8_t* HostData(GpuLocation location) const;

    VkCommandBuffer NewCommandBuffer(VkCommandBufferLevel level);

    // The dynamic-uniform-buffer set of `layout` whose binding i reads buffers[i], made once per recording.
    VkDescriptorSet DescriptorSet(const SetLayout* layout, const VkBuffer* buffers);

    // Holds an internal reference until the arena is reset.
    void Keep(Object* object);
    void KeepRead(Buffer* buffer); // a buffer read where it lives (not renamed); once per buffer
    void KeepVersion(Buffer* buffer, GpuLocation location); // the recording's final contents of buffer

    // Everything back to empty; the GPU must be done with the arena.
    void Reset();

    CommandList* List() { return &list; }
    const CommandMemory& HostMemory() const { return commandMemory; }
    std::vector<Segment>& Segments() { return segments; }
    const std::vector<BufferVersion>& Versions() const { return versions; }
    const std::vector<Buffer*>& Reads() const { return reads; }
    // Serial of the last frame whose commands use this arena (0: none yet).
    std::uint64_t lastUse = 0;

    static constexpr VkDeviceSize kRangeSlack = 65536; // the largest Direct3D 11 constant buffer
    static constexpr VkDeviceSize kChunkSize = 4u << 20;

private:
    struct CachedSet {
        const SetLayout* layout;
        VkBuffer buffers[kConstantBufferSlots];
        VkDescriptorSet set;
    };

    bool AllocateInNextChunk(VkDeviceSize size, VkDeviceSize alignment, Slice* out);
    VkDescriptorSet AllocateSet(const SetLayout* layout);

    Device* device;
    CommandList list;
    CommandMemory commandMemory; // outlives the pool
    VkCommandPool pool = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> primaries, secondaries;
    std::size_t primariesUsed = 0, secondariesUsed = 0;

    std::vector<BufferMemory> chunks; // taken from the device this recording; the last one is being filled
    VkBuffer chunkBuffer = VK_NULL_HANDLE;
    std::uint8_t* chunkData = nullptr;
    VkDeviceSize chunkSize = 0; // of the current chunk; 0 before the first
    VkDeviceSize cursor = 0;

    std::vector<VkDescriptorPool> descriptorPools;
    std::size_t descriptorPoolIndex = 0;
    std::vector<CachedSet> sets;

    std::vector<Object*> kept;
    std::vector<Buffer*> reads;
    std::vector<BufferVersion> versions;
    std::vector<Segment> segments;
};

} // namespace rova::d3d11::vulkan
