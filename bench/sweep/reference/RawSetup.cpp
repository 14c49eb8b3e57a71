// A raw renderer's objects: its target, render pass, descriptor layout, pipeline, frame slots and band pools.
#include "reference/RawRenderer.h"

#include <algorithm>
#include <cstring>

namespace rova::bench {

RawRenderer::~RawRenderer() {
    if (device == nullptr || device->Device() == VK_NULL_HANDLE)
        return;
    VkDevice vk = device->Device();
    device->Vk().DeviceWaitIdle(vk);
    for (Slot& slot : slots) {
        for (VkCommandPool pool : slot.bandPools)
            device->Vk().DestroyCommandPool(vk, pool, nullptr);
        if (slot.pool != VK_NULL_HANDLE)
            device->Vk().DestroyCommandPool(vk, slot.pool, nullptr);
        if (slot.fence != VK_NULL_HANDLE)
            device->Vk().DestroyFence(vk, slot.fence, nullptr);
        device->DestroyBuffer(&slot.records);
        device->DestroyBuffer(&slot.camera);
    }
    if (descriptorPool != VK_NULL_HANDLE)
        device->Vk().DestroyDescriptorPool(vk, descriptorPool, nullptr);
    if (pipeline != VK_NULL_HANDLE)
        device->Vk().DestroyPipeline(vk, pipeline, nullptr);
    for (VkPipelineLayout bandLayout : bandLayouts)
        device->Vk().DestroyPipelineLayout(vk, bandLayout, nullptr);
    if (layout != VK_NULL_HANDLE)
        device->Vk().DestroyPipelineLayout(vk, layout, nullptr);
    if (setLayout != VK_NULL_HANDLE)
        device->Vk().DestroyDescriptorSetLayout(vk, setLayout, nullptr);
    if (framebuffer != VK_NULL_HANDLE)
        device->Vk().DestroyFramebuffer(vk, framebuffer, nullptr);
    if (renderPass != VK_NULL_HANDLE)
        device->Vk().DestroyRenderPass(vk, renderPass, nullptr);
    device->DestroyImage(&color);
    device->DestroyImage(&depth);
    device->DestroyBuffer(&vertices);
    device->DestroyBuffer(&indices);
}

bool RawRenderer::Create(ReferenceDevice& owner, unsigned newWidth, unsigned newHeight,
                         const std::string& shaderFile, std::string* error) {
    device = &owner;
    width = newWidth;
    height = newHeight;
    depthFormat = ChooseDepthFormat(owner);
    VkDeviceSize alignment =
        std::max<VkDeviceSize>(owner.Properties().limits.minUniformBufferOffsetAlignment, 16);
    recordStride = feed == Feed::DynamicOffset
                       ? (sizeof(CubeConstants) + alignment - 1) / alignment * alignment
                       : sizeof(Matrix4x4);
    if (!owner.CreateBuffer(sizeof kCubeVertices, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &vertices) ||
        !owner.CreateBuffer(sizeof kCubeIndices, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, &indices) ||
        !CreateTarget() || !CreateRenderPass() || !CreateLayouts()) {
        *error = std::string("cannot create the objects of the ") + FeedName(feed) + " renderer";
        return false;
    }
    std::memcpy(vertices.mapped, kCubeVertices, sizeof kCubeVertices);
    std::memcpy(indices.mapped, kCubeIndices, sizeof kCubeIndices);
    if (!CreatePipeline(shaderFile, error))
        return false;
    if (!CreateSlots() || !EnsureRecords(64 * 64)) {
        *error = std::string("cannot create the frame slots of the ") + FeedName(feed) + " renderer";
        return false;
    }
    timestamps.Create(owner, kReferenceFramesInFlight); // without them the frames have no device time
    return true;
}

bool RawRenderer::CreateTarget() {
    return device->CreateImage(kColorFormat, width, height,
                               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                               VK_IMAGE_ASPECT_COLOR_BIT, &color) &&
           device->CreateImage(depthFormat, width, height, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                               VK_IMAGE_ASPECT_DEPTH_BIT, &depth);
}

bool RawRenderer::CreateRenderPass() {
    renderPass = CreateCubeRenderPass(*device, depthFormat);
    if (renderPass == VK_NULL_HANDLE)
        return false;
    VkImageView views[2] = {color.view, depth.view};
    auto framebufferInfo = MakeInfo<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    framebufferInfo.attachmentCount = 2;
    framebufferInfo.pAttachments = views;
    framebufferInfo.width = width;
    framebufferInfo.height = height;
    framebufferInfo.layers = 1;
    framebufferInfo.renderPass = renderPass;
    return device->Check(
        device->Vk().CreateFramebuffer(device->Device(), &framebufferInfo, nullptr, &framebuffer),
        "vkCreateFramebuffer");
}

// Dynamic offset: the record as a dynamic uniform buffer at binding 0; push constants: the camera's
// uniform buffer and a 64-byte push range; instanced: the camera's uniform buffer and the world
// matrices' storage buffer.
bool RawRenderer::CreateLayouts() {
    VkDescriptorSetLayoutBinding bindings[2]{};
    std::uint32_t bindingCount = 1;
    if (feed == Feed::DynamicOffset) {
        bindings[0] = {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr};
    } else {
        bindings[0] = {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr};
        if (feed == Feed::Instanced) {
            bindings[1] = {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr};
            bindingCount = 2;
        }
    }
    auto setInfo =
        MakeInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    setInfo.bindingCount = bindingCount;
    setInfo.pBindings = bindings;
    VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, kReferenceFramesInFlight},
                                     {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kReferenceFramesInFlight},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kReferenceFramesInFlight}};
    auto poolInfo = MakeInfo<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    poolInfo.maxSets = kReferenceFramesInFlight;
    poolInfo.poolSizeCount = 3;
    poolInfo.pPoolSizes = sizes;
    VkDevice vk = device->Device();
    return device->Check(device->Vk().CreateDescriptorSetLayout(vk, &setInfo, nullptr, &setLayout),
                         "vkCreateDescriptorSetLayout") &&
           (layout = CreateLayout()) != VK_NULL_HANDLE &&
           device->Check(device->Vk().CreateDescriptorPool(vk, &poolInfo, nullptr, &descriptorPool),
                         "vkCreateDescriptorPool");
}

