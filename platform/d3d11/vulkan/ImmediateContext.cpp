// Frames, rendering, clears and the execution of command lists on the immediate context.
#include "ImmediateContext.h"

#include "Capture.h"
#include "RenderPasses.h"
#include "SwapChain.h"

#include <algorithm>
#include <chrono>

namespace rova::d3d11::vulkan {

ImmediateContext::ImmediateContext(Device* owner) : ContextBase(owner, DormantTag{}), timestamps(*owner) {}

ImmediateContext::~ImmediateContext() = default;

ULONG ImmediateContext::AddRef() {
    return device->AddRef();
}
ULONG ImmediateContext::Release() {
    return device->Release();
}

HRESULT ImmediateContext::Initialize() {
    VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    for (Frame& frame : frames) {
        const HRESULT hr =
            CheckVk(vkCreateFence(Dev().Handle(), &info, nullptr, &frame.fence), "vkCreateFence");
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

void ImmediateContext::Shutdown() {
    WaitIdle();
    ClearState();
    primary = VK_NULL_HANDLE; // an unsubmitted frame is dropped with its arena
    if (frameArena)
        Dev().Arenas().Retire(frameArena, 0);
    frameArena = nullptr;
    renamed.clear();
    pendingColor.clear();
    pendingDepth.clear();
    timestamps.Destroy();
    for (Frame& frame : frames) {
        DestroyFramebuffers(frame);
        if (frame.fence)
            vkDestroyFence(Dev().Handle(), frame.fence, nullptr);
    }
}

void ImmediateContext::DestroyFramebuffers(Frame& frame) {
    for (VkFramebuffer framebuffer : frame.framebuffers)
        vkDestroyFramebuffer(Dev().Handle(), framebuffer, nullptr);
    frame.framebuffers.clear();
}

// --- frames -------------------------------------------------------------------------------------------

bool ImmediateContext::EnsureFrame() {
    if (primary)
        return true;
    Frame& frame = frames[FrameSlot()];
    if (frame.serial != 0)
        WaitFrame(frame);
    DestroyFramebuffers(frame); // the slot's last frame is complete (or was never submitted)
    frameArena = Dev().Arenas().Acquire();
    if (!frameArena)
        return false;
    primary = frameArena->NewCommandBuffer(VK_COMMAND_BUFFER_LEVEL_PRIMARY);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (!primary || FAILED(CheckVk(vkBeginCommandBuffer(primary, &begin), "vkBeginCommandBuffer"))) {
        Dev().Arenas().Retire(frameArena, 0);
        frameArena = nullptr;
        primary = VK_NULL_HANDLE;
        return false;
    }
    if (timestamps.Made()) // before any rendering of the frame: a reset must be outside one
        timestamps.Prepare(primary, FrameSlot(), serial);
    ForgetRecordedState();
    return true;
}

HRESULT ImmediateContext::EndFrame(SwapChain* presenting) {
    if (!EnsureFrame())
        return E_OUTOFMEMORY;
    EndRendering();
    FlushPendingClears();
    EndRendering();
    const VkCommandBuffer tail = BeginTail();
    homeBatch.clear();
    for (Buffer* buffer : renamed)
        if (buffer->current.buffer != buffer->Home().buffer)
            homeBatch.push_back(buffer);
    CopyHome(tail ? tail : primary, homeBatch.data(), homeBatch.size());
    for (Buffer* buffer : renamed)
        buffer->renamedThisFrame = false;
    renamed.clear();

    bool presented = false;
    const bool submitted = Submit(presenting, tail, &presented);
    Frame& frame = frames[FrameSlot()];
    frame.serial = submitted ? serial : 0;
    if (!submitted)
        timestamps.Drop(FrameSlot());
    Dev().Arenas().Retire(frameArena, submitted ? serial : 0);
    frameArena = nullptr;
    primary = VK_NULL_HANDLE;
    ++serial;
    RelocateAll();
    if (Dev().Lost())
        return DXGI_ERROR_DEVICE_REMOVED;
    return presented || !presenting ? S_OK : DXGI_ERROR_INVALID_CALL;
}

// The frame's end-of-frame work (copies home, the swap chain's present work) goes into a command buffer
// of its own, submitted after the frame's: its barriers then open and close a command buffer, where a
// driver that executes on the CPU need not drain the frame's rendering before going on. Null when none
// can be had; the work then goes into the frame's command buffer.
VkCommandBuffer ImmediateContext::BeginTail() {
    const VkCommandBuffer tail = frameArena->NewCommandBuffer(VK_COMMAND_BUFFER_LEVEL_PRIMARY);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (!tail || FAILED(CheckVk(vkBeginCommandBuffer(tail, &begin), "vkBeginCommandBuffer")))
        return VK_NULL_HANDLE;
    return tail;
}

bool ImmediateContext::Submit(SwapChain* presenting, VkCommandBuffer tail, bool* presented) {
    PresentPlan plan;
    if (presenting)
        plan = presenting->RecordPresent(tail ? tail : primary, serial);
    const VkCommandBuffer commands[2] = {primary, tail};
    const std::uint32_t count = tail ? 2 : 1;
    for (std::uint32_t i = 0; i < count; ++i)
        if (FAILED(CheckVk(vkEndCommandBuffer(commands[i]), "vkEndCommandBuffer")))
            return false;
    if (Dev().Lost())
        return false;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = count;
    submit.pCommandBuffers = commands;
    if (plan.wait) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &plan.wait;
        submit.pWaitDstStageMask = &plan.waitStages;
    }
    if (plan.signal) {
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &plan.signal;
    }
    const VkResult result = vkQueueSubmit(Dev().Queue(), 1, &submit, frames[FrameSlot()].fence);
    if (result == VK_ERROR_DEVICE_LOST) {
        Dev().MarkLost("vkQueueSubmit");
        return true; // the batch may still run: its fence is waited for like any other, nothing presented
    }
    if (FAILED(CheckVk(result, "vkQueueSubmit")))
        return false;
    if (plan.present)
        *presented = presenting->QueuePresent();
    else
        *presented = presenting != nullptr;
    return true;
}

// Also on a lost device: a frame submitted before the loss may still be running, and a wait on a lost
// device returns (VK_ERROR_DEVICE_LOST or success) in finite time.
void ImmediateContext::WaitFrame(Frame& frame) {
    const auto start = std::chrono::steady_clock::now();
    const VkResult waited = vkWaitForFences(Dev().Handle(), 1, &frame.fence, VK_TRUE, UINT64_MAX);
    fenceWaitNanoseconds += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count());
    if (waited == VK_ERROR_DEVICE_LOST)
        Dev().MarkLost("vkWaitForFences");
    else
        CheckVk(waited, "vkWaitForFences");
    vkResetFences(Dev().Handle(), 1, &frame.fence);
    timestamps.Harvest(static_cast<std::uint32_t>(&frame - frames)); // before the slot's pool is reset
    Dev().Arenas().OnFramesCompleted(frame.serial);
    frame.serial = 0;
}

void ImmediateContext::WaitIdle() {
    for (Frame& frame : frames)
        if (frame.serial != 0)
            WaitFrame(frame);
    if (!Dev().Lost()) {
        const VkResult result = vkQueueWaitIdle(Dev().Queue());
        if (result == VK_ERROR_DEVICE_LOST)
            Dev().MarkLost("vkQueueWaitIdle");
    }
    Dev().Arenas().OnFramesCompleted(serial - 1);
}

void ImmediateContext::OnRenamed(Buffer* buffer, GpuLocation location) {
    buffer->current = location;
    if (!buffer->renamedThisFrame) {
        buffer->renamedThisFrame = true;
        renamed.push_back(buffer);
        frameArena->Keep(buffer);
    }
}

// Copies the frame's latest contents of the buffers to their homes, where later frames (and command
// lists that do not update them) read them.
void ImmediateContext::CopyHome(VkCommandBuffer commands, Buffer* const* buffers, std::size_t count) {
    if (count == 0)
        return;
    const VkPipelineStageFlags readers = VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
                                         VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                                         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    VkMemoryBarrier before{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    before.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    before.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    vkCmdPipelineBarrier(commands, readers | VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         0, 1, &before, 0, nullptr, 0, nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        Buffer* buffer = buffers[i];
        const VkBufferCopy region{buffer->current.offset, 0, buffer->Desc().ByteWidth};
        vkCmdCopyBuffer(commands, buffer->current.buffer, buffer->Home().buffer, 1, &region);
        buffer->current = buffer->Home();
    }
    VkMemoryBarrier after{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    after.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    after.dstAccessMask =
        VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_INDEX_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, readers, 0, 1, &after, 0, nullptr, 0,
                         nullptr);
    RelocateAll();
}

// --- rendering ----------------------------------------------------------------------------------------

bool ImmediateContext::SameRendering(RenderTargetView* const* targets, std::uint32_t count,
                                     DepthStencilView* depth, bool secondary) const {
    return rendering.open && rendering.secondary == secondary && rendering.count == count &&
           rendering.depth == depth && std::equal(targets, targets + count, rendering.targets);
}

bool ImmediateContext::BeginRendering(RenderTargetView* const* targets, std::uint32_t count,
                                      DepthStencilView* depth, bool secondary) {
    if (SameRendering(targets, count, depth, secondary))
        return true;
    EndRendering();
    VkImageMemoryBarrier barriers[kRenderTargetSlots + 1];
    std::uint32_t barrierCount = 0;
    VkPipelineStageFlags source = 0, destination = 0;
    Attachments a;
    a.count = count;
    a.extent = {~0u, ~0u};
    for (std::uint32_t i = 0; i < count; ++i) {
        a.colors[i] = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO_KHR};
        a.colorFormats[i] = VK_FORMAT_UNDEFINED;
        RenderTargetView* view = targets[i];
        if (!view)
            continue;
        ImageState* image = view->GetTexture()->Resolve();
        if (!image)
            return false;
        AddTransition(*image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                      VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, barriers,
                      &barrierCount, &source, &destination);
        a.colorFormats[i] = image->format;
        a.colors[i].imageView = image->view;
        a.colors[i].imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        a.colors[i].loadOp = view->clearPending ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
        a.colors[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        std::copy(view->clearColor, view->clearColor + 4, a.colors[i].clearValue.color.float32);
        view->clearPending = false;
        a.extent = {std::min(a.extent.width, image->width), std::min(a.extent.height, image->height)};
        frameArena->Keep(view);
    }
    a.depth = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO_KHR};
    a.stencil = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO_KHR};
    if (depth) {
        ImageState* image = depth->GetTexture()->Resolve();
        AddTransition(*image, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                      VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                          VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                      barriers, &barrierCount, &source, &destination);
        a.depthFormat = image->format;
        a.hasStencil = depth->HasStencil();
        a.depth.imageView = image->view;
        a.depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        a.depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        a.stencil = a.depth;
        a.depth.loadOp = (depth->clearPending & D3D11_CLEAR_DEPTH) ? VK_ATTACHMENT_LOAD_OP_CLEAR
                                                                   : VK_ATTACHMENT_LOAD_OP_LOAD;
        // Nothing tests or reads stencil through this interface, so it is not kept: cleared with the depth
        // (the driver then writes whole depth-stencil words, not depth under a mask), else left undefined.
        a.stencil.loadOp =
            depth->clearPending ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        a.stencil.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        a.depth.clearValue.depthStencil = {depth->clearDepth, depth->clearStencil};
        a.stencil.clearValue.depthStencil = a.depth.clearValue.depthStencil;
        depth->clearPending = 0;
        a.extent = {std::min(a.extent.width, image->width), std::min(a.extent.height, image->height)};
        frameArena->Keep(depth);
    }
    if (a.extent.width == ~0u)
        return false;
    vkCmdPipelineBarrier(primary, source, destination, 0, 0, nullptr, 0, nullptr, barrierCount, barriers);

