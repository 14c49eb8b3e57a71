// A deferred context: records straight into Vulkan secondary command buffers on the thread that uses it.
// Its first call of a recording takes an arena from the device (the only lock of a recording); the first
// draw opens a secondary command buffer that continues dynamic rendering with the bound targets' formats.
// FinishCommandList hands the arena over as the command list. Buffers it does not update are read where
// they live when the list is executed; the ones it updates are renamed into its own ring.
#pragma once

#include "Context.h"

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

private:
    ~DeferredContext() override;

    GpuLocation Locate(Buffer* buffer) override;
    Arena* UploadArena() override { return EnsureArena(); }
    void OnRenamed(Buffer* buffer, GpuLocation location) override;

    Arena* EnsureArena() { return arena ? arena : BeginRecording(); }
    Arena* BeginRecording();
    VkCommandBuffer OpenSegment();
    bool CloseSegment();

    Arena* arena = nullptr;
    VkCommandBuffer segment = VK_NULL_HANDLE;
    HRESULT recordingError = S_OK;
};

} // namespace rova::d3d11::vulkan
