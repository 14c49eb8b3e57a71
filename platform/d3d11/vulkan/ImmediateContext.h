// The immediate context: records into the frame's primary command buffer, which it begins on first use
// after waiting for the frame in flight that used the same slot. Rendering is dynamic rendering, or on a
// device without it a render pass with a framebuffer made for the frame, begun lazily for the bound
// targets (inline for its own draws, with secondary contents for executed command lists); clears become
// the load operations of the next rendering into a view (stencil, which nothing can test or read through
// this interface, is cleared with depth and otherwise not kept). Present ends the frame: renamed buffers
// are copied home and the swap chain's image readied in a second command buffer, and both are submitted
// with the frame's fence. Only the thread that owns the immediate context may call it (Direct3D's rule).
#pragma once

#include "Context.h"
#include "Queries.h"

#include <vector>

namespace rova::d3d11::vulkan {

class SwapChain;

class ImmediateContext final : public ContextBase {
public:
    explicit ImmediateContext(Device* owner);
    ~ImmediateContext() override;
    HRESULT Initialize();
    // Waits for the GPU and releases everything held before the device goes.
    void Shutdown();

    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    void STDMETHODCALLTYPE DrawIndexed(UINT IndexCount, UINT StartIndexLocation,
                                       INT BaseVertexLocation) override;
    void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                                 const FLOAT ColorRGBA[4]) override;
    void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView, UINT ClearFlags,
                                                 FLOAT Depth, UINT8 Stencil) override;
    void STDMETHODCALLTYPE ExecuteCommandList(ID3D11CommandList* pCommandList,
                                              BOOL RestoreContextState) override;
    HRESULT STDMETHODCALLTYPE FinishCommandList(BOOL RestoreDeferredContextState,
                                                ID3D11CommandList** ppCommandList) override;
    void STDMETHODCALLTYPE Begin(ID3D11Asynchronous* pAsync) override;
    void STDMETHODCALLTYPE End(ID3D11Asynchronous* pAsync) override;
    HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous* pAsync, void* pData, UINT DataSize,
                                      UINT GetDataFlags) override;

    // Frames, for the swap chain.
    bool EnsureFrame();
    VkCommandBuffer FrameCommands() const { return primary; }
    std::uint32_t FrameSlot() const { return static_cast<std::uint32_t>(serial % kFramesInFlight); }
    std::uint64_t FrameSerial() const { return serial; }
    // Ends, submits and (with a swap chain) presents the frame.
    HRESULT EndFrame(SwapChain* presenting);
    // Blocks until everything submitted has completed.
    void WaitIdle();
    // Closes the open rendering, if any (the swap chain records copies outside it).
    void EndRendering();
    // The swap chain acquires (or fails to acquire) an image for the frame: it is then never split.
    void NoteSwapChainUse() { swapChainFrame = serial; }
    // Time spent blocked on frame fences so far (for benchmarks).
    std::uint64_t FenceWaitNanoseconds() const { return fenceWaitNanoseconds; }

private:
    struct Rendering {
        bool open = false;
        bool secondary = false;
        RenderTargetView* targets[kRenderTargetSlots] = {};
        std::uint32_t count = 0;
        DepthStencilView* depth = nullptr;
    };
    struct Frame {
        VkFence fence = VK_NULL_HANDLE;
        std::uint64_t serial = 0;                // of the frame last submitted in this slot
        std::vector<VkFramebuffer> framebuffers; // render-pass devices: made for this slot's frame
    };
    // The attachments of one rendering, for either way of beginning it.
    struct Attachments {
        VkRenderingAttachmentInfoKHR colors[kRenderTargetSlots];
        VkFormat colorFormats[kRenderTargetSlots];
        std::uint32_t count = 0;
        VkRenderingAttachmentInfoKHR depth;
        VkRenderingAttachmentInfoKHR stencil;
        VkFormat depthFormat = VK_FORMAT_UNDEFINED;
        bool hasStencil = false;
        VkExtent2D extent;
    };

    GpuLocation Locate(Buffer* buffer) override { return buffer->current; }
    Arena* UploadArena() override { return EnsureFrame() ? frameArena : nullptr; }
    void OnRenamed(Buffer* buffer, GpuLocation location) override;

    bool BeginRendering(RenderTargetView* const* targets, std::uint32_t count, DepthStencilView* depth,
                        bool secondary);
    bool BeginRenderPass(const Attachments& attachments, bool secondary);
    void DestroyFramebuffers(Frame& frame);
    void WaitFrame(Frame& frame);
    bool BeginBoundTargets();
    bool SameRendering(RenderTargetView* const* targets, std::uint32_t count, DepthStencilView* depth,
                       bool secondary) const;
    void FlushPendingClears();
    void CopyHome(VkCommandBuffer commands, Buffer* const* buffers, std::size_t count);
    void ExecuteSegment(const Segment& segment);
    VkCommandBuffer BeginTail();
    void IssueEnd(Query* query);
    void WriteTimestamp(Query* query);
    bool FrameDone(std::uint64_t frame);
    void Flush();
    void WriteAnswer(const Query& query, void* data) const;
    bool Submit(SwapChain* presenting, VkCommandBuffer tail, bool* presented);

    Frame frames[kFramesInFlight];
    std::uint64_t serial = 1; // the frame being recorded
    std::uint64_t fenceWaitNanoseconds = 0;
    Arena* frameArena = nullptr;
    VkCommandBuffer primary = VK_NULL_HANDLE;
    Rendering rendering;
    std::vector<Buffer*> renamed; // buffers renamed this frame (kept by the frame's arena)
    std::vector<RenderTargetView*> pendingColor;
    std::vector<DepthStencilView*> pendingDepth;
    std::vector<Buffer*> homeBatch;
    TimestampPools timestamps;
    std::uint64_t swapChainFrame = 0; // the last frame the swap chain took part in
};

} // namespace rova::d3d11::vulkan
