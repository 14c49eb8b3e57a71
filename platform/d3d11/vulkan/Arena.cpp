// Recording arenas: upload-ring chunks, command buffers and descriptor sets, reset whole for reuse; and
// their pool, with retirement by frame serial.
#include "Arena.h"

#include "DeviceCore.h"
#include "FreeList.h"
#include "VulkanCommon.h"

#include <algorithm>
#include <cstring>

namespace rova::d3d11::vulkan {

namespace {
constexpr std::uint32_t kSetsPerPool = 64;
} // namespace

void CommandList::OnLastReference() {
    arena->Pool().Retire(arena, arena->lastUse);
}

Arena::Arena(ArenaPool& owner, DeviceCore& device, Device* listOwner)
    : pool(owner), core(device), list(listOwner, this), commandMemory(owner.CommandBlocks()) {
    VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    info.queueFamilyIndex = core.QueueFamily();
    CommandMemory::Persistent persistent(commandMemory);
    CheckVk(vkCreateCommandPool(core.Handle(), &info, commandMemory.Callbacks(), &commandPool),
            "vkCreateCommandPool");
}

Arena::~Arena() {
    Reset();
    for (VkDescriptorPool p : descriptorPools)
        vkDestroyDescriptorPool(core.Handle(), p, nullptr);
    if (commandPool)
        vkDestroyCommandPool(core.Handle(), commandPool,
                             commandMemory.Callbacks()); // and its command buffers
}

// The rest of the current chunk stays unused until the reset.
bool Arena::AllocateInNextChunk(VkDeviceSize size, VkDeviceSize alignment, Slice* out) {
    BufferMemory chunk;
    if (!pool.TakeUploadChunk(size + kRangeSlack, &chunk))
        return false;
    chunks.push_back(chunk);
    chunkBuffer = chunk.buffer;
    chunkData = chunk.data;
    chunkSize = chunk.size;
    cursor = 0;
    return Allocate(size, alignment, out);
}

std::uint8_t* Arena::HostData(GpuLocation location) const {
    for (const BufferMemory& chunk : chunks)
        if (chunk.buffer == location.buffer)
            return chunk.data + location.offset;
    return nullptr;
}

VkCommandBuffer Arena::NewCommandBuffer(VkCommandBufferLevel level) {
    const bool primary = level == VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    std::vector<VkCommandBuffer>& buffers = primary ? primaries : secondaries;
    std::size_t& used = primary ? primariesUsed : secondariesUsed;
    if (used == buffers.size()) {
        VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        info.commandPool = commandPool;
        info.level = level;
        info.commandBufferCount = 1;
        VkCommandBuffer buffer = VK_NULL_HANDLE;
        CommandMemory::Persistent persistent(commandMemory);
        if (!commandPool || FAILED(CheckVk(vkAllocateCommandBuffers(core.Handle(), &info, &buffer),
                                           "vkAllocateCommandBuffers")))
            return VK_NULL_HANDLE;
        buffers.push_back(buffer);
    }
    return buffers[used++];
}

VkDescriptorSet Arena::AllocateSet(const SetLayout* layout) {
    for (;;) {
        if (descriptorPoolIndex == descriptorPools.size()) {
            VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC,
                                      kSetsPerPool * kConstantBufferSlots};
            VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
            info.maxSets = kSetsPerPool;
            info.poolSizeCount = 1;
            info.pPoolSizes = &size;
            VkDescriptorPool created = VK_NULL_HANDLE;
            if (FAILED(CheckVk(vkCreateDescriptorPool(core.Handle(), &info, nullptr, &created),
                               "vkCreateDescriptorPool")))
                return VK_NULL_HANDLE;
            descriptorPools.push_back(created);
        }
        VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        info.descriptorPool = descriptorPools[descriptorPoolIndex];
        info.descriptorSetCount = 1;
        info.pSetLayouts = &layout->handle;
        VkDescriptorSet set = VK_NULL_HANDLE;
        const VkResult result = vkAllocateDescriptorSets(core.Handle(), &info, &set);
        if (result == VK_SUCCESS)
            return set;
        if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL) {
            CheckVk(result, "vkAllocateDescriptorSets");
            return VK_NULL_HANDLE;
        }
        ++descriptorPoolIndex; // this pool is full; the next one (made if needed) gets the set
    }
}

VkDescriptorSet Arena::DescriptorSet(const SetLayout* layout, const VkBuffer* buffers) {
    for (const CachedSet& cached : sets)
        if (cached.layout == layout && std::equal(buffers, buffers + layout->count, cached.buffers))
            return cached.set;
    const VkDescriptorSet set = AllocateSet(layout);
    if (!set)
        return VK_NULL_HANDLE;
    VkDescriptorBufferInfo infos[kConstantBufferSlots];
    VkWriteDescriptorSet writes[kConstantBufferSlots];
    for (std::uint32_t i = 0; i < layout->count; ++i) {
        infos[i] = {buffers[i], 0, layout->ranges[i]};
        writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[i].dstSet = set;
        writes[i].dstBinding = layout->bindings[i];
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
        writes[i].pBufferInfo = &infos[i];
    }
    vkUpdateDescriptorSets(core.Handle(), layout->count, writes, 0, nullptr);
    CachedSet cached{layout, {}, set};
    std::copy(buffers, buffers + layout->count, cached.buffers);
    sets.push_back(cached);
    return set;
}

