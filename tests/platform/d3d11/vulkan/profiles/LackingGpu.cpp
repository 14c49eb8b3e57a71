// The gpu-no-feature profile: the first physical device the layers below list shows as a discrete GPU
// that lacks one thing the Direct3D 11 layer needs, named by ROVA_DEVICE_PROFILE_LACKS; the other devices
// stay as they are. Run with two driver manifests, so that the layer must refuse that "GPU", say why, and
// draw on the other device. A device created on it anyway is a violation. The queue families are the
// gpu-no-timestamps profile's too: there every family reports timestampValidBits 0.
#include "Dispatch.h"

#include <cstdio>
#include <set>

namespace rova::profiles {
namespace {

std::set<VkPhysicalDevice>& Targets() { // one per instance
    static std::set<VkPhysicalDevice> targets;
    return targets;
}

bool Targeted(const void* physicalDevice) {
    if (!Active().lacks)
        return false;
    std::lock_guard<std::mutex> lock(LayerMutex());
    return Targets().count(static_cast<VkPhysicalDevice>(const_cast<void*>(physicalDevice))) != 0;
}

// The next layer's entry points, taken while the instance is created: the loader answers later look-ups
// through it from the top of the chain.
PFN_vkGetPhysicalDeviceQueueFamilyProperties nextFamilies = nullptr;
PFN_vkGetPhysicalDeviceQueueFamilyProperties2 nextFamilies2 = nullptr;

bool Lacks(const char* what) {
    return std::strcmp(Active().lacks, what) == 0;
}

void WithoutGraphics(VkQueueFamilyProperties& family) {
    family.queueFlags &= ~static_cast<VkQueueFlags>(VK_QUEUE_GRAPHICS_BIT);
}

void Profiled(const void* physicalDevice, VkQueueFamilyProperties& family) {
    if (Targeted(physicalDevice) && Lacks("graphics-queue"))
        WithoutGraphics(family);
    if (Active().noTimestamps)
        family.timestampValidBits = 0;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice physicalDevice,
                                                                  std::uint32_t* count,
                                                                  VkQueueFamilyProperties* families) {
    nextFamilies(physicalDevice, count, families);
    for (std::uint32_t i = 0; families && i < *count; ++i)
        Profiled(physicalDevice, families[i]);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties2(VkPhysicalDevice physicalDevice,
                                                                   std::uint32_t* count,
                                                                   VkQueueFamilyProperties2* families) {
    nextFamilies2(physicalDevice, count, families);
    for (std::uint32_t i = 0; families && i < *count; ++i)
        Profiled(physicalDevice, families[i].queueFamilyProperties);
}

} // namespace

bool KnownLack(const char* lacks) {
    for (const char* known : {"vulkan-1.1", "graphics-queue", "constant-buffers", "constant-buffer-size"})
        if (std::strcmp(lacks, known) == 0)
            return true;
    std::fprintf(stderr, "rova device profile: unknown ROVA_DEVICE_PROFILE_LACKS=%s\n", lacks);
    return false;
}

void NoteLackingDevice(VkInstance instance, PFN_vkGetInstanceProcAddr next) {
    nextFamilies = reinterpret_cast<PFN_vkGetPhysicalDeviceQueueFamilyProperties>(
        next(instance, "vkGetPhysicalDeviceQueueFamilyProperties"));
    nextFamilies2 = reinterpret_cast<PFN_vkGetPhysicalDeviceQueueFamilyProperties2>(
        next(instance, "vkGetPhysicalDeviceQueueFamilyProperties2"));
    if (!Active().lacks)
        return;
    auto enumerate =
        reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(next(instance, "vkEnumeratePhysicalDevices"));
    std::uint32_t count = 1;
    VkPhysicalDevice first = VK_NULL_HANDLE;
    if (enumerate(instance, &count, &first) >= 0 && count == 1) { // VK_INCOMPLETE where there are more
        std::lock_guard<std::mutex> lock(LayerMutex());
        Targets().insert(first);
    }
}

void ReportLacking(const void* physicalDevice, VkPhysicalDeviceProperties& properties) {
    if (!Targeted(physicalDevice))
        return;
    properties.deviceType = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    if (Lacks("vulkan-1.1"))
        properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 0, VK_API_VERSION_PATCH(properties.apiVersion));
    if (Lacks("constant-buffers"))
        properties.limits.maxPerStageDescriptorUniformBuffers = 12; // Vulkan's minimum
    if (Lacks("constant-buffer-size"))
        properties.limits.maxUniformBufferRange = 16384; // Vulkan's minimum
}

bool OnLackingDevice(const void* physicalDevice) {
    return Targeted(physicalDevice);
}

PFN_vkVoidFunction LackingIntercept(const char* name) {
    static const Intercept table[] = {
        ROVA_INTERCEPT(GetPhysicalDeviceQueueFamilyProperties),
        ROVA_INTERCEPT(GetPhysicalDeviceQueueFamilyProperties2),
        {"vkGetPhysicalDeviceQueueFamilyProperties2KHR",
         reinterpret_cast<PFN_vkVoidFunction>(GetPhysicalDeviceQueueFamilyProperties2)},
    };
    return Lookup(table, name);
}

} // namespace rova::profiles
