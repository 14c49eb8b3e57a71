// A rung's frame: the wait for its slot, the recording of the stream, the submission and the capture.
#include "LadderRung.h"

#include <chrono>
#include <cstring>

namespace rova::bench {
namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

void LadderRung::WaitSlot(Slot& slot) {
    if (!slot.pending)
        return;
    VkDevice vk = device->Device();
    device->Check(vkWaitForFences(vk, 1, &slot.fence, VK_TRUE, UINT64_MAX), "vkWaitForFences");
    vkResetFences(vk, 1, &slot.fence);
    slot.pending = false;
}

void LadderRung::BeginFrame(Slot& slot) {
    auto begin = MakeInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(slot.commands, &begin);
    VkClearValue clears[2]{};
    clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    clears[1].depthStencil = {1.0f, 0};
    auto pass = MakeInfo<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    pass.renderPass = renderPass;
    pass.framebuffer = framebuffer;
    pass.renderArea = {{0, 0}, {width, height}};
    pass.clearValueCount = 2;
    pass.pClearValues = clears;
    vkCmdBeginRenderPass(slot.commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(slot.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    VkDeviceSize zero = 0;
    vkCmdBindVertexBuffers(slot.commands, 0, 1, &vertices.buffer, &zero);
    vkCmdBindIndexBuffer(slot.commands, indices.buffer, 0, VK_INDEX_TYPE_UINT16);
}

void LadderRung::RecordLean(Slot& slot, const ReferenceFrame& frame, const GridFrame& grid) {
    const HotCommands& hot = device->Hot();
    auto* ring = static_cast<std::uint8_t*>(slot.records.mapped);
    std::uint32_t offset = 0;
    for (unsigned row = 0; row < frame.n; ++row) {
        for (unsigned column = 0; column < frame.n; ++column) {
            CubeConstants record;
            ComputeCubeConstants(grid, *frame.camera, row, column, frame.burnCpu, &record);
            std::memcpy(ring + offset, &record, sizeof record);
            hot.bindDescriptorSets(slot.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &slot.set, 1,
                                   &offset);
            hot.drawIndexed(slot.commands, kCubeIndexCount, 1, 0, 0, 0);
            offset += static_cast<std::uint32_t>(recordStride);
        }
    }
}

void LadderRung::RecordPush(Slot& slot, const ReferenceFrame& frame, const GridFrame& grid) {
    const HotCommands& hot = device->Hot();
    const CameraBlock camera{Transpose(frame.camera->view), Transpose(frame.camera->projection)};
    std::memcpy(slot.camera.mapped, &camera, sizeof camera);
    vkCmdBindDescriptorSets(slot.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &slot.set, 0,
                            nullptr);
    for (unsigned row = 0; row < frame.n; ++row) {
        for (unsigned column = 0; column < frame.n; ++column) {
            CubeConstants record;
            ComputeCubeConstants(grid, *frame.camera, row, column, frame.burnCpu, &record);
            hot.pushConstants(slot.commands, layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof record.world,
                              &record.world);
            hot.drawIndexed(slot.commands, kCubeIndexCount, 1, 0, 0, 0);
        }
    }
}

void LadderRung::RecordInstanced(Slot& slot, const ReferenceFrame& frame, const GridFrame& grid) {
    const CameraBlock camera{Transpose(frame.camera->view), Transpose(frame.camera->projection)};
    std::memcpy(slot.camera.mapped, &camera, sizeof camera);
    auto* worlds = static_cast<Matrix4x4*>(slot.records.mapped);
    for (unsigned row = 0; row < frame.n; ++row) {
        for (unsigned column = 0; column < frame.n; ++column) {
            CubeConstants record;
            ComputeCubeConstants(grid, *frame.camera, row, column, frame.burnCpu, &record);
            std::memcpy(worlds++, &record.world, sizeof record.world);
        }
    }
    vkCmdBindDescriptorSets(slot.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &slot.set, 0,
                            nullptr);
    vkCmdDrawIndexed(slot.commands, kCubeIndexCount, frame.n * frame.n, 0, 0, 0);
}

void LadderRung::Submit(Slot& slot) {
    vkCmdEndRenderPass(slot.commands);
    vkEndCommandBuffer(slot.commands);
    auto submit = MakeInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &slot.commands;
    slot.pending = device->Check(vkQueueSubmit(device->Queue(), 1, &submit, slot.fence), "vkQueueSubmit");
}

FramePhases LadderRung::RenderFrame(const ReferenceFrame& frame) {
    FramePhases phases;
    if (!EnsureRecords(frame.n * frame.n))
        return phases;
    Slot& slot = slots[current];
    auto start = std::chrono::steady_clock::now();
    WaitSlot(slot);
    vkResetCommandPool(device->Device(), slot.pool, 0);
    phases.present = Since(start);

    start = std::chrono::steady_clock::now();
    const GridFrame grid = MakeGridFrame(frame.n, frame.time, *frame.camera);
    BeginFrame(slot);
    switch (kind) {
    case RungKind::Lean:
        RecordLean(slot, frame, grid);
        break;
    case RungKind::Push:
        RecordPush(slot, frame, grid);
        break;
    case RungKind::Instanced:
        RecordInstanced(slot, frame, grid);
        break;
    }
    phases.record = Since(start);

    start = std::chrono::steady_clock::now();
    Submit(slot);
    phases.execute = Since(start);
    last = current;
    current = (current + 1) % kReferenceFramesInFlight;
    return phases;
}

bool LadderRung::CaptureLastFrame(std::vector<std::uint8_t>* rgba) {
    VkDevice vk = device->Device();
    for (Slot& slot : slots)
        WaitSlot(slot);
    DeviceBuffer readback;
    VkDeviceSize size = static_cast<VkDeviceSize>(width) * height * 4;
    if (!device->CreateBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &readback))
        return false;
    Slot& slot = slots[last];
    vkResetCommandPool(vk, slot.pool, 0);
    auto begin = MakeInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(slot.commands, &begin);
    RecordCapture(slot.commands, color.image, width, height, readback);
    vkEndCommandBuffer(slot.commands);
    auto submit = MakeInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &slot.commands;
    bool copied = device->Check(vkQueueSubmit(device->Queue(), 1, &submit, slot.fence), "vkQueueSubmit");
    slot.pending = copied;
    WaitSlot(slot);
    if (copied) {
        auto* bytes = static_cast<const std::uint8_t*>(readback.mapped);
        rgba->assign(bytes, bytes + size);
    }
    device->DestroyBuffer(&readback);
    return copied;
}

} // namespace rova::bench
