// Instance, device and memory of the raw Vulkan reference; which physical device it takes is
// PhysicalDevice.cpp's.
#include "reference/ReferenceDevice.h"

#include <cstdio>
#include <cstring>
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif
#include <mutex>
#include <set>
#include <vector>

namespace rova::bench {

const char* VkResultName(VkResult result) {
    switch (result) {
    case VK_SUCCESS:
        return "VK_SUCCESS";
    case VK_NOT_READY:
        return "VK_NOT_READY";
    case VK_TIMEOUT:
        return "VK_TIMEOUT";
    case VK_INCOMPLETE:
        return "VK_INCOMPLETE";
    case VK_ERROR_OUT_OF_HOST_MEMORY:
        return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
        return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED:
        return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST:
        return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED:
        return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT:
        return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
        return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT:
        return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER:
        return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS:
        return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
        return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    default:
        return "VkResult (other)";
    }
}

namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

bool HasInstanceLayer(const GlobalCommands& vk, const char* name) {
    std::uint32_t count = 0;
    vk.EnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vk.EnumerateInstanceLayerProperties(&count, layers.data());
    for (const VkLayerProperties& layer : layers) {
        if (std::strcmp(layer.layerName, name) == 0)
            return true;
    }
    return false;
}

// LeakSanitizer reports at exit, when the loader has already unloaded the drivers and layers: keep their
// code mapped, so that what they leak is named by module (and can be suppressed as theirs) instead of
// showing as an unknown module. Only in address-sanitized builds.
void PinVulkanModules() {
#if defined(__SANITIZE_ADDRESS__)
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const char* name = info->dlpi_name;
            if (name != nullptr && (std::strstr(name, "libvulkan_") || std::strstr(name, "libVkLayer_")))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
#endif
}

} // namespace

ReferenceDevice::~ReferenceDevice() {
    if (!owned)
        return; // the lender waits for its device and destroys it
    if (device != VK_NULL_HANDLE) {
        vk.DeviceWaitIdle(device);
        vk.DestroyDevice(device, nullptr);
    }
    if (messenger != VK_NULL_HANDLE && instanceVk.DestroyDebugUtilsMessengerEXT != nullptr)
        instanceVk.DestroyDebugUtilsMessengerEXT(instance, messenger, nullptr);
    if (instance != VK_NULL_HANDLE)
        instanceVk.DestroyInstance(instance, nullptr);
}

bool ReferenceDevice::Check(VkResult result, const char* what) const {
    if (result >= 0)
        return true;
    static std::mutex mutex;
    static std::set<std::string> logged;
    std::lock_guard<std::mutex> lock(mutex);
    if (logged.insert(what).second)
        std::fprintf(stderr, "rova-bench: reference: %s failed: %s\n", what, VkResultName(result));
    return false;
}

// Only the validation layer's findings count. The loader's and the drivers' general messages (layers the
// environment added, a stale manifest) are the same for the layer's own instance, which prints them.
VKAPI_ATTR VkBool32 VKAPI_CALL ReferenceDevice::OnValidationMessage(
    VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
    const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT ||
        !(types &
          (VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT)))
        return VK_FALSE;
    auto* self = static_cast<ReferenceDevice*>(user);
    if (self->validationMessages.fetch_add(1) < 10)
        std::fprintf(stderr, "rova-bench: reference: validation: %s\n", data->pMessage);
    return VK_FALSE;
}

bool ReferenceDevice::Create(bool validation, const DeviceDescription& rova, std::string* error) {
    return CreateInstance(validation, error) && PickPhysicalDevice(rova, error) && CreateLogicalDevice(error);
}

// Without a loader, a Vulkan 1.1 one, or a driver for it, this machine has no Vulkan for the references.
bool ReferenceDevice::CreateInstance(bool validation, std::string* error) {
    global = LoadVulkan(error);
    unavailable = global == nullptr;
    if (unavailable)
        return false;
    std::uint32_t loaderVersion = VK_API_VERSION_1_0;
    global->EnumerateInstanceVersion(&loaderVersion);
    if (loaderVersion < VK_API_VERSION_1_1) {
        *error = "the Vulkan loader offers no Vulkan 1.1";
        unavailable = true;
        return false;
    }
    auto app = MakeInfo<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = "rova-bench reference";
    app.apiVersion = loaderVersion >= VK_API_VERSION_1_3 ? VK_API_VERSION_1_3 : loaderVersion;

    std::vector<const char*> layers, extensions;
    VkValidationFeatureEnableEXT syncValidation = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
    auto features = MakeInfo<VkValidationFeaturesEXT>(VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT);
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = &syncValidation;
    auto messengerInfo =
        MakeInfo<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
    messengerInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messengerInfo.pfnUserCallback = &ReferenceDevice::OnValidationMessage;
    messengerInfo.pUserData = this;
    bool useValidation = validation && HasInstanceLayer(*global, kValidationLayer);
    if (validation && !useValidation)
        std::fprintf(stderr, "rova-bench: reference: %s is not installed; running without it\n",
                     kValidationLayer);
    if (useValidation) {
        layers.push_back(kValidationLayer);
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        features.pNext = &messengerInfo;
    }
    auto info = MakeInfo<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    info.pNext = useValidation ? &features : nullptr;
    info.pApplicationInfo = &app;
    info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    VkResult result = global->CreateInstance(&info, nullptr, &instance);
    if (result != VK_SUCCESS) {
        unavailable = result == VK_ERROR_INCOMPATIBLE_DRIVER || result == VK_ERROR_INITIALIZATION_FAILED;
        *error =
            std::string(unavailable ? "no Vulkan driver (vkCreateInstance: " : "vkCreateInstance failed (") +
            VkResultName(result) + ")";
        instance = VK_NULL_HANDLE;
        return false;
    }
    if (!LoadInstanceCommands(*global, instance, &instanceVk, error))
        return false;
    if (useValidation && instanceVk.CreateDebugUtilsMessengerEXT != nullptr)
        instanceVk.CreateDebugUtilsMessengerEXT(instance, &messengerInfo, nullptr, &messenger);
    return true;
}

