// A raw frame: the wait for its slot, the recording of the stream inline or in bands on worker threads,
// the submission and the capture.
#include "reference/RawRenderer.h"

#include "render/CubeRenderer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace rova::bench {
namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A traced step's start on the trace's counter; 0 when the frame is not traced.
std::int64_t Mark(const FrameTrace* trace) {
    return trace != nullptr ? FrameTrace::Now() : 0;
}

void AddSince(FrameTrace* trace, TraceSpanKind kind, std::int64_t begin, std::int32_t rows = 0) {
    if (trace != nullptr)
        trace->Add(FrameTrace::kMainLane, kind, begin, FrameTrace::Now(), -1, rows);
}

} // namespace

struct RawRenderer::BandJob {
    const RawRenderer* renderer;
    const Slot* slot;
    const ReferenceFrame* frame;
    FrameTrace* trace; // only while a frame is traced
    GridFrame grid;
    unsigned firstRows[kMaxBands];
    unsigned endRows[kMaxBands];
};

const char* FeedName(Feed feed) {
    switch (feed) {
    case Feed::DynamicOffset:
        return "dynamic offset";
    case Feed::PushConstants:
        return "push constants";
    case Feed::Instanced:
        return "instanced";
    }
    return "?";
}

unsigned SplitBands(unsigned n, unsigned threads, unsigned* firstRows, unsigned* endRows) {
    unsigned rows[kMaxBands];
    // More threads than rows, the only way past kMaxBands (N is at most 256), cut the same bands.
    const unsigned bands = CubeRenderer::SplitRows(rows, n, std::min(threads, kMaxBands));
    unsigned first = 0;
    for (unsigned i = 0; i < bands; ++i) {
        firstRows[i] = first;
        first += rows[i];
        endRows[i] = first;
    }
    return bands;
}

void RawRenderer::WaitSlot(Slot& slot) {
    if (!slot.pending)
        return;
    VkDevice vk = device->Device();
    device->Check(device->Vk().WaitForFences(vk, 1, &slot.fence, VK_TRUE, UINT64_MAX), "vkWaitForFences");
    device->Vk().ResetFences(vk, 1, &slot.fence);
    slot.pending = false;
    timestamps.Read(SlotIndex(slot));
}

// Freeing the slot's last recordings belongs to taking the slot back, not to recording the next frame.
void RawRenderer::ResetSlot(Slot& slot) {
    device->Vk().ResetCommandPool(device->Device(), slot.pool, 0);
    for (VkCommandPool pool : slot.bandPools)
        device->Vk().ResetCommandPool(device->Device(), pool, 0);
}

void RawRenderer::Drain() {
    for (Slot& slot : slots)
        WaitSlot(slot);
}

void RawRenderer::BeginRenderPass(Slot& slot, VkSubpassContents contents) {
    auto begin = MakeInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    device->Vk().BeginCommandBuffer(slot.primary, &begin);
    if (timing)
        timestamps.Begin(slot.primary, SlotIndex(slot));
    VkClearValue clears[2]{};
    clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    clears[1].depthStencil = {1.0f, 0};
    auto pass = MakeInfo<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    pass.renderPass = renderPass;
    pass.framebuffer = framebuffer;
    pass.renderArea = {{0, 0}, {width, height}};
    pass.clearValueCount = 2;
    pass.pClearValues = clears;
    device->Vk().CmdBeginRenderPass(slot.primary, &pass, contents);
}

// View and projection once per frame, where the feed reads them from a buffer.
void RawRenderer::PrepareFrame(Slot& slot, const ReferenceFrame& frame) {
    if (feed == Feed::DynamicOffset)
        return;
    const CameraBlock camera{Transpose(frame.camera->view), Transpose(frame.camera->projection)};
    std::memcpy(slot.camera.mapped, &camera, sizeof camera);
}

void RawRenderer::RecordRows(VkCommandBuffer commands, VkPipelineLayout bindLayout, const Slot& slot,
                             const GridFrame& grid, const ReferenceFrame& frame, unsigned firstRow,
                             unsigned endRow) const {
    device->Vk().CmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    VkDeviceSize zero = 0;
    device->Vk().CmdBindVertexBuffers(commands, 0, 1, &vertices.buffer, &zero);
    device->Vk().CmdBindIndexBuffer(commands, indices.buffer, 0, VK_INDEX_TYPE_UINT16);
    const DeviceCommands& vk = device->Vk();
    if (feed == Feed::PushConstants)
        device->Vk().CmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, bindLayout, 0, 1,
                                           &slot.set, 0, nullptr);
    auto* ring = static_cast<std::uint8_t*>(slot.records.mapped);
    for (unsigned row = firstRow; row < endRow; ++row) {
        for (unsigned column = 0; column < frame.n; ++column) {
            CubeConstants record;
            ComputeCubeConstants(grid, *frame.camera, row, column, frame.burnCpu, &record);
            if (feed == Feed::DynamicOffset) {
                auto offset = static_cast<std::uint32_t>((row * frame.n + column) * recordStride);
                std::memcpy(ring + offset, &record, sizeof record);
                vk.CmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, bindLayout, 0, 1,
                                         &slot.set, 1, &offset);
            } else {
                vk.CmdPushConstants(commands, bindLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof record.world,
                                    &record.world);
            }
            vk.CmdDrawIndexed(commands, kCubeIndexCount, 1, 0, 0, 0);
        }
    }
}

