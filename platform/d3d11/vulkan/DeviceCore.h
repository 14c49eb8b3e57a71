// The Vulkan device under a Direct3D 11 device, without the COM object: the logical device, its queue and
// instance, the entry points of the commands recorded per draw, the limits and depth formats of the
// physical device, its memory in blocks (MemoryBlocks.h), the descriptor-set layouts shaders share, and the
// render passes of a device without dynamic rendering. This is what the Vulkan-side rooms (memory, arenas,
// pipelines, shaders) need of a device; they include this header, never Device.h. The COM device (Device.h)
// derives from it: it is made first and goes last, and Device adds what belongs to Direct3D (reference
// counts, the immediate context, the recording arenas and pipelines its contexts use, device loss).
// Thread-safe where it says so.
#pragma once

#include "Instance.h"
#include "Limits.h"
#include "MemoryBlocks.h"

#include <d3d11.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace rova::d3d11::vulkan {

class RenderPasses;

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

class DeviceCore {
public:
    DeviceCore(const DeviceCore&) = delete;
    DeviceCore& operator=(const DeviceCore&) = delete;

    VkDevice Handle() const { return device; }
    VkPhysicalDevice PhysicalDevice() const { return physicalDevice; }
    VkQueue Queue() const { return queue; }
    std::uint32_t QueueFamily() const { return queueFamily; }
    const std::shared_ptr<Instance>& GetInstance() const { return instance; }
    const DeviceFunctions& Fn() const { return fn; }
    const VkPhysicalDeviceProperties& Properties() const { return properties; }
    const DepthFormats& Depth() const { return depthFormats; }
    VkDeviceSize UniformAlignment() const { return uniformAlignment; }
    // The dynamic uniform buffers one pipeline layout may hold: both stages' constant buffers together.
    std::uint32_t ConstantBuffersPerPipeline() const { return constantBuffersPerPipeline; }
    // The bits of a timestamp the queue writes (0: the queue family has no timestamps).
    std::uint32_t TimestampValidBits() const { return timestampValidBits; }
    // Device memory for buffers and images (Memory.h makes them). Thread-safe.
    MemoryBlocks& Memory() { return memory; }
    // Render passes, on a device without dynamic rendering; null on one with it.
    RenderPasses* Passes() const { return renderPasses.get(); }

    // Set layouts are shared by every shader with the same constant-buffer bindings; kept for the device's
    // lifetime. Null when the driver refuses one (logged). Any thread.
    const SetLayout* FindSetLayout(const std::uint32_t* bindings, const std::uint32_t* ranges,
                                   std::uint32_t count, VkShaderStageFlags stage);

protected:
    DeviceCore() = default;
    ~DeviceCore();
    // The logical device on the chosen physical device, and what is looked up once on it.
    HRESULT Initialize(std::shared_ptr<Instance> instance, const PhysicalDeviceChoice& choice);

private:
    HRESULT CreateLogicalDevice(const PhysicalDeviceChoice& choice, bool* priorities);
    void LoadFunctions(bool withRendering, bool core13);
    void ChooseDepthFormats();

    std::shared_ptr<Instance> instance; // outlives the device
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queueFamily = 0;
    std::uint32_t timestampValidBits = 0;
    DeviceFunctions fn{};
    DepthFormats depthFormats{};
    VkDeviceSize uniformAlignment = 256;
    std::uint32_t constantBuffersPerPipeline = 0;
    std::unique_ptr<RenderPasses> renderPasses;
    MemoryBlocks memory;

    std::mutex setLayoutMutex;
    std::vector<std::unique_ptr<SetLayout>> setLayouts;
};

} // namespace rova::d3d11::vulkan
