// Layer-side hooks: the Vulkan physical devices, the one the layer takes for each Direct3D driver type,
// and the choice of a device by the user, for the tools' --list-devices and --device=. The program never
// includes this header.
//
// The choice: ROVA_VULKAN_DEVICE=INDEX|UUID|NAME-SUBSTRING (or SelectVulkanDevice, which takes its place)
// names the device that D3D_DRIVER_TYPE_HARDWARE gets, whatever its type. Without it HARDWARE gets the
// first usable discrete, else integrated, else virtual GPU, and WARP the first usable CPU device. A value
// that names no device, or names a device the layer cannot use, fails every device creation after one
// line that says why. Indices count devices in the loader's order, as `vulkaninfo --summary` numbers them.
#pragma once

#include "Testing.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rova::d3d11::vulkan {

struct ListedDevice {
    std::uint32_t index = 0;
    DeviceIdentity identity; // the UUID is all zeros on a Vulkan 1.0 device, which reports none
    std::string refusal;     // why the layer cannot draw on it ("it has no graphics queue"); empty: usable
    bool hardware = false;   // D3D_DRIVER_TYPE_HARDWARE gets this device
    bool warp = false;       // D3D_DRIVER_TYPE_WARP gets this device
};

struct DeviceList {
    std::vector<ListedDevice> devices;
    std::string selection;      // "ROVA_VULKAN_DEVICE=1", or the value given to SelectVulkanDevice; "": none
    std::string selectionError; // the line printed when the selection names no usable device; "": none
};

// Every Vulkan physical device, marked as the next device creation would choose. False when Vulkan cannot
// be opened (no driver, validation asked for without its layer); the layer has then printed why.
bool ListVulkanDevices(DeviceList* list);

// The list as --list-devices prints it: one header line, two lines per device, one line of the choice;
// every line ends in '\n'.
std::string DeviceListText(const DeviceList& list);

// The device a selector names, as FindSelectedDevice (DeviceSelector.h) reads it over these devices.
bool FindVulkanDevice(const std::string& selector, const std::vector<ListedDevice>& devices,
                      std::uint32_t* index, std::string* error);

// Makes `selector` the choice of this process for every device created from now on, in place of
// ROVA_VULKAN_DEVICE; "" goes back to the environment's. False, with the choice unchanged, when it names no
// device the layer can use (`*error` as for FindVulkanDevice), or when Vulkan cannot be opened.
bool SelectVulkanDevice(const std::string& selector, std::string* error);

// A driver version in its vendor's notation: NVIDIA's four fields, else Vulkan's major.minor.patch.
std::string DriverVersionText(std::uint32_t vendorId, std::uint32_t driverVersion);

} // namespace rova::d3d11::vulkan
