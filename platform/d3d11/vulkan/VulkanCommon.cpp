// VkResult names, their HRESULTs, and the once-only error log of the Vulkan layer.
#include "VulkanCommon.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace rova::d3d11::vulkan {

std::atomic<std::int64_t> liveObjects{0};

const char* VkResultName(VkResult result) {
    switch (result) {
#define ROVA_NAME(r)                                                                                         \
    case r:                                                                                                  \
        return #r;
        ROVA_NAME(VK_SUCCESS)
        ROVA_NAME(VK_NOT_READY)
        ROVA_NAME(VK_TIMEOUT)
        ROVA_NAME(VK_EVENT_SET)
        ROVA_NAME(VK_EVENT_RESET)
        ROVA_NAME(VK_INCOMPLETE)
        ROVA_NAME(VK_SUBOPTIMAL_KHR)
        ROVA_NAME(VK_ERROR_OUT_OF_HOST_MEMORY)
        ROVA_NAME(VK_ERROR_OUT_OF_DEVICE_MEMORY)
        ROVA_NAME(VK_ERROR_INITIALIZATION_FAILED)
        ROVA_NAME(VK_ERROR_DEVICE_LOST)
        ROVA_NAME(VK_ERROR_MEMORY_MAP_FAILED)
        ROVA_NAME(VK_ERROR_LAYER_NOT_PRESENT)
        ROVA_NAME(VK_ERROR_EXTENSION_NOT_PRESENT)
        ROVA_NAME(VK_ERROR_FEATURE_NOT_PRESENT)
        ROVA_NAME(VK_ERROR_INCOMPATIBLE_DRIVER)
        ROVA_NAME(VK_ERROR_TOO_MANY_OBJECTS)
        ROVA_NAME(VK_ERROR_FORMAT_NOT_SUPPORTED)
        ROVA_NAME(VK_ERROR_FRAGMENTED_POOL)
        ROVA_NAME(VK_ERROR_UNKNOWN)
        ROVA_NAME(VK_ERROR_OUT_OF_POOL_MEMORY)
        ROVA_NAME(VK_ERROR_INVALID_EXTERNAL_HANDLE)
        ROVA_NAME(VK_ERROR_FRAGMENTATION)
        ROVA_NAME(VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS)
        ROVA_NAME(VK_PIPELINE_COMPILE_REQUIRED)
        ROVA_NAME(VK_ERROR_SURFACE_LOST_KHR)
        ROVA_NAME(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
        ROVA_NAME(VK_ERROR_OUT_OF_DATE_KHR)
        ROVA_NAME(VK_ERROR_INCOMPATIBLE_DISPLAY_KHR)
        ROVA_NAME(VK_ERROR_VALIDATION_FAILED_EXT)
        ROVA_NAME(VK_ERROR_INVALID_SHADER_NV)
        ROVA_NAME(VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT)
#undef ROVA_NAME
    default:
        return "VK_RESULT_UNKNOWN";
    }
}

HRESULT HResultFromVk(VkResult result) {
    if (result >= 0)
        return S_OK;
    switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY:
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
    case VK_ERROR_OUT_OF_POOL_MEMORY:
    case VK_ERROR_FRAGMENTED_POOL:
    case VK_ERROR_FRAGMENTATION:
    case VK_ERROR_TOO_MANY_OBJECTS:
        return E_OUTOFMEMORY;
    case VK_ERROR_DEVICE_LOST:
    case VK_ERROR_SURFACE_LOST_KHR:
        return DXGI_ERROR_DEVICE_REMOVED;
    case VK_ERROR_INITIALIZATION_FAILED:
    case VK_ERROR_INCOMPATIBLE_DRIVER:
    case VK_ERROR_LAYER_NOT_PRESENT:
    case VK_ERROR_EXTENSION_NOT_PRESENT:
    case VK_ERROR_FEATURE_NOT_PRESENT:
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
    case VK_ERROR_INCOMPATIBLE_DISPLAY_KHR:
        return DXGI_ERROR_UNSUPPORTED;
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
    case VK_ERROR_OUT_OF_DATE_KHR:
    case VK_ERROR_INVALID_SHADER_NV:
        return DXGI_ERROR_INVALID_CALL;
    case VK_ERROR_MEMORY_MAP_FAILED:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

void LogOnce(const char* message) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    std::lock_guard<std::mutex> lock(mutex);
    if (logged.insert(message).second)
        std::fprintf(stderr, "rova d3d11 (vulkan): %s\n", message);
}

HRESULT CheckVk(VkResult result, const char* what) {
    if (result >= 0)
        return S_OK;
    LogOnce((std::string(what) + " failed: " + VkResultName(result)).c_str());
    return HResultFromVk(result);
}

} // namespace rova::d3d11::vulkan