    if (Dev().Passes()) {
        if (!BeginRenderPass(a, secondary))
            return false;
        ++Paths().renderPasses;
    } else {
        ++Paths().dynamicRenderings;
        VkRenderingInfoKHR info{VK_STRUCTURE_TYPE_RENDERING_INFO_KHR};
        info.flags = secondary ? VK_RENDERING_CONTENTS_SECONDARY_COMMAND_BUFFERS_BIT_KHR : 0;
        info.renderArea = {{0, 0}, a.extent};
        info.layerCount = 1;
        info.colorAttachmentCount = count;
        info.pColorAttachments = a.colors;
        info.pDepthAttachment = depth ? &a.depth : nullptr;
        info.pStencilAttachment = depth && a.hasStencil ? &a.stencil : nullptr;
        fn.beginRendering(primary, &info);
    }
    rendering.open = true;
    rendering.secondary = secondary;
    rendering.count = count;
    std::copy(targets, targets + count, rendering.targets);
    rendering.depth = depth;
    return true;
}

// The same rendering as a render pass over a framebuffer that lives until this frame has completed.
bool ImmediateContext::BeginRenderPass(const Attachments& a, bool secondary) {
    RenderPassKey key;
    key.colorCount = a.count;
    VkImageView views[kRenderTargetSlots + 1];
    VkClearValue clears[kRenderTargetSlots + 1];
    std::uint32_t viewCount = 0, clearCount = 0; // clear values up to the last attachment cleared
    for (std::uint32_t i = 0; i < a.count; ++i) {
        key.colorFormats[i] = a.colorFormats[i];
        key.clearColor[i] = a.colors[i].loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR;
        if (a.colorFormats[i] == VK_FORMAT_UNDEFINED)
            continue;
        clears[viewCount] = a.colors[i].clearValue;
        views[viewCount++] = a.colors[i].imageView;
        if (key.clearColor[i])
            clearCount = viewCount;
    }
    key.depthFormat = a.depthFormat;
    if (a.depthFormat != VK_FORMAT_UNDEFINED) {
        key.clearDepth = a.depth.loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR;
        key.clearStencil = a.hasStencil && a.stencil.loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR;
        clears[viewCount] = a.depth.clearValue;
        views[viewCount++] = a.depth.imageView;
        if (key.clearDepth || key.clearStencil)
            clearCount = viewCount;
    }
    const VkRenderPass pass = Dev().Passes()->Find(key);
    if (!pass)
        return false;
    VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    info.renderPass = pass;
    info.attachmentCount = viewCount;
    info.pAttachments = views;
    info.width = a.extent.width;
    info.height = a.extent.height;
    info.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    if (FAILED(CheckVk(vkCreateFramebuffer(Dev().Handle(), &info, nullptr, &framebuffer),
                       "vkCreateFramebuffer")))
        return false;
    frames[FrameSlot()].framebuffers.push_back(framebuffer);
    VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    begin.renderPass = pass;
    begin.framebuffer = framebuffer;
    begin.renderArea = {{0, 0}, a.extent};
    begin.clearValueCount = clearCount;
    begin.pClearValues = clears;
    vkCmdBeginRenderPass(primary, &begin,
                         secondary ? VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS
                                   : VK_SUBPASS_CONTENTS_INLINE);
    return true;
}

