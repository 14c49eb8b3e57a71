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

} // namespace rova::d3d11::vulkan
