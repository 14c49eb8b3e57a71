// VK_KHR_xlib_surface without Xlib's headers in the rest of the layer (their macros clash with Win32 names).
#pragma once

#include <vulkan/vulkan.h>

namespace rova::d3d11::vulkan {

VkResult CreateXlibSurface(VkInstance instance, void* display, unsigned long window, VkSurfaceKHR* surface);

} // namespace rova::d3d11::vulkan
