// The one file of the layer that sees Xlib.
#include "XlibSurface.h"

#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

namespace rova::d3d11::vulkan {

VkResult CreateXlibSurface(VkInstance instance, void* display, unsigned long window, VkSurfaceKHR* surface) {
    auto create = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(
        vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR"));
    if (!create)
        return VK_ERROR_EXTENSION_NOT_PRESENT;
    VkXlibSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
    info.dpy = static_cast<Display*>(display);
    info.window = static_cast<Window>(window);
    return create(instance, &info, nullptr, surface);
}

} // namespace rova::d3d11::vulkan