bool ReferenceDevice::CreateLogicalDevice(std::string* error) {
    float priority = 1.0f;
    auto queueInfo = MakeInfo<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queueInfo.queueFamilyIndex = queueFamily;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    // No extension: the modules come without the HLSL information (ReferencePipeline.cpp), as the layer's.
    auto info = MakeInfo<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queueInfo;
    VkResult result = instanceVk.CreateDevice(physicalDevice, &info, nullptr, &device);
    if (result != VK_SUCCESS) {
        *error = std::string("vkCreateDevice failed: ") + VkResultName(result);
        device = VK_NULL_HANDLE;
        return false;
    }
    if (!LoadDeviceCommands(instanceVk, device, &vk, error))
        return false;
    vk.GetDeviceQueue(device, queueFamily, 0, &queue);
    PinVulkanModules();
    return true;
}

int ReferenceDevice::FindMemoryType(std::uint32_t typeBits, VkMemoryPropertyFlags wanted) const {
    for (std::uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
        if ((typeBits & (1u << i)) != 0 && (memoryProperties.memoryTypes[i].propertyFlags & wanted) == wanted)
            return static_cast<int>(i);
    }
    return -1;
}

bool ReferenceDevice::CreateBuffer(VkDeviceSize size, VkBufferUsageFlags usage, DeviceBuffer* out) {
    auto info = MakeInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!Check(vk.CreateBuffer(device, &info, nullptr, &out->buffer), "vkCreateBuffer"))
        return false;
    VkMemoryRequirements requirements;
    vk.GetBufferMemoryRequirements(device, out->buffer, &requirements);
    const VkMemoryPropertyFlags host =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    int type = FindMemoryType(requirements.memoryTypeBits, host | VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0)
        type = FindMemoryType(requirements.memoryTypeBits, host);
    auto allocate = MakeInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = static_cast<std::uint32_t>(type);
    if (type < 0 || !Check(vk.AllocateMemory(device, &allocate, nullptr, &out->memory), "vkAllocateMemory") ||
        !Check(vk.BindBufferMemory(device, out->buffer, out->memory, 0), "vkBindBufferMemory") ||
        !Check(vk.MapMemory(device, out->memory, 0, VK_WHOLE_SIZE, 0, &out->mapped), "vkMapMemory")) {
        DestroyBuffer(out);
        return false;
    }
    out->size = size;
    return true;
}

void ReferenceDevice::DestroyBuffer(DeviceBuffer* buffer) {
    if (buffer->buffer != VK_NULL_HANDLE)
        vk.DestroyBuffer(device, buffer->buffer, nullptr);
    if (buffer->memory != VK_NULL_HANDLE)
        vk.FreeMemory(device, buffer->memory, nullptr);
    *buffer = DeviceBuffer{};
}

bool ReferenceDevice::CreateImage(VkFormat format, unsigned width, unsigned height, VkImageUsageFlags usage,
                                  VkImageAspectFlags aspect, DeviceImage* out) {
    auto info = MakeInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!Check(vk.CreateImage(device, &info, nullptr, &out->image), "vkCreateImage"))
        return false;
    VkMemoryRequirements requirements;
    vk.GetImageMemoryRequirements(device, out->image, &requirements);
    int type = FindMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0)
        type = FindMemoryType(requirements.memoryTypeBits, 0);
    auto allocate = MakeInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = static_cast<std::uint32_t>(type);
    auto viewInfo = MakeInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = format;
    viewInfo.subresourceRange = {aspect, 0, 1, 0, 1};
    if (type < 0 || !Check(vk.AllocateMemory(device, &allocate, nullptr, &out->memory), "vkAllocateMemory") ||
        !Check(vk.BindImageMemory(device, out->image, out->memory, 0), "vkBindImageMemory")) {
        DestroyImage(out);
        return false;
    }
    viewInfo.image = out->image;
    if (!Check(vk.CreateImageView(device, &viewInfo, nullptr, &out->view), "vkCreateImageView")) {
        DestroyImage(out);
        return false;
    }
    return true;
}

void ReferenceDevice::DestroyImage(DeviceImage* image) {
    if (image->view != VK_NULL_HANDLE)
        vk.DestroyImageView(device, image->view, nullptr);
    if (image->image != VK_NULL_HANDLE)
        vk.DestroyImage(device, image->image, nullptr);
    if (image->memory != VK_NULL_HANDLE)
        vk.FreeMemory(device, image->memory, nullptr);
    *image = DeviceImage{};
}

bool ReferenceDevice::SupportsAttachment(VkFormat format, VkFormatFeatureFlags feature) const {
    VkFormatProperties formatProperties;
    instanceVk.GetPhysicalDeviceFormatProperties(physicalDevice, format, &formatProperties);
    return (formatProperties.optimalTilingFeatures & feature) == feature;
}

} // namespace rova::bench
