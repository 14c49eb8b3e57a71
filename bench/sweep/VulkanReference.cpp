// Frame slots, the per-frame record ring, band recording on worker threads and the capture.
#include "VulkanReference.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace rova::bench {
namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

struct VulkanReference::BandJob {
    const VulkanReference* reference;
    const Slot* slot;
    const ReferenceFrame* frame;
    GridFrame grid;
    unsigned firstRows[kMaxBands];
    unsigned endRows[kMaxBands];
};

unsigned SplitBands(unsigned n, unsigned threads, unsigned* firstRows, unsigned* endRows) {
    unsigned q = n / threads, r = n % threads;
    unsigned bands = q > 0 ? threads : r;
    unsigned first = 0;
    for (unsigned i = 0; i < bands; ++i) {
        firstRows[i] = first;
        first += q + (i < r ? 1 : 0);
        endRows[i] = first;
    }
    return bands;
}

VulkanReference::~VulkanReference() {
    VkDevice vk = device.Device();
    if (vk == VK_NULL_HANDLE)
        return;
    vkDeviceWaitIdle(vk);
    for (Slot& slot : slots)
        DestroySlot(slot);
    if (descriptorPool != VK_NULL_HANDLE)
        vkDestroyDescriptorPool(vk, descriptorPool, nullptr);
    for (VkPipelineLayout layout : bandLayouts)
        vkDestroyPipelineLayout(vk, layout, nullptr);
    device.DestroyBuffer(&vertices);
    device.DestroyBuffer(&indices);
    DestroyReferencePipeline(device, &pipeline);
}

bool VulkanReference::Create(unsigned newWidth, unsigned newHeight, const std::string& shaderFile,
                             bool validation, std::string* error) {
    width = newWidth;
    height = newHeight;
    if (!device.Create(validation, error) ||
        !CreateReferencePipeline(device, shaderFile, width, height, &pipeline, error))
        return false;
    VkDeviceSize alignment =
        std::max<VkDeviceSize>(device.Properties().limits.minUniformBufferOffsetAlignment, 16);
    recordStride = (sizeof(CubeConstants) + alignment - 1) / alignment * alignment;
    VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, kReferenceFramesInFlight};
    auto poolInfo = MakeInfo<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    poolInfo.maxSets = kReferenceFramesInFlight;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &poolSize;
    if (!CreateGeometry() ||
        !device.Check(vkCreateDescriptorPool(device.Device(), &poolInfo, nullptr, &descriptorPool),
                      "vkCreateDescriptorPool")) {
        *error = "cannot create the cube's buffers";
        return false;
    }
    for (Slot& slot : slots) {
        if (!CreateSlot(slot)) {
            *error = "cannot create the offscreen target";
            return false;
        }
    }
    if (!EnsureRing(64 * 64)) {
        *error = "cannot create the record ring";
        return false;
    }
    return true;
}

bool VulkanReference::CreateGeometry() {
    if (!device.CreateBuffer(sizeof kCubeVertices, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &vertices) ||
        !device.CreateBuffer(sizeof kCubeIndices, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, &indices))
        return false;
    std::memcpy(vertices.mapped, kCubeVertices, sizeof kCubeVertices);
    std::memcpy(indices.mapped, kCubeIndices, sizeof kCubeIndices);
    return true;
}

bool VulkanReference::CreateSlot(Slot& slot) {
    VkDevice vk = device.Device();
    if (!device.CreateImage(kColorFormat, width, height,
                            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                            VK_IMAGE_ASPECT_COLOR_BIT, &slot.color) ||
        !device.CreateImage(pipeline.depthFormat, width, height, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                            VK_IMAGE_ASPECT_DEPTH_BIT, &slot.depth))
        return false;
    VkImageView views[2] = {slot.color.view, slot.depth.view};
    auto framebufferInfo = MakeInfo<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    framebufferInfo.renderPass = pipeline.renderPass;
    framebufferInfo.attachmentCount = 2;
    framebufferInfo.pAttachments = views;
    framebufferInfo.width = width;
    framebufferInfo.height = height;
    framebufferInfo.layers = 1;
    auto poolInfo = MakeInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    poolInfo.queueFamilyIndex = device.QueueFamily();
    auto allocate = MakeInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    auto fenceInfo = MakeInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    auto setInfo = MakeInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    setInfo.descriptorPool = descriptorPool;
    setInfo.descriptorSetCount = 1;
    setInfo.pSetLayouts = &pipeline.setLayout;
    if (!device.Check(vkCreateFramebuffer(vk, &framebufferInfo, nullptr, &slot.framebuffer),
                      "vkCreateFramebuffer") ||
        !device.Check(vkCreateCommandPool(vk, &poolInfo, nullptr, &slot.primaryPool),
                      "vkCreateCommandPool") ||
        !device.Check(vkCreateFence(vk, &fenceInfo, nullptr, &slot.fence), "vkCreateFence") ||
        !device.Check(vkAllocateDescriptorSets(vk, &setInfo, &slot.set), "vkAllocateDescriptorSets"))
        return false;
    allocate.commandPool = slot.primaryPool;
    return device.Check(vkAllocateCommandBuffers(vk, &allocate, &slot.primary), "vkAllocateCommandBuffers");
}

