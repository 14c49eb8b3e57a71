// The raw Vulkan references' instance and device, on the very GPU ROVA draws on. On Linux ROVA's own
// Vulkan device and queue, lent by the layer (Adopt), so that both draw through one queue and one set of the
// driver's threads; where ROVA has none (the null device) an instance and device of their own on the
// physical device whose UUID our layer reports. On Windows always their own, on the one whose LUID is the
// Direct3D adapter's (else, said in one line, the one with its vendor and device id). Every command through
// the tables of VulkanCommands.h. With ROVA_VULKAN_VALIDATION=1 the Khronos validation layer
// (synchronization checks included) watches it and counts messages. Deliberately no surface and no swap
// chain: the reference renders offscreen only.
#pragma once

#include "base/BenchTypes.h"
#include "platform/LayerHooks.h"
#include "reference/VulkanCommands.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace rova::bench {

const char* VkResultName(VkResult result);

struct PhysicalCandidate; // PhysicalDevice.cpp's

// A Vulkan info record with every field zero but its type.
template <typename T> T MakeInfo(VkStructureType type) {
    T info{};
    info.sType = type;
    return info;
}

struct DeviceBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    VkDeviceSize size = 0;
};

struct DeviceImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

class ReferenceDevice {
public:
    ReferenceDevice() = default;
    ReferenceDevice(const ReferenceDevice&) = delete;
    ReferenceDevice& operator=(const ReferenceDevice&) = delete;
    ~ReferenceDevice();

    // On ROVA's device: by rova.luid where it has one (Windows), else by rova.uuid (8-4-4-4-12 hex
    // digits). False, with the reason in *error, when there is none or it cannot be used; Unavailable()
    // then tells whether this machine simply has no Vulkan for it (no loader, driver or such device).
    bool Create(bool validation, const DeviceDescription& rova, std::string* error);
    // On `shared` itself, which outlives this object; its instance's validation (if any) reports what the
    // validation layer finds here too, so ValidationMessages() stays 0. False, with the reason in *error,
    // where the loader lists no such device with a graphics queue in that family.
    bool Adopt(const SharedDevice& shared, std::string* error);
    bool Shared() const { return !owned; }
    bool Unavailable() const { return unavailable; }
    // How the device was found where it was not by its LUID or UUID; empty otherwise.
    const std::string& Note() const { return note; }

    VkDevice Device() const { return device; }
    VkQueue Queue() const { return queue; }
    std::uint32_t QueueFamily() const { return queueFamily; }
    std::uint32_t TimestampValidBits() const { return timestampValidBits; } // 0: the queue has none
    const VkPhysicalDeviceProperties& Properties() const { return properties; }
    const DeviceCommands& Vk() const { return vk; }
    const DeviceDescription& Identity() const { return identity; }
    unsigned ValidationMessages() const { return validationMessages.load(); }

    // Host-visible, coherent and persistently mapped.
    bool CreateBuffer(VkDeviceSize size, VkBufferUsageFlags usage, DeviceBuffer* out);
    void DestroyBuffer(DeviceBuffer* buffer);
    bool CreateImage(VkFormat format, unsigned width, unsigned height, VkImageUsageFlags usage,
                     VkImageAspectFlags aspect, DeviceImage* out);
    void DestroyImage(DeviceImage* image);
    bool SupportsAttachment(VkFormat format, VkFormatFeatureFlags feature) const;

    // Logs a failed call once per call site name; true when result is a success code.
    bool Check(VkResult result, const char* what) const;

private:
    bool CreateInstance(bool validation, std::string* error);
    bool PickPhysicalDevice(const DeviceDescription& rova, std::string* error);
    void TakePhysicalDevice(const PhysicalCandidate& found);
    bool CreateLogicalDevice(std::string* error);
    int FindMemoryType(std::uint32_t typeBits, VkMemoryPropertyFlags wanted) const;
    static VKAPI_ATTR VkBool32 VKAPI_CALL OnValidationMessage(
        VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
        const VkDebugUtilsMessengerCallbackDataEXT* data, void* user);

    const GlobalCommands* global = nullptr;
    InstanceCommands instanceVk;
    DeviceCommands vk;
    bool unavailable = false;
    bool owned = true; // false: the instance and device are the lender's
    std::string note;
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queueFamily = 0;
    std::uint32_t timestampValidBits = 0;
    DeviceDescription identity;
    std::atomic<unsigned> validationMessages{0};
};

} // namespace rova::bench
