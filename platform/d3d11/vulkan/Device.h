// ID3D11Device on Vulkan, with its IDXGIDevice facet: creation of resources, views, shaders, input
// layouts and deferred contexts, and the machinery they share: the queue, the function table of the
// per-draw commands, the pool of recording arenas with their retirement by frame serial, and the
// pipeline cache. Creation flags other than 0 are accepted and ignored (the device is always free-threaded).
#pragma once

#include "CommandMemory.h"
#include "Instance.h"
#include "Memory.h"
#include "VulkanCommon.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace rova::d3d11::vulkan {

class Adapter;
class Arena;
class ImmediateContext;
class PipelineCache;
class RenderPasses;
struct SetLayout;

// Device-level entry points of the commands recorded per draw, and the dynamic-rendering pair (core in
// 1.3, VK_KHR_dynamic_rendering before; null on a device that has neither and renders in render passes):
// called directly, past the loader's trampolines.
struct DeviceFunctions {
    PFN_vkCmdBeginRenderingKHR beginRendering;
    PFN_vkCmdEndRenderingKHR endRendering;
    PFN_vkCmdDrawIndexed drawIndexed;
    PFN_vkCmdBindDescriptorSets bindDescriptorSets;
    PFN_vkCmdBindPipeline bindPipeline;
    PFN_vkCmdBindVertexBuffers bindVertexBuffers;
    PFN_vkCmdBindIndexBuffer bindIndexBuffer;
    PFN_vkCmdSetViewport setViewport;
    PFN_vkCmdSetScissor setScissor;
    PFN_vkCmdExecuteCommands executeCommands;
};

// Formats the device renders depth in, for D24_UNORM_S8_UINT (D32 with stencil, or D32, where the driver
// lacks it).
struct DepthFormats {
    VkFormat d24s8;
};

class Device final : public ID3D11Device {
public:
    static HRESULT Create(std::shared_ptr<Instance> instance, const PhysicalDeviceChoice& choice,
                          D3D_FEATURE_LEVEL level, Device** out);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override;

    // ID3D11Device
    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* pDesc,
                                           const D3D11_SUBRESOURCE_DATA* pInitialData,
                                           ID3D11Buffer** ppBuffer) override;
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc,
                                              const D3D11_SUBRESOURCE_DATA* pInitialData,
                                              ID3D11Texture2D** ppTexture2D) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* pResource,
                                                     const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                                     ID3D11RenderTargetView** ppRTView) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* pResource,
                                                     const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                                     ID3D11DepthStencilView** ppDepthStencilView) override;
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs,
                                                UINT NumElements,
                                                const void* pShaderBytecodeWithInputSignature,
                                                SIZE_T BytecodeLength,
                                                ID3D11InputLayout** ppInputLayout) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                 ID3D11ClassLinkage* pClassLinkage,
                                                 ID3D11VertexShader** ppVertexShader) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                ID3D11ClassLinkage* pClassLinkage,
                                                ID3D11PixelShader** ppPixelShader) override;
    HRESULT STDMETHODCALLTYPE CreateDeferredContext(UINT ContextFlags,
                                                    ID3D11DeviceContext** ppDeferredContext) override;
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override;

    // Layer side.
    VkDevice Handle() const { return device; }
    VkPhysicalDevice PhysicalDevice() const { return physicalDevice; }
    VkQueue Queue() const { return queue; }
    std::uint32_t QueueFamily() const { return queueFamily; }
    const std::shared_ptr<Instance>& GetInstance() const { return instance; }
    const DeviceFunctions& Fn() const { return fn; }
    const VkPhysicalDeviceProperties& Properties() const { return properties; }
    const DepthFormats& Depth() const { return depthFormats; }
    VkDeviceSize UniformAlignment() const { return uniformAlignment; }
    std::uint32_t FindMemoryType(std::uint32_t typeBits, VkMemoryPropertyFlags required,
                                 VkMemoryPropertyFlags preferred) const;
    ImmediateContext* Immediate() const { return immediate; }
    PipelineCache& Pipelines() const { return *pipelines; }
    // Render passes, on a device without dynamic rendering; null on one with it.
    RenderPasses* Passes() const { return renderPasses.get(); }
    Adapter* GetAdapterObject() const { return adapter; }
    // A zeroed buffer bound where a shader reads a constant buffer that no slot holds.
    VkBuffer NullBuffer() const { return nullBuffer; }

    // Set layouts are shared by every shader with the same constant-buffer bindings.
    const SetLayout* FindSetLayout(const std::uint32_t* bindings, const std::uint32_t* ranges,
                                   std::uint32_t count, VkShaderStageFlags stage);

    // Recording arenas: taken for a frame or a deferred recording, retired when their last user is done.
    Arena* AcquireArena();
    // The arena goes back to the pool once the frame with serial `lastUse` has completed (0: never used).
    void RetireArena(Arena* arena, std::uint64_t lastUse);
    // Called by the immediate context once the frames up to `serial` are known complete.
    void OnFramesCompleted(std::uint64_t serial);
    std::uint64_t CompletedSerial() const { return completed.load(std::memory_order_acquire); }

    // After a loss nothing more is submitted, Present returns DXGI_ERROR_DEVICE_REMOVED and
    // GetDeviceRemovedReason answers; `what` (the call that reported it) is for the reader of the code.
    void MarkLost(const char* what);
    bool Lost() const { return lost.load(std::memory_order_relaxed); }

    // Live arenas (pool, in use and retiring), for leak checks.
    std::size_t ArenaCount();
    std::size_t FreeArenaCount();
    // Upload chunks and the blocks the driver records commands in are shared by all arenas: an arena takes
    // them as it records and gives them all back when reset, so the device keeps what the frames in
    // flight use at once, whichever arenas recorded them. TakeUploadChunk is false when out of memory.
    bool TakeUploadChunk(VkDeviceSize minimumSize, BufferMemory* chunk);
    void GiveUploadChunks(std::vector<BufferMemory>& chunks); // empties `chunks`
    HostBlockPool& CommandBlocks() { return commandBlocks; }
    // Bytes of upload chunks and command blocks made, and how many arenas fell back to the heap.
    void MemoryUse(std::size_t* uploadBytes, std::size_t* commandBytes, std::size_t* heapPools);