void ImmediateContext::EndRendering() {
    if (!rendering.open)
        return;
    if (Dev().Passes())
        vkCmdEndRenderPass(primary);
    else
        fn.endRendering(primary);
    rendering.open = false;
}

bool ImmediateContext::BeginBoundTargets() {
    RenderTargetView* targets[kRenderTargetSlots];
    for (std::uint32_t i = 0; i < state.renderTargetCount; ++i)
        targets[i] = state.renderTargets[i].Get();
    if (state.renderTargetCount == 0 && !state.depthStencil) {
        LogOnce("a draw without render targets is skipped");
        return false;
    }
    if (!BeginRendering(targets, state.renderTargetCount, state.depthStencil.Get(), false))
        return false;
    dirty &= ~kDirtyTargets;
    return true;
}

void ImmediateContext::DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) {
    if (!primary && !EnsureFrame())
        return;
    if ((!rendering.open || rendering.secondary || (dirty & kDirtyTargets)) && !BeginBoundTargets())
        return;
    if (dirty && !FlushState(primary, *frameArena))
        return;
    fn.drawIndexed(primary, IndexCount, 1, StartIndexLocation, BaseVertexLocation, 0);
}

// --- clears -------------------------------------------------------------------------------------------

void ImmediateContext::ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                             const FLOAT ColorRGBA[4]) {
    RenderTargetView* view = Unwrap<RenderTargetView>(pRenderTargetView);
    if (!view || !ColorRGBA || !EnsureFrame())
        return;
    if (rendering.open && std::count(rendering.targets, rendering.targets + rendering.count, view))
        EndRendering();
    if (!view->clearPending) {
        pendingColor.push_back(view);
        frameArena->Keep(view);
    }
    view->clearPending = true;
    std::copy(ColorRGBA, ColorRGBA + 4, view->clearColor);
}

