// A recording arena: everything one recording needs that must live until the GPU has finished with it.
// An upload ring (linear, in large host-visible chunks shared through the pool) for the renamed
// contents of buffers, a command pool with its command buffers and the host memory the driver records
// them in, descriptor pools with the sets made this recording, and the internal references that keep
// read resources alive. A frame of the immediate context and each deferred recording take one from the
// device's pool (ArenaPool, below); it is reset whole and reused once retired, so steady-state recording
// allocates nothing. An arena is used by one thread at a time; the pool is thread-safe.
#pragma once

#include "CommandList.h"
#include "CommandMemory.h"
#include "Limits.h"
#include "Memory.h"

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rova::d3d11::vulkan {

class ArenaPool;
class Buffer;
class Device;
class DeviceCore;
class DepthStencilView;
class Query;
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
    enum class Kind { Draws, ClearColor, ClearDepthStencil, QueryEnd } kind = Kind::Draws;
    VkCommandBuffer commands = VK_NULL_HANDLE;                // Draws
    RenderTargetView* renderTargets[kRenderTargetSlots] = {}; // Draws, ClearColor (first entry)
    std::uint32_t renderTargetCount = 0;
    DepthStencilView* depthStencil = nullptr; // Draws, ClearDepthStencil
    float color[4] = {};
    std::uint32_t clearFlags = 0;
    float depth = 1.0f;
    std::uint8_t stencil = 0;
    Query* query = nullptr; // QueryEnd: a timestamp or event ended while recording
};

// The contents a recording left in a buffer (the buffer is held by an internal reference).
struct BufferVersion {
    Buffer* buffer;
    GpuLocation location;
};

class Arena {
public:
    // `listOwner` is the COM device whose command list this arena carries.
    Arena(ArenaPool& pool, DeviceCore& core, Device* listOwner);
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
    // A buffer read where it lives (not renamed), kept and listed once. (Templates: B is Buffer, complete
    // where these are called, not here.)
    template <typename B> void KeepRead(B* buffer) {
        for (const Buffer* read : reads)
            if (read == buffer)
                return;
        Keep(buffer);
        reads.push_back(buffer);
    }
    // The recording's final contents of `buffer`, kept once.
    template <typename B> void KeepVersion(B* buffer, GpuLocation location) {
        for (BufferVersion& version : versions) {
            if (version.buffer == buffer) {
                version.location = location;
                return;
            }
        }
        Keep(buffer);
        versions.push_back({buffer, location});
    }

    // Everything back to empty; the GPU must be done with the arena.
    void Reset();

    ArenaPool& Pool() { return pool; }
    CommandList* List() { return &list; }
    const CommandMemory& HostMemory() const { return commandMemory; }
    std::vector<Segment>& Segments() { return segments; }
    const std::vector<BufferVersion>& Versions() const { return versions; }
    const std::vector<Buffer*>& Reads() const { return reads; }
    // Serial of the last frame whose commands use this arena (0: none yet).
    std::uint64_t lastUse = 0;

    static constexpr VkDeviceSize kRangeSlack = kConstantBufferBytes;
    static constexpr VkDeviceSize kChunkSize = 4u << 20;

private:
    struct CachedSet {
        const SetLayout* layout;
        VkBuffer buffers[kConstantBufferSlots];
        VkDescriptorSet set;
    };

    bool AllocateInNextChunk(VkDeviceSize size, VkDeviceSize alignment, Slice* out);
    VkDescriptorSet AllocateSet(const SetLayout* layout);

    ArenaPool& pool;
    DeviceCore& core;
    CommandList list;
    CommandMemory commandMemory; // outlives the command pool
    VkCommandPool commandPool = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> primaries, secondaries;
    std::size_t primariesUsed = 0, secondariesUsed = 0;

    std::vector<BufferMemory> chunks; // taken from the pool this recording; the last one is being filled
    VkBuffer chunkBuffer = VK_NULL_HANDLE;
    std::uint8_t* chunkData = nullptr;
    VkDeviceSize chunkSize = 0; // of the current chunk; 0 before the first
    VkDeviceSize cursor = 0;

    std::vector<VkDescriptorPool> descriptorPools;
    std::size_t descriptorPoolIndex = 0;
    std::vector<CachedSet> sets;

    std::vector<Object*> kept; // holds reads and versions too
    std::vector<Buffer*> reads;
    std::vector<BufferVersion> versions;
    std::vector<Segment> segments;
};

// The device's recording arenas, taken for a frame or a deferred recording and retired by frame serial, and
// what they share: upload chunks and the blocks the driver records commands in. An arena takes those as it
// records and gives them all back when reset, so the pool keeps what the frames in flight use at once,
// whichever arenas recorded them. Thread-safe.
class ArenaPool {
public:
    ArenaPool(DeviceCore& core, Device* listOwner) : core(core), listOwner(listOwner) {}
    ~ArenaPool() { Clear(); }
    ArenaPool(const ArenaPool&) = delete;
    ArenaPool& operator=(const ArenaPool&) = delete;

    Arena* Acquire(); // null only when out of memory
    // The arena goes back to the pool once the frame with serial `lastUse` has completed (0: never used).
    void Retire(Arena* arena, std::uint64_t lastUse);
    // Called by the immediate context once the frames up to `serial` are known complete.
    void OnFramesCompleted(std::uint64_t serial);
    std::uint64_t CompletedSerial() const { return completed.load(std::memory_order_acquire); }

    // A chunk of at least `minimumSize` bytes, zeroed when made; false when out of memory.
    bool TakeUploadChunk(VkDeviceSize minimumSize, BufferMemory* chunk);
    void GiveUploadChunks(std::vector<BufferMemory>& chunks); // empties `chunks`
    HostBlockPool& CommandBlocks() { return commandBlocks; }

    // Live arenas (pool, in use and retiring), for leak checks.
    std::size_t Count();
    std::size_t FreeCount();
    // Bytes of upload chunks and command blocks made, and how many arenas fell back to the heap.
    void MemoryUse(std::size_t* uploadBytes, std::size_t* commandBytes, std::size_t* heapPools);

    // Every arena reset and gone, and the chunks destroyed: while the device and the objects the arenas
    // hold can still be released.
    void Clear();

private:
    DeviceCore& core;
    Device* listOwner;

    std::mutex chunkMutex;
    std::vector<BufferMemory> freeChunks;
    std::size_t chunkBytes = 0;
    HostBlockPool commandBlocks; // outlives the arenas

    std::mutex arenaMutex;
    std::vector<Arena*> freeArenas;
    std::vector<std::pair<std::uint64_t, Arena*>> retiring;
    std::vector<Arena*> ready; // OnFramesCompleted's, whose only caller is the immediate context
    std::vector<std::unique_ptr<Arena>> allArenas;
    std::atomic<std::uint64_t> completed{0};
};

} // namespace rova::d3d11::vulkan
