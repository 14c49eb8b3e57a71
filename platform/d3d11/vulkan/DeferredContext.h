// A deferred context: records straight into Vulkan secondary command buffers on the thread that uses it.
// Its first call of a recording takes an arena from the device (the only lock of a recording); the first
// draw opens a secondary command buffer that continues dynamic rendering with the bound targets' formats
// (or, on a device without it, a render pass of those formats).
// FinishCommandList hands the arena over as the command list. Buffers it does not update are read where
// they live when the list is executed; the ones it updates are renamed into its own ring.
#pragma once

#include "Context.h"
#include "RenderPasses.h"

namespace rova::d3d11::vulkan {

class DeferredContext final : public ContextBase {
public:
    explicit DeferredContext(Device* owner) : ContextBase(owner, true) {}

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

private:
    ~DeferredContext() override;

    GpuLocation Locate(Buffer* buffer) override;
    Arena* UploadArena() override { return EnsureArena(); }
    void OnRenamed(Buffer* buffer, GpuLocation location) override;

    Arena* EnsureArena() { return arena ? arena : BeginRecording(); }
    Arena* BeginRecording();
    VkCommandBuffer OpenSegment();
    bool CloseSegment();
    VkRenderPass CompatiblePass(const VkFormat* colors, std::uint32_t count, VkFormat depth);

    Arena* arena = nullptr;
    VkCommandBuffer segment = VK_NULL_HANDLE;
    HRESULT recordingError = S_OK;
    RenderPassKey lastPassKey;              // the pass its last segment continued, kept so that a
    VkRenderPass lastPass = VK_NULL_HANDLE; // recording takes no lock for it
};

} // namespace rova::d3d11::vulkan