void ImmediateContext::ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView, UINT ClearFlags,
                                             FLOAT Depth, UINT8 Stencil) {
    DepthStencilView* view = Unwrap<DepthStencilView>(pDepthStencilView);
    ClearFlags &= static_cast<UINT>(D3D11_CLEAR_DEPTH) |
                  (view && view->HasStencil() ? static_cast<UINT>(D3D11_CLEAR_STENCIL) : 0u);
    if (!view || ClearFlags == 0 || !EnsureFrame())
        return;
    if (rendering.open && rendering.depth == view)
        EndRendering();
    if (!view->clearPending) {
        pendingDepth.push_back(view);
        frameArena->Keep(view);
    }
    view->clearPending |= ClearFlags;
    if (ClearFlags & D3D11_CLEAR_DEPTH)
        view->clearDepth = Depth;
    if (ClearFlags & D3D11_CLEAR_STENCIL)
        view->clearStencil = Stencil;
}

// Clears nothing drew into afterwards are done by an empty rendering.
void ImmediateContext::FlushPendingClears() {
    for (RenderTargetView* view : pendingColor)
        if (view->clearPending && BeginRendering(&view, 1, nullptr, false))
            EndRendering();
    for (DepthStencilView* view : pendingDepth)
        if (view->clearPending && BeginRendering(nullptr, 0, view, false))
            EndRendering();
    pendingColor.clear();
    pendingDepth.clear();
}

