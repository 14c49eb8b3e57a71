// The command pool's host allocator. Every allocation carries a header that says where it came from, so
// Free and Reallocate need no lookup.
#include "CommandMemory.h"

#include "FreeList.h"
#include "VulkanCommon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace rova::d3d11::vulkan {

struct CommandMemory::Header {
    void* heapBase;   // the heap allocation holding this one; null when carved from a block
    std::size_t size; // as requested, for Reallocate
};
static_assert(sizeof(CommandMemory::Header) == 16, "headers keep 16-byte alignment");

namespace {
constexpr std::size_t kMinimumAlignment = 16;

std::size_t AlignUp(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}
} // namespace

HostBlockPool::~HostBlockPool() {
    for (HostBlock& block : free)
        std::free(block.data);
}

bool HostBlockPool::Take(std::size_t size, HostBlock* block) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (TakeFitting(free, size, block))
            return true;
    }
    const std::size_t blockSize = std::max(kBlockSize, size);
    auto* data = static_cast<std::uint8_t*>(std::malloc(blockSize));
    if (data == nullptr)
        return false;
    std::memset(data, 0, blockSize); // every page resident now, none faulted in while recording
    *block = {data, blockSize};
    std::lock_guard<std::mutex> lock(mutex);
    reserved += blockSize;
    return true;
}

void HostBlockPool::Give(std::vector<HostBlock>& blocks) {
    std::lock_guard<std::mutex> lock(mutex);
    free.insert(free.end(), blocks.begin(), blocks.end());
    blocks.clear();
}

std::size_t HostBlockPool::ReservedBytes() const {
    std::lock_guard<std::mutex> lock(mutex);
    return reserved;
}

CommandMemory::CommandMemory(HostBlockPool& blockPool) : pool(blockPool) {
    callbacks.pUserData = this;
    callbacks.pfnAllocation = &OnAllocate;
    callbacks.pfnReallocation = &OnReallocate;
    callbacks.pfnFree = &OnFree;
}

// The command pool is gone by now, and everything the driver allocated with it.
CommandMemory::~CommandMemory() {
    pool.Give(blocks);
}

std::size_t CommandMemory::HeldBytes() const {
    std::size_t total = 0;
    for (const HostBlock& block : blocks)
        total += block.size;
    return total;
}

void CommandMemory::Rewind() {
    if (live != 0 && !heapOnly) {
        LogOnce("the Vulkan driver keeps command memory across a command-pool reset; such pools record "
                "through the process heap");
        heapOnly = true;
    }
    if (!heapOnly)
        pool.Give(blocks);
    cursor = 0;
}

void* CommandMemory::Allocate(std::size_t size, std::size_t alignment) {
    alignment = std::max(alignment, kMinimumAlignment);
    if (persistent || heapOnly)
        return AllocateHeap(size, alignment);
    return AllocateLinear(size, alignment);
}

void* CommandMemory::AllocateLinear(std::size_t size, std::size_t alignment) {
    if (!blocks.empty()) {
        const HostBlock& block = blocks.back();
        const auto base = reinterpret_cast<std::uintptr_t>(block.data);
        const std::size_t at = AlignUp(base + cursor + sizeof(Header), alignment) - base;
        if (at + size <= block.size) {
            cursor = at + size;
            reinterpret_cast<Header*>(block.data + at)[-1] = Header{nullptr, size};
            ++live;
            return block.data + at;
        }
    }
    return AllocateInNextBlock(size, alignment);
}

// The rest of the current block stays unused until the rewind.
void* CommandMemory::AllocateInNextBlock(std::size_t size, std::size_t alignment) {
    HostBlock block;
    if (!pool.Take(size + alignment + sizeof(Header), &block))
        return nullptr; // the driver reports VK_ERROR_OUT_OF_HOST_MEMORY
    try {
        blocks.push_back(block);
    } catch (const std::bad_alloc&) {
        std::vector<HostBlock> unused{block};
        pool.Give(unused);
        return nullptr;
    }
    cursor = 0;
    return AllocateLinear(size, alignment);
}

void* CommandMemory::AllocateHeap(std::size_t size, std::size_t alignment) {
    void* base = std::malloc(size + alignment + sizeof(Header));
    if (base == nullptr)
        return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    auto* data = reinterpret_cast<std::uint8_t*>(AlignUp(address + sizeof(Header), alignment));
    reinterpret_cast<Header*>(data)[-1] = Header{base, size};
    return data;
}

void CommandMemory::Free(void* memory) {
    if (memory == nullptr)
        return;
    const Header& header = static_cast<Header*>(memory)[-1];
    if (header.heapBase != nullptr)
        std::free(header.heapBase);
    else
        --live; // the space comes back at the rewind
}

void* CommandMemory::Reallocate(void* original, std::size_t size, std::size_t alignment) {
    if (original == nullptr)
        return Allocate(size, alignment);
    if (size == 0) {
        Free(original);
        return nullptr;
    }
    void* moved = Allocate(size, alignment);
    if (moved == nullptr)
        return nullptr; // the original stays valid, as the callback contract requires
    std::memcpy(moved, original, std::min(size, static_cast<Header*>(original)[-1].size));
    Free(original);
    return moved;
}

void* VKAPI_PTR CommandMemory::OnAllocate(void* user, std::size_t size, std::size_t alignment,
                                          VkSystemAllocationScope) {
    return static_cast<CommandMemory*>(user)->Allocate(size, alignment);
}

void* VKAPI_PTR CommandMemory::OnReallocate(void* user, void* original, std::size_t size,
                                            std::size_t alignment, VkSystemAllocationScope) {
    return static_cast<CommandMemory*>(user)->Reallocate(original, size, alignment);
}

void VKAPI_PTR CommandMemory::OnFree(void* user, void* memory) {
    static_cast<CommandMemory*>(user)->Free(memory);
}

} // namespace rova::d3d11::vulkan