void VulkanReference::DestroySlot(Slot& slot) {
    VkDevice vk = device.Device();
    for (VkCommandPool pool : slot.bandPools)
        vkDestroyCommandPool(vk, pool, nullptr);
    if (slot.primaryPool != VK_NULL_HANDLE)
        vkDestroyCommandPool(vk, slot.primaryPool, nullptr);
    if (slot.fence != VK_NULL_HANDLE)
        vkDestroyFence(vk, slot.fence, nullptr);
    if (slot.framebuffer != VK_NULL_HANDLE)
        vkDestroyFramebuffer(vk, slot.framebuffer, nullptr);
    device.DestroyBuffer(&slot.ring);
    device.DestroyImage(&slot.color);
    device.DestroyImage(&slot.depth);
}

// Every cube of a frame gets its own slice of the slot's ring, so no two draws share memory.
bool VulkanReference::EnsureRing(unsigned cubes) {
    VkDeviceSize needed = recordStride * cubes;
    if (slots[0].ring.size >= needed)
        return true;
    vkDeviceWaitIdle(device.Device());
    for (Slot& slot : slots) {
        device.DestroyBuffer(&slot.ring);
        if (!device.CreateBuffer(needed, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, &slot.ring))
            return false;
        VkDescriptorBufferInfo bufferInfo{slot.ring.buffer, 0, sizeof(CubeConstants)};
        auto write = MakeInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = slot.set;
        write.dstBinding = pipeline.uniformBinding;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
        write.pBufferInfo = &bufferInfo;
        vkUpdateDescriptorSets(device.Device(), 1, &write, 0, nullptr);
    }
    return true;
}

// One command pool per band and slot, so that every band thread records without a lock.
bool VulkanReference::EnsureBands(unsigned count) {
    VkDevice vk = device.Device();
    for (Slot& slot : slots) {
        while (slot.bands.size() < count) {
            auto poolInfo = MakeInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
            poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
            poolInfo.queueFamilyIndex = device.QueueFamily();
            VkCommandPool pool = VK_NULL_HANDLE;
            if (!device.Check(vkCreateCommandPool(vk, &poolInfo, nullptr, &pool), "vkCreateCommandPool"))
                return false;
            slot.bandPools.push_back(pool);
            auto allocate =
                MakeInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
            allocate.commandPool = pool;
            allocate.level = VK_COMMAND_BUFFER_LEVEL_SECONDARY;
            allocate.commandBufferCount = 1;
            VkCommandBuffer commands = VK_NULL_HANDLE;
            if (!device.Check(vkAllocateCommandBuffers(vk, &allocate, &commands), "vkAllocateCommandBuffers"))
                return false;
            slot.bands.push_back(commands);
        }
    }
    while (bandLayouts.size() < count) {
        VkPipelineLayout layout = CreateCompatibleLayout(device, pipeline);
        if (layout == VK_NULL_HANDLE)
            return false;
        bandLayouts.push_back(layout);
    }
    workers.Reserve(count);
    return true;
}

void VulkanReference::WaitSlot(Slot& slot) {
    if (!slot.pending)
        return;
    device.Check(vkWaitForFences(device.Device(), 1, &slot.fence, VK_TRUE, UINT64_MAX), "vkWaitForFences");
    vkResetFences(device.Device(), 1, &slot.fence);
    slot.pending = false;
}

// Freeing the slot's last recordings belongs to taking the slot back, not to recording the next frame.
void VulkanReference::ResetSlot(Slot& slot) {
    vkResetCommandPool(device.Device(), slot.primaryPool, 0);
    for (VkCommandPool pool : slot.bandPools)
        vkResetCommandPool(device.Device(), pool, 0);
}

void VulkanReference::BeginRenderPass(Slot& slot, VkSubpassContents contents) {
    auto begin = MakeInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(slot.primary, &begin);
    VkClearValue clears[2]{};
    clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    clears[1].depthStencil = {1.0f, 0};
    auto pass = MakeInfo<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    pass.renderPass = pipeline.renderPass;
    pass.framebuffer = slot.framebuffer;
    pass.renderArea = {{0, 0}, {width, height}};
    pass.clearValueCount = 2;
    pass.pClearValues = clears;
    vkCmdBeginRenderPass(slot.primary, &pass, contents);
}