// --- command lists ------------------------------------------------------------------------------------

void ImmediateContext::ExecuteSegment(const Segment& segment) {
    switch (segment.kind) {
    case Segment::Kind::Draws:
        if (BeginRendering(segment.renderTargets, segment.renderTargetCount, segment.depthStencil, true))
            fn.executeCommands(primary, 1, &segment.commands);
        break;
    case Segment::Kind::ClearColor:
        ClearRenderTargetView(segment.renderTargets[0], segment.color);
        break;
    case Segment::Kind::ClearDepthStencil:
        ClearDepthStencilView(segment.depthStencil, segment.clearFlags, segment.depth, segment.stencil);
        break;
    case Segment::Kind::QueryEnd:
        segment.query->phase = QueryPhase::Issued;
        IssueEnd(segment.query);
        break;
    }
}

void ImmediateContext::ExecuteCommandList(ID3D11CommandList* pCommandList, BOOL RestoreContextState) {
    CommandList* list = Unwrap<CommandList>(pCommandList);
    if (!list || !EnsureFrame())
        return;
    Arena* arena = list->GetArena();
    // Buffers the list reads in place must hold what this frame last gave them.
    homeBatch.clear();
    for (Buffer* buffer : arena->Reads())
        if (buffer->current.buffer != buffer->Home().buffer)
            homeBatch.push_back(buffer);
    if (!homeBatch.empty()) {
        EndRendering();
        CopyHome(primary, homeBatch.data(), homeBatch.size());
    }
    for (const Segment& segment : arena->Segments())
        ExecuteSegment(segment);
    for (const BufferVersion& version : arena->Versions())
        OnRenamed(version.buffer, version.location);
    arena->lastUse = serial;
    if (RestoreContextState)
        RelocateAll();
    else
        ClearState();
    ForgetRecordedState();
    dirty |= kDirtyTargets; // the open rendering takes secondary command buffers only
}

HRESULT ImmediateContext::FinishCommandList(BOOL, ID3D11CommandList** ppCommandList) {
    if (ppCommandList)
        *ppCommandList = nullptr;
    return DXGI_ERROR_INVALID_CALL;
}

} // namespace rova::d3d11::vulkan
