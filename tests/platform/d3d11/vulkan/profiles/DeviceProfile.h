// Device profiles: a Vulkan layer for tests that sits between the Direct3D 11 layer (with the validation
// layer above it) and the real driver, and makes the driver look like another device. Every real call
// goes on to the driver; a profile only narrows what the device really offers (API version, extensions,
// surface formats, present modes, image counts), reports another device type, or injects result codes.
// The lies below it: gpu-direct offers R8G8B8A8_UNORM surfaces and creates them as B8G8R8A8_UNORM
// (with views to match), so images copied out of its swap chains hold red and blue exchanged; and
// gpu-memory-priority offers VK_EXT_memory_priority, whose priorities it takes out before the driver (a
// hint with no effect on what is drawn).
//
// Enabling it (what the tests' CTest entries set; see CMakeLists.txt):
//   VK_LAYER_PATH=/usr/share/vulkan/explicit_layer.d:<build>/tests/platform/d3d11/vulkan/profiles/manifest
//                      (the validation layer's folder first: the loader stacks the layers that
//                      VK_INSTANCE_LAYERS enables in the order it finds their manifests, first on top)
//   VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation:VK_LAYER_ROVA_device_profile
//   ROVA_DEVICE_PROFILE=gpu-vk11 | gpu-direct | flaky-surface | surface-lost | acquire-not-ready |
//                       surface-fails | device-lost | gpu-limits | gpu-memory-priority |
//                       gpu-no-timestamps | default
//   ROVA_DEVICE_PROFILE_LOST_AFTER=N   device-lost: the N-th queue submission fails (default 300)
//   ROVA_DEVICE_PROFILE=gpu-no-feature  the first device listed shows as a discrete GPU that lacks what
//   ROVA_DEVICE_PROFILE_LACKS names: vulkan-1.1, graphics-queue, constant-buffers (the default) or
//                      constant-buffer-size; the other devices are untouched (run it with two drivers)
//   ROVA_DEVICE_PROFILE_SURFACE_LOST_AFTER=N   surface-lost: the surface is lost after N acquires (200)
//   ROVA_DEVICE_PROFILE_SURFACE_LOST_SEEN_BY=acquire | present   which call reports it first (acquire)
//   ROVA_DEVICE_PROFILE_COUNTERS=FILE  at process exit the counters below are written to FILE, one
//                                      "name value" line each (for tests of whole programs)
// An unknown profile name makes instance creation fail with VK_ERROR_INITIALIZATION_FAILED.
//
// Tests read what the layer did through rovaDeviceProfileCounters(), found with dlopen(RTLD_NOLOAD) on
// the library the loader loaded.
#pragma once

#include <cstdint>

extern "C" {

struct RovaDeviceProfileCounters {
    char profile[32]; // the active profile's name
    std::uint32_t instances;
    std::uint32_t instancesUnderValidation; // created through the validation layer directly above this one
    std::uint32_t instancesOverValidation;  // the validation layer below this one: it sees the real device
    std::uint64_t swapchainsCreated;
    std::uint64_t acquires;
    std::uint64_t presents;
    std::uint64_t submits;
    std::uint64_t suboptimalInjected;  // VK_SUBOPTIMAL_KHR returned from a successful acquire
    std::uint64_t outOfDateInjected;   // VK_ERROR_OUT_OF_DATE_KHR returned from a successful present
    std::uint64_t surfaceLostInjected; // acquires and presents that reported VK_ERROR_SURFACE_LOST_KHR
    std::uint64_t notReadyInjected;    // acquires that returned VK_NOT_READY without an image
    std::uint64_t timeoutInjected;     // acquires that returned VK_TIMEOUT without an image
    std::uint64_t lossInjected;        // the submission that reported VK_ERROR_DEVICE_LOST
    std::uint64_t surfacesRefused;
    std::uint64_t renderPassesBegun;  // vkCmdBeginRenderPass
    std::uint64_t renderingsBegun;    // vkCmdBeginRendering(KHR)
    std::uint64_t blits;              // vkCmdBlitImage
    std::uint64_t violations;         // requests outside the profile (also printed on stderr)
    std::int32_t lastSwapchainFormat; // as the program asked for it
    std::int32_t lastPresentMode;
    std::uint32_t lastMinImageCount;
    // gpu-memory-priority: devices made with memory priorities, and the allocations (with a priority; of
    // those, at the highest).
    std::uint32_t priorityDevices;
    std::uint64_t allocations;
    std::uint64_t prioritizedAllocations;
    std::uint64_t highPriorityAllocations;
};

typedef const RovaDeviceProfileCounters* (*PFN_rovaDeviceProfileCounters)();
}