VkPipelineLayout RawRenderer::CreateLayout() {
    VkPushConstantRange pushRange{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(Matrix4x4)};
    auto info = MakeInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    info.setLayoutCount = 1;
    info.pSetLayouts = &setLayout;
    info.pushConstantRangeCount = feed == Feed::PushConstants ? 1 : 0;
    info.pPushConstantRanges = &pushRange;
    VkPipelineLayout created = VK_NULL_HANDLE;
    device->Check(device->Vk().CreatePipelineLayout(device->Device(), &info, nullptr, &created),
                  "vkCreatePipelineLayout");
    return created;
}

bool RawRenderer::CreatePipeline(const std::string& shaderFile, std::string* error) {
    CompiledShader vs, ps;
    const platform::ReferenceShader vertex =
        feed == Feed::DynamicOffset   ? platform::ReferenceShader::ProgramVertex
        : feed == Feed::PushConstants ? platform::ReferenceShader::PushVertex
                                      : platform::ReferenceShader::InstancedVertex;
    if (!LoadShader(vertex, shaderFile, &vs, error) ||
        !LoadShader(platform::ReferenceShader::ProgramPixel, shaderFile, &ps, error))
        return false;
    if (feed == Feed::DynamicOffset) {
        // The layout was made for binding 0, where register b0 arrives; the shader must agree.
        if (vs.reflection.uniformBuffers.size() != 1 || vs.reflection.uniformBuffers[0].set != 0 ||
            vs.reflection.uniformBuffers[0].binding != 0) {
            *error = "the vertex shader's constant buffer is not at set 0, binding 0";
            return false;
        }
    }
    pipeline = CreateCubePipeline(*device, vs, ps, layout, renderPass, width, height, error);
    return pipeline != VK_NULL_HANDLE;
}

