// Logical-device creation (with memory priorities where offered), the per-draw entry points, the depth
// format and the shared descriptor-set layouts.
#include "DeviceCore.h"

#include "RenderPasses.h"
#include "VulkanCommon.h"

#include <algorithm>
#include <cstring>

namespace rova::d3d11::vulkan {

HRESULT DeviceCore::Initialize(std::shared_ptr<Instance> inst, const PhysicalDeviceChoice& choice) {
    instance = std::move(inst);
    physicalDevice = choice.physicalDevice;
    properties = choice.properties;
    queueFamily = choice.queueFamily;
    std::uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &families, nullptr);
    std::vector<VkQueueFamilyProperties> familyProperties(families);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &families, familyProperties.data());
    if (queueFamily < families)
        timestampValidBits = familyProperties[queueFamily].timestampValidBits;
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
    uniformAlignment = std::max<VkDeviceSize>(16, properties.limits.minUniformBufferOffsetAlignment);
    constantBuffersPerPipeline = choice.dynamicUniformBuffers;
    bool priorities = false;
    HRESULT hr = CreateLogicalDevice(choice, &priorities);
    if (FAILED(hr))
        return hr;
    memory.Initialize(device, memoryProperties, priorities);
    LoadFunctions(choice.dynamicRendering, choice.dynamicRenderingCore);
    if (choice.dynamicRendering && (!fn.beginRendering || !fn.endRendering)) {
        LogOnce("the device has no dynamic rendering entry points");
        return DXGI_ERROR_UNSUPPORTED;
    }
    if (!choice.dynamicRendering)
        renderPasses = std::make_unique<RenderPasses>(device);
    ChooseDepthFormats();
    return S_OK;
}

namespace {

// Memory priorities where the device offers them (VK_EXT_memory_priority with its feature).
bool OffersMemoryPriority(VkPhysicalDevice physicalDevice, bool extension) {
    if (!extension)
        return false;
    VkPhysicalDeviceMemoryPriorityFeaturesEXT priority{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PRIORITY_FEATURES_EXT};
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.pNext = &priority;
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);
    return priority.memoryPriority == VK_TRUE;
}

} // namespace

HRESULT DeviceCore::CreateLogicalDevice(const PhysicalDeviceChoice& choice, bool* priorities) {
    std::uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> available(count);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, available.data());
    auto has = [&](const char* name) {
        return std::any_of(available.begin(), available.end(), [&](const VkExtensionProperties& e) {
            return std::strcmp(e.extensionName, name) == 0;
        });
    };
    std::vector<const char*> extensions;
    if (has(VK_KHR_SWAPCHAIN_EXTENSION_NAME))
        extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceDynamicRenderingFeaturesKHR dynamicRendering{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES_KHR};
    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    if (choice.dynamicRenderingCore) {
        features13.dynamicRendering = VK_TRUE;
        info.pNext = &features13;
    } else if (choice.dynamicRendering) {
        extensions.push_back(VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME);
        if (has("VK_KHR_depth_stencil_resolve"))
            extensions.push_back("VK_KHR_depth_stencil_resolve");
        if (has("VK_KHR_create_renderpass2"))
            extensions.push_back("VK_KHR_create_renderpass2");
        dynamicRendering.dynamicRendering = VK_TRUE;
        info.pNext = &dynamicRendering;
    }
    VkPhysicalDeviceMemoryPriorityFeaturesEXT memoryPriority{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PRIORITY_FEATURES_EXT};
    *priorities = OffersMemoryPriority(physicalDevice, has(VK_EXT_MEMORY_PRIORITY_EXTENSION_NAME));
    if (*priorities) {
        extensions.push_back(VK_EXT_MEMORY_PRIORITY_EXTENSION_NAME);
        memoryPriority.memoryPriority = VK_TRUE;
        memoryPriority.pNext = const_cast<void*>(info.pNext);
        info.pNext = &memoryPriority;
    }
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queueInfo.queueFamilyIndex = queueFamily;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queueInfo;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    const HRESULT hr = CheckVk(vkCreateDevice(physicalDevice, &info, nullptr, &device), "vkCreateDevice");
    if (SUCCEEDED(hr))
        vkGetDeviceQueue(device, queueFamily, 0, &queue);
    return hr;
}

