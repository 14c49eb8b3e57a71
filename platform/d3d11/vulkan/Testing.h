// Layer-side hooks of the Direct3D 11 layer on Vulkan, for tests and benchmarks. The program never
// includes this header.
//
// Validation: with ROVA_VULKAN_VALIDATION=1 every device runs under VK_LAYER_KHRONOS_validation with
// synchronization validation; each warning or error it reports is printed to stderr and counted here.
// What the loader and the drivers say through the same messenger is printed once as a note, not counted, and
// so are the best-practices warnings the layer keeps (KeptWarnings.h says which, and why).
// At process exit, if any was counted, the process ends with exit code 1 (after printing the count), so
// whole-program runs under validation fail on them as well.
#pragma once

#include <d3d11.h>
#include <vulkan/vulkan.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rova::d3d11::vulkan {

std::uint64_t ValidationMessageCount();
// Best-practices warnings the layer keeps (KeptWarnings.h), heard so far: none unless those checks are on.
std::uint64_t KeptWarningCount();

struct CapturedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // row by row, top row first, 4 bytes per texel
    const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const {
        return &rgba[(std::size_t(y) * width + x) * 4];
    }
};

// The next Present of any swap chain copies the image it presents: what the window shows (the swap-chain
// image after the blit, or the one rendered into), or the back buffer where there is no window.
void RequestPresentCapture();
// Waits for the frame that made the capture and returns its pixels; false when there is none. Call it on
// the thread that presents.
bool TakePresentCapture(CapturedImage* image);

struct LayerStatistics {
    std::int64_t liveObjects; // layer objects of all devices still alive (with one per arena: its list)
    std::size_t arenas;       // recording arenas of the device (in use, retiring and free)
    std::size_t freeArenas;
    std::size_t pipelines;
    std::uint64_t fenceWaitNanoseconds; // the immediate context blocked on frames in flight, in total
    std::size_t uploadBytes;            // upload-ring chunks made
    std::size_t commandMemoryBytes;     // host blocks made for the driver to record commands in
    std::size_t heapCommandPools;       // arenas whose driver kept command memory across a reset
    std::size_t deviceAllocations;      // VkDeviceMemory objects held (small buffers and images share them)
};
bool GetLayerStatistics(ID3D11Device* device, LayerStatistics* statistics);

// Which ways the frames of this process took so far (call it on the thread that presents).
struct PathStatistics {
    std::uint64_t swapchainsCreated;
    std::uint64_t swapchainsRecreated; // made over an old one: suboptimal, out of date, present mode
    std::uint64_t framesDirect;        // rendered straight into the acquired swap-chain image
    std::uint64_t framesBlitted;       // blitted from the swap chain's own image into the acquired one
    std::uint64_t framesSrgbBlitted;   // of those, into an sRGB image with the back buffer's bytes kept
    std::uint64_t renderPasses; // renderings begun as render passes (devices without dynamic rendering)
    std::uint64_t dynamicRenderings;
    std::int32_t surfaceFormat; // VkFormat of the last swap chain made
    std::int32_t presentMode;   // VkPresentModeKHR of the last swap chain made
    std::uint32_t imageCount;   // images asked for by the last swap chain made
};
PathStatistics GetPathStatistics();

// The Vulkan physical device under a device of this layer, as a report names it and a second program
// finds it again (by UUID).
struct DeviceIdentity {
    std::string name;
    std::string type; // "discrete GPU", "integrated GPU", "virtual GPU", "CPU", "other"
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    std::string driverName; // empty where the device reports no driver properties (before Vulkan 1.2)
    std::string driverInfo;
    std::uint32_t driverVersion = 0; // as the driver encodes it
    std::uint32_t apiVersion = 0;    // the device's own Vulkan version (VK_MAKE_API_VERSION)
    std::array<std::uint8_t, 16> uuid{};
};
// False when `device` is not a device of the Vulkan backend.
bool DescribeDevice(ID3D11Device* device, DeviceIdentity* identity);

// The Vulkan objects under a device of this layer, lent to a second renderer in the same process that draws
// on the same device and queue (rova-bench's raw references: one queue, and one set of the driver's threads,
// for both). The borrower holds a reference on the Direct3D device while it uses them, and submits to the
// queue only on the thread that uses the immediate context, between that context's calls.
struct LentVulkanDevice {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queueFamily = 0;
};
// False when `device` is not a device of the Vulkan backend, or it is lost.
bool LendVulkanDevice(ID3D11Device* device, LentVulkanDevice* lent);
// The UUID as 32 lower-case hex digits in the usual 8-4-4-4-12 groups.
std::string UuidText(const std::array<std::uint8_t, 16>& uuid);
// "1.3.230" from a VK_MAKE_API_VERSION value.
std::string VersionText(std::uint32_t apiVersion);

// Blocks until the GPU has finished everything submitted (call it on the thread that presents).
void WaitForGpu(ID3D11Device* device);

// Makes the device behave as if Vulkan had reported VK_ERROR_DEVICE_LOST (after the GPU went idle).
void SimulateDeviceLost(ID3D11Device* device);

} // namespace rova::d3d11::vulkan