bool RawRenderer::CreateSlots() {
    VkDevice vk = device->Device();
    for (Slot& slot : slots) {
        auto poolInfo = MakeInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        poolInfo.queueFamilyIndex = device->QueueFamily();
        auto fenceInfo = MakeInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
        auto setInfo = MakeInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
        setInfo.descriptorPool = descriptorPool;
        setInfo.descriptorSetCount = 1;
        setInfo.pSetLayouts = &setLayout;
        if (!device->Check(device->Vk().CreateCommandPool(vk, &poolInfo, nullptr, &slot.pool),
                           "vkCreateCommandPool") ||
            !device->Check(device->Vk().CreateFence(vk, &fenceInfo, nullptr, &slot.fence), "vkCreateFence") ||
            !device->Check(device->Vk().AllocateDescriptorSets(vk, &setInfo, &slot.set),
                           "vkAllocateDescriptorSets"))
            return false;
        auto allocate = MakeInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        allocate.commandPool = slot.pool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        if (!device->Check(device->Vk().AllocateCommandBuffers(vk, &allocate, &slot.primary),
                           "vkAllocateCommandBuffers"))
            return false;
        if (feed != Feed::DynamicOffset &&
            !device->CreateBuffer(sizeof(CameraBlock), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, &slot.camera))
            return false;
        if (feed == Feed::PushConstants)
            WriteSet(slot);
    }
    return true;
}

// Every cube of a frame has a place of its own in the slot's buffer, so no two draws share memory.
bool RawRenderer::EnsureRecords(unsigned cubes) {
    if (feed == Feed::PushConstants)
        return true;
    VkDeviceSize needed = recordStride * cubes;
    if (slots[0].records.size >= needed)
        return true;
    device->Vk().DeviceWaitIdle(device->Device());
    const VkBufferUsageFlags usage =
        feed == Feed::DynamicOffset ? VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT : VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    for (Slot& slot : slots) {
        device->DestroyBuffer(&slot.records);
        if (!device->CreateBuffer(needed, usage, &slot.records))
            return false;
        WriteSet(slot);
    }
    return true;
}

void RawRenderer::WriteSet(Slot& slot) {
    VkDescriptorBufferInfo infos[2] = {{slot.records.buffer, 0, sizeof(CubeConstants)},
                                       {slot.camera.buffer, 0, sizeof(CameraBlock)}};
    VkWriteDescriptorSet writes[2];
    for (VkWriteDescriptorSet& write : writes) {
        write = MakeInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = slot.set;
        write.descriptorCount = 1;
    }
    std::uint32_t count = 1;
    if (feed == Feed::DynamicOffset) {
        writes[0].dstBinding = 0;
        writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
        writes[0].pBufferInfo = &infos[0];
    } else {
        writes[0].dstBinding = 0;
        writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        writes[0].pBufferInfo = &infos[1];
        if (feed == Feed::Instanced) {
            infos[0].range = VK_WHOLE_SIZE;
            writes[1].dstBinding = 1;
            writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            writes[1].pBufferInfo = &infos[0];
            count = 2;
        }
    }
    device->Vk().UpdateDescriptorSets(device->Device(), count, writes, 0, nullptr);
}

// One command pool per band and slot, so that every band thread records without a lock; one pipeline
// layout per band thread, since drivers may count references on the layout at every bind.
bool RawRenderer::EnsureBands(unsigned count) {
    VkDevice vk = device->Device();
    for (Slot& slot : slots) {
        while (slot.bands.size() < count) {
            auto poolInfo = MakeInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
            poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
            poolInfo.queueFamilyIndex = device->QueueFamily();
            VkCommandPool pool = VK_NULL_HANDLE;
            if (!device->Check(device->Vk().CreateCommandPool(vk, &poolInfo, nullptr, &pool),
                               "vkCreateCommandPool"))
                return false;
            slot.bandPools.push_back(pool);
            auto allocate =
                MakeInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
            allocate.commandPool = pool;
            allocate.level = VK_COMMAND_BUFFER_LEVEL_SECONDARY;
            allocate.commandBufferCount = 1;
            VkCommandBuffer commands = VK_NULL_HANDLE;
            if (!device->Check(device->Vk().AllocateCommandBuffers(vk, &allocate, &commands),
                               "vkAllocateCommandBuffers"))
                return false;
            slot.bands.push_back(commands);
        }
    }
    while (bandLayouts.size() < count) {
        VkPipelineLayout bandLayout = CreateLayout();
        if (bandLayout == VK_NULL_HANDLE)
            return false;
        bandLayouts.push_back(bandLayout);
    }
    workers.Reserve(count);
    return true;
}

} // namespace rova::bench
