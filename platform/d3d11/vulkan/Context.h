// ID3D11DeviceContext: the bound state and its translation into Vulkan commands, shared by the
// immediate context (ImmediateContext.h) and deferred contexts (DeferredContext.h).
// State calls only change the recorded state and mark what changed; a draw writes just the changed parts.
// Buffer updates rename the contents into the context's upload ring and rebind every slot that holds the
// buffer with the new dynamic offset. The per-draw path (UpdateSubresource or Map/Unmap, DrawIndexed)
// takes no lock, no atomic and allocates nothing. A constant buffer smaller than the bound shader declares
// is uploaded with zeroes up to the declared size, so reads past its end give zero as in Direct3D 11; when
// that is needed is worked out as shaders and buffers are bound (contents uploaded before are padded
// then), and costs an upload nothing otherwise. One viewport; no scissor rectangles, state
// objects, predication or non-indexed draws (the interface has none of them). Queries: Queries.h.
#pragma once

#include "Arena.h"
#include "Device.h"
#include "Pipelines.h"
#include "Resources.h"
#include "Shaders.h"

#include <d3d11.h>

#include <utility>
#include <vector>

namespace rova::d3d11::vulkan {

struct VertexSlot {
    Internal<Buffer> buffer;
    UINT stride = 0;
    UINT offset = 0;
    GpuLocation location;
};

struct StageSlots {
    Internal<Buffer> buffers[kConstantBufferSlots];
    GpuLocation locations[kConstantBufferSlots];
    std::uint32_t end = 0; // one past the highest slot holding a buffer
};

struct BoundState {
    Internal<VertexShader> vertexShader;
    Internal<PixelShader> pixelShader;
    Internal<InputLayout> inputLayout;
    std::uint32_t topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    VertexSlot vertexBuffers[kVertexBufferSlots];
    std::uint32_t vertexBufferEnd = 0;
    Internal<Buffer> indexBuffer;
    VkIndexType indexType = VK_INDEX_TYPE_UINT16;
    UINT indexOffset = 0;
    GpuLocation indexLocation;
    StageSlots stages[kStageCount];
    Internal<RenderTargetView> renderTargets[kRenderTargetSlots];
    std::uint32_t renderTargetCount = 0;
    Internal<DepthStencilView> depthStencil;
    D3D11_VIEWPORT viewport{};
    bool hasViewport = false;
};

class ContextBase : public Child<ID3D11DeviceContext> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return QueryFor<ID3D11DeviceContext, ID3D11DeviceChild>(this, riid, ppvObject);
    }

    void STDMETHODCALLTYPE VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D11Buffer* const* ppConstantBuffers) override;
    void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* pPixelShader,
                                       ID3D11ClassInstance* const* ppClassInstances,
                                       UINT NumClassInstances) override;
    void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* pVertexShader,
                                       ID3D11ClassInstance* const* ppClassInstances,
                                       UINT NumClassInstances) override;
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType,
                                  UINT MapFlags, D3D11_MAPPED_SUBRESOURCE* pMappedResource) override;
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* pResource, UINT Subresource) override;
    void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* pInputLayout) override;
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                              ID3D11Buffer* const* ppVertexBuffers, const UINT* pStrides,
                                              const UINT* pOffsets) override;
    void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format,
                                            UINT Offset) override;
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) override;
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumViews,
                                              ID3D11RenderTargetView* const* ppRenderTargetViews,
                                              ID3D11DepthStencilView* pDepthStencilView) override;
    void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) override;
    void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                             const D3D11_BOX* pDstBox, const void* pSrcData, UINT SrcRowPitch,
                                             UINT SrcDepthPitch) override;

    // Direct3D's ClearState: every slot empty, default topology, no viewport.
    void ClearState();

protected:
    ContextBase(Device* owner, bool deferredContext);
    // The immediate context shares the device's reference count and holds no device reference.
    ContextBase(Device* owner, DormantTag);
    ~ContextBase() override;

    // What changed since the last draw.
    enum Dirty : std::uint32_t {
        kDirtyPipeline = 1u << 0,
        kDirtyVertexBuffers = 1u << 1,
        kDirtyIndexBuffer = 1u << 2,
        kDirtyViewport = 1u << 3,
        kDirtyConstants = 1u << 4, // << stage
        kDirtyTargets = 1u << 6,   // the render targets; each context type handles it itself
        kDirtyAll = 0x7fu,
    };

    // Where a buffer's contents are for a draw recorded now.
    virtual GpuLocation Locate(Buffer* buffer) = 0;
    // The arena whose ring receives this context's updates now (null: nothing can be recorded).
    virtual Arena* UploadArena() = 0;
    // The buffer's contents are now at `location` for this context's later commands.
    virtual void OnRenamed(Buffer* buffer, GpuLocation location) = 0;

    // Writes the dirty state into `commands` (a render pass with the bound targets is open). False when
    // the draw cannot be made (logged once).
    bool FlushState(VkCommandBuffer commands, Arena& arena);
    // Re-locates every bound buffer (the contexts' view of where contents live changed wholesale).
    void RelocateAll();
    // The command buffer changed: everything must be written again.
    void ForgetRecordedState();

    // The extent of the bound targets (0 x 0 when none).
    VkExtent2D TargetExtent() const;

    Device& Dev() const { return *device; }

    BoundState state;
    std::uint32_t dirty = kDirtyAll;
    const DeviceFunctions& fn;

private:
    void Renamed(Buffer* buffer, GpuLocation location);
    bool Upload(Buffer* buffer, Slice* slice);
    bool UploadPadded(Arena* arena, Buffer* buffer, Slice* slice);
    bool FlushPipeline(VkCommandBuffer commands);
    void FlushVertexBuffers(VkCommandBuffer commands, Arena& arena);
    bool FlushIndexBuffer(VkCommandBuffer commands, Arena& arena);
    void FlushViewport(VkCommandBuffer commands);
    void FlushConstants(VkCommandBuffer commands, Arena& arena, std::uint32_t stage);
    void NoteRead(Arena& arena, Buffer* buffer, GpuLocation location);
    void SetConstantBuffer(std::uint32_t stage, std::uint32_t slot, Buffer* buffer);
    void UpdatePadding();
    void PadUploaded(Buffer* buffer, GpuLocation location);
    std::uint32_t ZeroTail(const Buffer* buffer) const;
    VkPipelineLayout OwnLayout(VkPipelineLayout shared);

    const bool deferred;
    bool padUploads = false; // a bound constant buffer is smaller than its shader declares
    PipelineFrontCache frontCache;
    ResolvedPipeline boundPipeline;
    // What descriptor sets are bound through: on a deferred context a layout of its own, compatible with
    // the pipeline's, so that recording threads never share the reference count drivers may keep on it.
    VkPipelineLayout bindLayout = VK_NULL_HANDLE;
    std::vector<std::pair<VkPipelineLayout, VkPipelineLayout>> ownLayouts; // shared -> own
    const SetLayout* stageLayouts[kStageCount] = {};
    // The descriptor set last bound per stage and the buffers it reads.
    VkDescriptorSet stageSets[kStageCount] = {};
    VkBuffer stageSetBuffers[kStageCount][kConstantBufferSlots] = {};
};

} // namespace rova::d3d11::vulkan