private:
    class DxgiFacet;
    Device() = default;
    ~Device();
    HRESULT Initialize(std::shared_ptr<Instance> instance, const PhysicalDeviceChoice& choice,
                       D3D_FEATURE_LEVEL level);
    HRESULT CreateLogicalDevice(const PhysicalDeviceChoice& choice);
    void LoadFunctions(bool core13);
    void ChooseDepthFormats();
    void ReleaseRetired(std::vector<Arena*>& ready);

    std::atomic<ULONG> refs{1};
    std::shared_ptr<Instance> instance;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queueFamily = 0;
    DeviceFunctions fn{};
    DepthFormats depthFormats{};
    VkDeviceSize uniformAlignment = 256;
    D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_11_0;
    Adapter* adapter = nullptr;
    std::unique_ptr<DxgiFacet> dxgi;
    ImmediateContext* immediate = nullptr;
    std::unique_ptr<PipelineCache> pipelines;
    std::unique_ptr<RenderPasses> renderPasses;
    VkBuffer nullBuffer = VK_NULL_HANDLE;
    VkDeviceMemory nullMemory = VK_NULL_HANDLE;

    std::mutex setLayoutMutex;
    std::vector<std::unique_ptr<SetLayout>> setLayouts;

    std::mutex chunkMutex;
    std::vector<BufferMemory> freeChunks;
    std::size_t chunkBytes = 0;
    HostBlockPool commandBlocks; // outlives the arenas

    std::mutex arenaMutex;
    std::vector<Arena*> freeArenas;
    std::vector<std::pair<std::uint64_t, Arena*>> retiring;
    std::vector<std::unique_ptr<Arena>> allArenas;
    std::atomic<std::uint64_t> completed{0};
    std::atomic<bool> lost{false};
};

// Child<> needs the device's reference count.
template <typename Interface> Child<Interface>::Child(Device* owner) : device(owner) {
    owner->AddRef();
}

template <typename Interface> ULONG Child<Interface>::Release() {
    const ULONG left = comRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    Device* owner = device;
    ReleaseInternalRef(); // may delete this
    if (left == 0)
        owner->Release();
    return left;
}

template <typename Interface> void Child<Interface>::Revive() {
    ResetReferences();
    comRefs.store(1, std::memory_order_relaxed);
    device->AddRef();
}

// The layer object behind an interface the program passes in (objects of one device only).
template <typename T, typename I> T* Unwrap(I* object) {
    return static_cast<T*>(object);
}

} // namespace rova::d3d11::vulkan
