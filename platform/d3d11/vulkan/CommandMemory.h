// Host memory for what the driver allocates while a command pool records: the VkAllocationCallbacks of
// one arena's command pool. Recording-time allocations are carved one after another from blocks taken
// from the device's block pool, and all blocks go back to it at once when the command pool is reset, so
// that recording a draw takes no heap lock, no page fault and no system call once the pool holds what
// the frames in flight need together. (Through the process heap, every recording thread grew and trimmed its
// own heap each frame, and each of those system calls stalled every thread of the process.) The pool's own
// objects, made while Persistent() is in force, live on the heap. Used by one thread at a time, like the
// pool. Not a general allocator: no reuse of freed space before the rewind, no giving memory back to the
// system.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace rova::d3d11::vulkan {

struct HostBlock {
    std::uint8_t* data;
    std::size_t size;
};

// The blocks of all of a device's command memories; kept until the device goes. Thread-safe.
class HostBlockPool {
public:
    HostBlockPool() = default;
    ~HostBlockPool();
    HostBlockPool(const HostBlockPool&) = delete;
    HostBlockPool& operator=(const HostBlockPool&) = delete;

    // A free block of at least `size` bytes, or a new one of max(size, kBlockSize); false when out of memory.
    bool Take(std::size_t size, HostBlock* block);
    void Give(std::vector<HostBlock>& blocks); // empties `blocks`
    std::size_t ReservedBytes() const;         // every block made, free or taken

    static constexpr std::size_t kBlockSize = 1u << 20;

private:
    mutable std::mutex mutex;
    std::vector<HostBlock> free;
    std::size_t reserved = 0;
};

class CommandMemory {
public:
    explicit CommandMemory(HostBlockPool& pool);
    ~CommandMemory();
    CommandMemory(const CommandMemory&) = delete;
    CommandMemory& operator=(const CommandMemory&) = delete;

    const VkAllocationCallbacks* Callbacks() const { return &callbacks; }

    // While a Persistent lives, allocations go to the heap: for objects that outlive a pool reset.
    class Persistent {
    public:
        explicit Persistent(CommandMemory& memory) : memory(memory) { memory.persistent = true; }
        ~Persistent() { memory.persistent = false; }
        Persistent(const Persistent&) = delete;
        Persistent& operator=(const Persistent&) = delete;

    private:
        CommandMemory& memory;
    };

    // After the command pool was reset: the driver has freed what it recorded, so the blocks go back to
    // the block pool. If it kept something, the blocks stay with this memory until it goes, and from then
    // on its command pool records through the heap (logged once).
    void Rewind();

    // Recording-time allocations not yet freed, and bytes of blocks held.
    std::size_t LiveAllocations() const { return live; }
    std::size_t HeldBytes() const;
    bool HeapOnly() const { return heapOnly; }

    struct Header; // before every allocation

private:
    void* Allocate(std::size_t size, std::size_t alignment);
    void* Reallocate(void* original, std::size_t size, std::size_t alignment);
    void Free(void* memory);
    void* AllocateLinear(std::size_t size, std::size_t alignment);
    void* AllocateInNextBlock(std::size_t size, std::size_t alignment);
    static void* AllocateHeap(std::size_t size, std::size_t alignment);

    static void* VKAPI_PTR OnAllocate(void* user, std::size_t size, std::size_t alignment,
                                      VkSystemAllocationScope scope);
    static void* VKAPI_PTR OnReallocate(void* user, void* original, std::size_t size, std::size_t alignment,
                                        VkSystemAllocationScope scope);
    static void VKAPI_PTR OnFree(void* user, void* memory);

    HostBlockPool& pool;
    VkAllocationCallbacks callbacks{};
    std::vector<HostBlock> blocks; // the last one is being filled
    std::size_t cursor = 0;        // in blocks.back()
    std::size_t live = 0;
    bool persistent = false;
    bool heapOnly = false; // the driver kept memory across a reset
};

} // namespace rova::d3d11::vulkan
