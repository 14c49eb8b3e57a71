// Host memory for what the driver allocates while a command pool records: the VkAllocationCallbacks of
// one arena's command pool. Recording-time allocations are carved one after another from blocks the
// arena keeps for its whole life, and all given back at once when the pool is reset, so that recording a
// draw takes no heap lock, no page fault and no system call once the blocks have reached the recording's
// high-water mark. (Through the process heap, every recording thread grew and trimmed its own heap each
// frame, and each of those system calls stalled every thread of the process.) The pool's own objects,
// made while Persistent() is in force, live on the heap. Used by one thread at a time, like the pool.
// Not a general allocator: no reuse of freed space before the rewind.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rova::d3d11::vulkan {

class CommandMemory {
public:
    CommandMemory();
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

    // After the pool was reset: the driver has freed what it recorded, so the blocks are reused from the
    // start. If it kept something, the blocks cannot be reused; from then on this pool records through
    // the heap (logged once).
    void Rewind();

    // Recording-time allocations not yet freed, and bytes reserved in blocks.
    std::size_t LiveAllocations() const { return live; }
    std::size_t ReservedBytes() const;
    bool HeapOnly() const { return heapOnly; }

    static constexpr std::size_t kBlockSize = 1u << 20;

    struct Header; // before every allocation

private:
    struct Block {
        std::uint8_t* data;
        std::size_t size;
    };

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

    VkAllocationCallbacks callbacks{};
    std::vector<Block> blocks;
    std::size_t blockIndex = 0;
    std::size_t cursor = 0; // in blocks[blockIndex]
    std::size_t live = 0;
    bool persistent = false;
    bool heapOnly = false; // the driver kept memory across a reset
};

} // namespace rova::d3d11::vulkan
