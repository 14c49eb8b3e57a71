// Recording arenas: upload-ring chunks, command buffers and descriptor sets, reset whole for reuse.
#include "Arena.h"

#include "Device.h"
#include "Resources.h"

#include <algorithm>

namespace rova::d3d11::vulkan {

namespace {
constexpr std::uint32_t kSetsPerPool = 64;
} // namespace

void CommandList::OnLastReference() {
    GetOwner()->RetireArena(arena, arena->lastUse);
}

Arena::Arena(Device* owner) : device(owner), list(owner, this), commandMemory(owner->CommandBlocks()) {
    VkCommandPoolCreateInfo info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    info.queueFamilyIndex = device->QueueFamily();
    CommandMemory::Persistent persistent(commandMemory);
    CheckVk(vkCreateCommandPool(device->Handle(), &info, commandMemory.Callbacks(), &pool),
            "vkCreateCommandPool");
}

Arena::~Arena() {
    Reset();
    for (VkDescriptorPool p : descriptorPools)
        vkDestroyDescriptorPool(device->Handle(), p, nullptr);
    if (pool)
        vkDestroyCommandPool(device->Handle(), pool, commandMemory.Callbacks()); // and its command buffers
}

// The rest of the current chunk stays unused until the reset.
bool Arena::AllocateInNextChunk(VkDeviceSize size, VkDeviceSize alignment, Slice* out) {
    BufferMemory chunk;
    if (!device->TakeUploadChunk(size + kRangeSlack, &chunk))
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
        info.commandPool = pool;
        info.level = level;
        info.commandBufferCount = 1;
        VkCommandBuffer buffer = VK_NULL_HANDLE;
        CommandMemory::Persistent persistent(commandMemory);
        if (!pool || FAILED(CheckVk(vkAllocateCommandBuffers(device->Handle(), &info, &buffer),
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
            if (FAILED(CheckVk(vkCreateDescriptorPool(device->Handle(), &info, nullptr, &created),
                               "vkCreateDescriptorPool")))
                return VK_NULL_HANDLE;
            descriptorPools.push_back(created);
        }
        VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        info.descriptorPool = descriptorPools[descriptorPoolIndex];
        info.descriptorSetCount = 1;
        info.pSetLayouts = &layout->handle;
        VkDescriptorSet set = VK_NULL_HANDLE;
        const VkResult result = vkAllocateDescriptorSets(device->Handle(), &info, &set);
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
    vkUpdateDescriptorSets(device->Handle(), layout->count, writes, 0, nullptr);
    CachedSet cached{layout, {}, set};
    std::copy(buffers, buffers + layout->count, cached.buffers);
    sets.push_back(cached);
    return set;
}

void Arena::Keep(Object* object) {
    object->AddInternalRef();
    kept.push_back(object);
}

void Arena::KeepRead(Buffer* buffer) {
    if (std::find(reads.begin(), reads.end(), buffer) != reads.end())
        return;
    buffer->AddInternalRef();
    reads.push_back(buffer);
}

void Arena::KeepVersion(Buffer* buffer, GpuLocation location) {
    for (BufferVersion& version : versions) {
        if (version.buffer == buffer) {
            version.location = location;
            return;
        }
    }
    buffer->AddInternalRef();
    versions.push_back({buffer, location});
}

void Arena::Reset() {
    if (pool && (primariesUsed || secondariesUsed)) {
        vkResetCommandPool(device->Handle(), pool, 0);
        commandMemory.Rewind();
    }
    primariesUsed = secondariesUsed = 0;
    for (std::size_t i = 0; i < descriptorPools.size() && (i <= descriptorPoolIndex); ++i)
        vkResetDescriptorPool(device->Handle(), descriptorPools[i], 0);
    descriptorPoolIndex = 0;
    sets.clear();
    device->GiveUploadChunks(chunks);
    chunkSize = 0;
    cursor = 0;
    segments.clear();
    // Releasing may destroy objects; the arena's lists are emptied first.
    std::vector<Object*> releasing;
    releasing.swap(kept);
    for (Object* object : releasing)
        object->ReleaseInternalRef();
    releasing.clear();
    kept.swap(releasing); // keep the capacity
    for (Buffer* buffer : reads)
        buffer->ReleaseInternalRef();
    reads.clear();
    for (BufferVersion& version : versions)
        version.buffer->ReleaseInternalRef();
    versions.clear();
    lastUse = 0;
}

} // namespace rova::d3d11::vulkan