void RawRenderer::RecordInstanced(const Slot& slot, const GridFrame& grid,
                                  const ReferenceFrame& frame) const {
    device->Vk().CmdBindPipeline(slot.primary, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    VkDeviceSize zero = 0;
    device->Vk().CmdBindVertexBuffers(slot.primary, 0, 1, &vertices.buffer, &zero);
    device->Vk().CmdBindIndexBuffer(slot.primary, indices.buffer, 0, VK_INDEX_TYPE_UINT16);
    auto* worlds = static_cast<Matrix4x4*>(slot.records.mapped);
    for (unsigned row = 0; row < frame.n; ++row) {
        for (unsigned column = 0; column < frame.n; ++column) {
            CubeConstants record;
            ComputeCubeConstants(grid, *frame.camera, row, column, frame.burnCpu, &record);
            std::memcpy(worlds++, &record.world, sizeof record.world);
        }
    }
    device->Vk().CmdBindDescriptorSets(slot.primary, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &slot.set,
                                       0, nullptr);
    device->Vk().CmdDrawIndexed(slot.primary, kCubeIndexCount, frame.n * frame.n, 0, 0, 0);
}

void RawRenderer::RecordBand(void* context, unsigned band) {
    auto* job = static_cast<BandJob*>(context);
    const std::int64_t started = Mark(job->trace);
    const RawRenderer& self = *job->renderer;
    const Slot& slot = *job->slot;
    VkCommandBuffer commands = slot.bands[band];
    auto inheritance =
        MakeInfo<VkCommandBufferInheritanceInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO);
    inheritance.renderPass = self.renderPass;
    inheritance.framebuffer = self.framebuffer;
    auto begin = MakeInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags =
        VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT | VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;
    begin.pInheritanceInfo = &inheritance;
    self.device->Vk().BeginCommandBuffer(commands, &begin);
    self.RecordRows(commands, self.bandLayouts[band], slot, job->grid, *job->frame, job->firstRows[band],
                    job->endRows[band]);
    self.device->Vk().EndCommandBuffer(commands);
    if (job->trace != nullptr) // this band's own lane: written by this thread only
        job->trace->Add(FrameTrace::kFirstWorkerLane + band, TraceSpanKind::Band, started, FrameTrace::Now(),
                        static_cast<std::int32_t>(band),
                        static_cast<std::int32_t>(job->endRows[band] - job->firstRows[band]));
}

bool RawRenderer::SubmitPrimary(Slot& slot) {
    device->Vk().EndCommandBuffer(slot.primary);
    auto submit = MakeInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &slot.primary;
    slot.pending =
        device->Check(device->Vk().QueueSubmit(device->Queue(), 1, &submit, slot.fence), "vkQueueSubmit");
    return slot.pending;
}

FramePhases RawRenderer::RenderFrame(const ReferenceFrame& frame) {
    FramePhases phases;
    const unsigned threads = feed == Feed::Instanced ? 0 : std::min(frame.threads, kMaxBands);
    if (!EnsureRecords(frame.n * frame.n) || !EnsureBands(threads))
        return phases;
    Slot& slot = slots[current];
    FrameTrace* traced = trace != nullptr && trace->Tracing() ? trace : nullptr;
    const std::size_t frameInTurn = turnFrame++;
    auto start = std::chrono::steady_clock::now();
    std::int64_t mark = Mark(traced);
    WaitSlot(slot);
    ResetSlot(slot);
    phases.present = Since(start);
    AddSince(traced, TraceSpanKind::Present, mark);

    start = std::chrono::steady_clock::now();
    mark = Mark(traced);
    BandJob job{this, &slot, &frame, traced, MakeGridFrame(frame.n, frame.time, *frame.camera), {}, {}};
    PrepareFrame(slot, frame);
    unsigned bands = 0;
    if (threads == 0) {
        BeginRenderPass(slot, VK_SUBPASS_CONTENTS_INLINE);
        if (feed == Feed::Instanced)
            RecordInstanced(slot, job.grid, frame);
        else
            RecordRows(slot.primary, layout, slot, job.grid, frame, 0, frame.n);
        AddSince(traced, TraceSpanKind::Record, mark, static_cast<std::int32_t>(frame.n));
    } else {
        bands = SplitBands(frame.n, threads, job.firstRows, job.endRows);
        BeginRenderPass(slot, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
        mark = Mark(traced);
        workers.Run(bands, &RawRenderer::RecordBand, &job);
        AddSince(traced, TraceSpanKind::Wait, mark);
    }
    phases.record = Since(start);

    start = std::chrono::steady_clock::now();
    mark = Mark(traced);
    if (bands > 0)
        device->Vk().CmdExecuteCommands(slot.primary, bands, slot.bands.data());
    device->Vk().CmdEndRenderPass(slot.primary);
    if (timing)
        timestamps.End(slot.primary, SlotIndex(slot));
    SubmitPrimary(slot);
    phases.execute = Since(start);
    AddSince(traced, TraceSpanKind::Execute, mark);
    if (traced != nullptr && frameInTurn < submitted.size())
        submitted[frameInTurn] = FrameTrace::Now();
    last = current;
    current = (current + 1) % kReferenceFramesInFlight;
    return phases;
}

bool RawRenderer::CaptureLastFrame(std::vector<std::uint8_t>* rgba) {
    Drain();
    DeviceBuffer readback;
    VkDeviceSize size = static_cast<VkDeviceSize>(width) * height * 4;
    if (!device->CreateBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &readback))
        return false;
    Slot& slot = slots[last];
    ResetSlot(slot);
    auto begin = MakeInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    device->Vk().BeginCommandBuffer(slot.primary, &begin);
    RecordCapture(device->Vk(), slot.primary, color.image, width, height, readback);
    const bool copied = SubmitPrimary(slot);
    WaitSlot(slot);
    if (copied) {
        auto* bytes = static_cast<const std::uint8_t*>(readback.mapped);
        rgba->assign(bytes, bytes + size);
    }
    device->DestroyBuffer(&readback);
    return copied;
}

} // namespace rova::bench
