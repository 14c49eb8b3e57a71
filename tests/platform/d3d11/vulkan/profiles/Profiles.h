// The profiles' tables: what each one narrows, reports or injects (DeviceProfile.h tells how to enable one).
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

namespace rova::profiles {

struct Profile {
    const char* name;
    std::uint32_t apiVersion = 0; // reported as min(this, the device's); 0: the device's own
    bool discreteGpu = false;     // reported device type
    std::vector<const char*> hiddenExtensions;
    std::vector<VkFormat> surfaceFormats;         // offered, narrowed to these; empty: the surface's own
    VkFormat offeredFormat = VK_FORMAT_UNDEFINED; // offered although the surface lacks it...
    VkFormat realFormat = VK_FORMAT_UNDEFINED;    // ...and created as this one underneath
    std::vector<VkPresentModeKHR> presentModes;   // offered, narrowed to these; empty: the surface's own
    std::uint32_t minImageCount = 0;
    std::uint32_t suboptimalAcquireEvery = 0; // every n-th successful acquire reports VK_SUBOPTIMAL_KHR
    std::uint32_t outOfDatePresentEvery = 0;  // every n-th successful present reports OUT_OF_DATE
    // Surface faults (SurfaceFaults.cpp): acquires that give no image, and a surface that is lost.
    std::uint32_t notReadyAcquireEvery = 0; // every n-th acquire VK_NOT_READY, every n-th from n/2 VK_TIMEOUT
    std::uint64_t surfaceLostAfter = 0;     // acquires after this many report VK_ERROR_SURFACE_LOST_KHR...
    bool surfaceLostSeenByPresent = false;  // ...and first the present of the last image acquired
    bool surfaceCreationFails = false;
    std::uint64_t lostAtSubmit = 0; // this queue submission (and everything after) reports DEVICE_LOST

    // The first device listed shows as a discrete GPU without this (see LackingGpu.cpp); null: none.
    const char* lacks = nullptr;

    // Beyond narrowing (DeviceTraits.cpp): descriptor limits at Vulkan's minimums and the uniform-buffer
    // offset alignment at its maximum; VK_EXT_memory_priority offered, its priorities counted and dropped.
    bool minimumLimits = false;
    bool memoryPriority = false;
    // Every queue family reports timestampValidBits 0: a queue without timestamps (LackingGpu.cpp).
    bool noTimestamps = false;
};

// The profile named by ROVA_DEVICE_PROFILE ("default" when unset); null for an unknown name.
const Profile* ActiveProfile();

} // namespace rova::profiles