void Arena::Keep(Object* object) {
    object->AddInternalRef();
    kept.push_back(object);
}

void Arena::Reset() {
    if (commandPool && (primariesUsed || secondariesUsed)) {
        vkResetCommandPool(core.Handle(), commandPool, 0);
        commandMemory.Rewind();
    }
    primariesUsed = secondariesUsed = 0;
    for (std::size_t i = 0; i < descriptorPools.size() && (i <= descriptorPoolIndex); ++i)
        vkResetDescriptorPool(core.Handle(), descriptorPools[i], 0);
    descriptorPoolIndex = 0;
    sets.clear();
    pool.GiveUploadChunks(chunks);
    chunkSize = 0;
    cursor = 0;
    segments.clear();
    reads.clear();
    versions.clear();
    // Releasing may destroy objects; the arena's lists are emptied first.
    std::vector<Object*> releasing;
    releasing.swap(kept);
    for (Object* object : releasing)
        object->ReleaseInternalRef();
    releasing.clear();
    kept.swap(releasing); // keep the capacity
    lastUse = 0;
}

// --- the pool -----------------------------------------------------------------------------------------

Arena* ArenaPool::Acquire() {
    {
        std::lock_guard<std::mutex> lock(arenaMutex);
        if (!freeArenas.empty()) {
            Arena* arena = freeArenas.back();
            freeArenas.pop_back();
            return arena;
        }
    }
    auto arena = std::make_unique<Arena>(*this, core, listOwner);
    Arena* raw = arena.get();
    std::lock_guard<std::mutex> lock(arenaMutex);
    allArenas.push_back(std::move(arena));
    return raw;
}

void ArenaPool::Retire(Arena* arena, std::uint64_t lastUse) {
    if (lastUse == 0 || lastUse <= CompletedSerial()) {
        arena->Reset();
        std::lock_guard<std::mutex> lock(arenaMutex);
        freeArenas.push_back(arena);
        return;
    }
    std::lock_guard<std::mutex> lock(arenaMutex);
    retiring.emplace_back(lastUse, arena);
}

void ArenaPool::OnFramesCompleted(std::uint64_t serial) {
    if (serial > completed.load(std::memory_order_relaxed))
        completed.store(serial, std::memory_order_release);
    ready.clear(); // keeps its capacity: no frame allocates here once the pool has its arenas
    {
        std::lock_guard<std::mutex> lock(arenaMutex);
        // Not stable_partition, which takes a temporary buffer from the heap; the order is not needed.
        auto done = std::partition(retiring.begin(), retiring.end(),
                                   [&](const auto& entry) { return entry.first > serial; });
        for (auto it = done; it != retiring.end(); ++it)
            ready.push_back(it->second);
        retiring.erase(done, retiring.end());
    }
    for (Arena* arena : ready)
        arena->Reset();
    std::lock_guard<std::mutex> lock(arenaMutex);
    freeArenas.insert(freeArenas.end(), ready.begin(), ready.end());
}

std::size_t ArenaPool::Count() {
    std::lock_guard<std::mutex> lock(arenaMutex);
    return allArenas.size();
}

std::size_t ArenaPool::FreeCount() {
    std::lock_guard<std::mutex> lock(arenaMutex);
    return freeArenas.size();
}

bool ArenaPool::TakeUploadChunk(VkDeviceSize minimumSize, BufferMemory* chunk) {
    {
        std::lock_guard<std::mutex> lock(chunkMutex);
        if (TakeFitting(freeChunks, minimumSize, chunk))
            return true;
    }
    const VkBufferUsageFlags usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                                     VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (FAILED(CreateMappedBuffer(core, std::max(Arena::kChunkSize, minimumSize), usage, chunk)))
        return false;
    std::memset(chunk->data, 0, chunk->size); // every page resident now, none faulted in while recording
    std::lock_guard<std::mutex> lock(chunkMutex);
    chunkBytes += chunk->size;
    return true;
}

void ArenaPool::GiveUploadChunks(std::vector<BufferMemory>& chunks) {
    std::lock_guard<std::mutex> lock(chunkMutex);
    freeChunks.insert(freeChunks.end(), chunks.begin(), chunks.end());
    chunks.clear();
}

void ArenaPool::MemoryUse(std::size_t* uploadBytes, std::size_t* commandBytes, std::size_t* heapPools) {
    {
        std::lock_guard<std::mutex> lock(chunkMutex);
        *uploadBytes = chunkBytes;
    }
    *commandBytes = commandBlocks.ReservedBytes();
    std::lock_guard<std::mutex> lock(arenaMutex);
    *heapPools = 0;
    for (const auto& arena : allArenas)
        *heapPools += arena->HostMemory().HeapOnly() ? 1 : 0;
}

void ArenaPool::Clear() {
    {
        std::lock_guard<std::mutex> lock(arenaMutex);
        retiring.clear();
        freeArenas.clear();
    }
    allArenas.clear(); // resets each: the objects they kept go now
    for (BufferMemory& chunk : freeChunks)
        DestroyBuffer(core, &chunk);
    freeChunks.clear();
}

} // namespace rova::d3d11::vulkan
