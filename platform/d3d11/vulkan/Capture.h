// The layer's side of the presented-image capture (Testing.h is the test side): a request, and the copy
// a Present made for it, read back once its frame has completed.
#pragma once

#include "Memory.h"

#include <vulkan/vulkan.h>

namespace rova::d3d11::vulkan {

class Device;

// True when the next Present should copy its image; consumed by RegisterCapture.
bool CaptureRequested();
// The frame being recorded copies its presented image into `buffer` (w x h texels of `format`).
void RegisterCapture(Device* device, const BufferMemory& buffer, std::uint32_t width, std::uint32_t height,
                     VkFormat format);
// The device goes: its pending capture is dropped.
void DropCaptures(Device* device);

// Which ways frames took, counted for tests (the presenting thread only).
struct PathCounts {
    std::uint64_t swapchainsCreated = 0;
    std::uint64_t swapchainsRecreated = 0; // made over an old one (suboptimal, out of date, present mode)
    std::uint64_t framesDirect = 0;        // rendered straight into the acquired image
    std::uint64_t framesBlitted = 0;       // blitted from the swap chain's own image
    std::uint64_t framesSrgbBlitted = 0;   // of those, into an sRGB image with the bytes kept
    std::uint64_t renderPasses = 0;        // renderings begun as render passes
    std::uint64_t dynamicRenderings = 0;   // renderings begun as dynamic rendering
    std::int32_t surfaceFormat = 0;        // of the last swap chain made
    std::int32_t presentMode = 0;
    std::uint32_t imageCount = 0; // asked for
};
PathCounts& Paths();

} // namespace rova::d3d11::vulkan