void VulkanReference::RecordDraws(VkCommandBuffer commands, VkPipelineLayout layout, const Slot& slot,
                                  const GridFrame& grid, const ReferenceFrame& frame, unsigned firstRow,
                                  unsigned endRow) const {
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
    VkDeviceSize zero = 0;
    vkCmdBindVertexBuffers(commands, 0, 1, &vertices.buffer, &zero);
    vkCmdBindIndexBuffer(commands, indices.buffer, 0, VK_INDEX_TYPE_UINT16);
    const HotCommands& hot = device.Hot();
    auto* ring = static_cast<std::uint8_t*>(slot.ring.mapped);
    for (unsigned row = firstRow; row < endRow; ++row) {
        for (unsigned column = 0; column < frame.n; ++column) {
            CubeConstants record;
            ComputeCubeConstants(grid, *frame.camera, row, column, frame.burnCpu, &record);
            std::uint32_t offset = static_cast<std::uint32_t>((row * frame.n + column) * recordStride);
            std::memcpy(ring + offset, &record, sizeof record);
            hot.bindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &slot.set, 1,
                                   &offset);
            hot.drawIndexed(commands, kCubeIndexCount, 1, 0, 0, 0);
        }
    }
}

void VulkanReference::RecordBand(void* context, unsigned band) {
    auto* job = static_cast<BandJob*>(context);
    const Slot& slot = *job->slot;
    VkCommandBuffer commands = slot.bands[band];
    auto inheritance =
        MakeInfo<VkCommandBufferInheritanceInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO);
    inheritance.renderPass = job->reference->pipeline.renderPass;
    inheritance.framebuffer = slot.framebuffer;
    auto begin = MakeInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags =
        VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT | VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;
    begin.pInheritanceInfo = &inheritance;
    vkBeginCommandBuffer(commands, &begin);
    job->reference->RecordDraws(commands, job->reference->bandLayouts[band], slot, job->grid, *job->frame,
                                job->firstRows[band], job->endRows[band]);
    vkEndCommandBuffer(commands);
}

void VulkanReference::Submit(Slot& slot) {
    vkCmdEndRenderPass(slot.primary);
    vkEndCommandBuffer(slot.primary);
    auto submit = MakeInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &slot.primary;
    slot.pending = device.Check(vkQueueSubmit(device.Queue(), 1, &submit, slot.fence), "vkQueueSubmit");
}

FramePhases VulkanReference::RenderFrame(const ReferenceFrame& frame) {
    FramePhases phases;
    unsigned threads = std::min(frame.threads, kMaxBands);
    if (!EnsureRing(frame.n * frame.n) || !EnsureBands(threads))
        return phases;
    Slot& slot = slots[current];
    auto start = std::chrono::steady_clock::now();
    WaitSlot(slot);
    ResetSlot(slot);
    phases.present = Since(start);

    start = std::chrono::steady_clock::now();
    BandJob job{this, &slot, &frame, MakeGridFrame(frame.n, frame.time, *frame.camera), {}, {}};
    unsigned bands = 0;
    if (threads == 0) {
        BeginRenderPass(slot, VK_SUBPASS_CONTENTS_INLINE);
        RecordDraws(slot.primary, pipeline.layout, slot, job.grid, frame, 0, frame.n);
    } else {
        bands = SplitBands(frame.n, threads, job.firstRows, job.endRows);
        BeginRenderPass(slot, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
        workers.Run(bands, &VulkanReference::RecordBand, &job);
    }
    phases.record = Since(start);

    start = std::chrono::steady_clock::now();
    if (bands > 0)
        vkCmdExecuteCommands(slot.primary, bands, slot.bands.data());
    Submit(slot);
    phases.execute = Since(start);
    last = current;
    current = (current + 1) % kReferenceFramesInFlight;
    return phases;
}

bool VulkanReference::CaptureLastFrame(std::vector<std::uint8_t>* rgba) {
    VkDevice vk = device.Device();
    vkDeviceWaitIdle(vk);
    for (Slot& slot : slots)
        WaitSlot(slot);
    DeviceBuffer readback;
    VkDeviceSize size = static_cast<VkDeviceSize>(width) * height * 4;
    if (!device.CreateBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &readback))
        return false;
    Slot& slot = slots[last];
    ResetSlot(slot);
    auto begin = MakeInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(slot.primary, &begin);
    RecordCapture(slot.primary, slot.color.image, width, height, readback);
    vkEndCommandBuffer(slot.primary);
    auto submit = MakeInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &slot.primary;
    bool copied = device.Check(vkQueueSubmit(device.Queue(), 1, &submit, slot.fence), "vkQueueSubmit");
    slot.pending = copied;
    WaitSlot(slot);
    if (copied) {
        auto* bytes = static_cast<const std::uint8_t*>(readback.mapped);
        rgba->assign(bytes, bytes + size);
    }
    device.DestroyBuffer(&readback);
    return copied;
}

} // namespace rova::bench
