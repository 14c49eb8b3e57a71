// The identity of the physical device under a layer device: name, ids, driver and UUID, for reports and
// for a second Vulkan program that must draw on the same device, and the device itself lent to a second
// renderer of this process. Reads properties only; chooses nothing.
#include "Device.h"
#include "PhysicalDevices.h"
#include "Testing.h"

#include <cstdio>

namespace rova::d3d11::vulkan {

bool DescribeDevice(ID3D11Device* d3d, DeviceIdentity* identity) {
    Device* device = dynamic_cast<Device*>(d3d);
    if (!device || !identity)
        return false;
    IdentifyPhysicalDevice(device->PhysicalDevice(), identity);
    return true;
}

bool LendVulkanDevice(ID3D11Device* d3d, LentVulkanDevice* lent) {
    Device* device = dynamic_cast<Device*>(d3d);
    if (!device || !lent || device->Lost())
        return false;
    *lent = {device->GetInstance()->Handle(), device->PhysicalDevice(), device->Handle(), device->Queue(),
             device->QueueFamily()};
    return true;
}

std::string UuidText(const std::array<std::uint8_t, 16>& uuid) {
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        std::snprintf(digits, sizeof digits, "%02x", uuid[i]);
        text += digits;
    }
    return text;
}

std::string VersionText(std::uint32_t apiVersion) {
    return std::to_string(VK_API_VERSION_MAJOR(apiVersion)) + "." +
           std::to_string(VK_API_VERSION_MINOR(apiVersion)) + "." +
           std::to_string(VK_API_VERSION_PATCH(apiVersion));
}

} // namespace rova::d3d11::vulkan