void DeviceCore::LoadFunctions(bool withRendering, bool core13) {
    auto load = [&](const char* name) { return vkGetDeviceProcAddr(device, name); };
    if (withRendering) {
        fn.beginRendering = reinterpret_cast<PFN_vkCmdBeginRenderingKHR>(
            load(core13 ? "vkCmdBeginRendering" : "vkCmdBeginRenderingKHR"));
        fn.endRendering = reinterpret_cast<PFN_vkCmdEndRenderingKHR>(
            load(core13 ? "vkCmdEndRendering" : "vkCmdEndRenderingKHR"));
    }
    fn.drawIndexed = reinterpret_cast<PFN_vkCmdDrawIndexed>(load("vkCmdDrawIndexed"));
    fn.bindDescriptorSets = reinterpret_cast<PFN_vkCmdBindDescriptorSets>(load("vkCmdBindDescriptorSets"));
    fn.bindPipeline = reinterpret_cast<PFN_vkCmdBindPipeline>(load("vkCmdBindPipeline"));
    fn.bindVertexBuffers = reinterpret_cast<PFN_vkCmdBindVertexBuffers>(load("vkCmdBindVertexBuffers"));
    fn.bindIndexBuffer = reinterpret_cast<PFN_vkCmdBindIndexBuffer>(load("vkCmdBindIndexBuffer"));
    fn.setViewport = reinterpret_cast<PFN_vkCmdSetViewport>(load("vkCmdSetViewport"));
    fn.setScissor = reinterpret_cast<PFN_vkCmdSetScissor>(load("vkCmdSetScissor"));
    fn.executeCommands = reinterpret_cast<PFN_vkCmdExecuteCommands>(load("vkCmdExecuteCommands"));
}

void DeviceCore::ChooseDepthFormats() {
    const VkFormat candidates[] = {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT,
                                   VK_FORMAT_D32_SFLOAT};
    depthFormats.d24s8 = VK_FORMAT_D32_SFLOAT;
    for (VkFormat format : candidates) {
        VkFormatProperties props;
        vkGetPhysicalDeviceFormatProperties(physicalDevice, format, &props);
        if (props.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
            depthFormats.d24s8 = format;
            return;
        }
    }
}

// The COM device has released everything made on the device by now.
DeviceCore::~DeviceCore() {
    memory.Release();
    renderPasses.reset();
    for (std::unique_ptr<SetLayout>& layout : setLayouts)
        vkDestroyDescriptorSetLayout(device, layout->handle, nullptr);
    if (device)
        vkDestroyDevice(device, nullptr);
}

const SetLayout* DeviceCore::FindSetLayout(const std::uint32_t* bindings, const std::uint32_t* ranges,
                                           std::uint32_t count, VkShaderStageFlags stage) {
    std::lock_guard<std::mutex> lock(setLayoutMutex);
    for (const std::unique_ptr<SetLayout>& layout : setLayouts)
        if (layout->count == count && std::equal(bindings, bindings + count, layout->bindings) &&
            std::equal(ranges, ranges + count, layout->ranges) && layout->stage == stage)
            return layout.get();
    auto layout = std::make_unique<SetLayout>();
    layout->count = count;
    layout->stage = stage;
    VkDescriptorSetLayoutBinding entries[kConstantBufferSlots];
    for (std::uint32_t i = 0; i < count; ++i) {
        layout->bindings[i] = bindings[i];
        layout->ranges[i] = ranges[i];
        entries[i] = {bindings[i], VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, stage, nullptr};
    }
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = count;
    info.pBindings = entries;
    if (FAILED(CheckVk(vkCreateDescriptorSetLayout(device, &info, nullptr, &layout->handle),
                       "vkCreateDescriptorSetLayout")))
        return nullptr;
    setLayouts.push_back(std::move(layout));
    return setLayouts.back().get();
}

} // namespace rova::d3d11::vulkan
