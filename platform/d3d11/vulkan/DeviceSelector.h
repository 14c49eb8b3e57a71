// The reading of a Vulkan device choice (ROVA_VULKAN_DEVICE, rova-bench's --device): one parser for the
// layer and for rova-bench's raw references, which must take the device the layer takes. Plain text
// over a plain list, no Vulkan call, so that the Windows build of rova-bench compiles it as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rova::d3d11::vulkan {

// One physical device as the loader lists it: every device counts, usable or not.
struct SelectableDevice {
    std::uint32_t index = 0; // in the loader's order, as `vulkaninfo --summary` numbers them
    std::string name;
    std::string type;       // "discrete GPU", ..., "CPU"
    std::string uuidDigits; // 32 lower-case hex digits; empty where the device reports none (Vulkan 1.0)
};

// The device a selector names: 32 hex digits (dashes and case as you like) are a UUID (several devices
// with one UUID are one driver listed twice: the first is taken); else decimal digits alone are an index
// below the count, and never part of a name; else a part of one device's name, in any case. False when it
// names none, is an index out of range, is empty, or names several by name: `*error` is then the rest of
// a line that starts with the setting ("ROVA_VULKAN_DEVICE=x " + *error) and names the devices.
bool FindSelectedDevice(const std::string& selector, const std::vector<SelectableDevice>& devices,
                        std::uint32_t* index, std::string* error);

} // namespace rova::d3d11::vulkan
