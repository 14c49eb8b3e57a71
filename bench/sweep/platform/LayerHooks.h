// What rova-bench asks of ROVA's Linux layer beyond the Direct3D 11 interface: the Vulkan devices and the
// choice of one (--list-devices, --device), the identity of the device under a Direct3D device, so that
// reports name it and the raw references find the same one, and that Vulkan device itself, lent to them. The
// only file of the tool that includes the layer's test hooks besides the runner's capture and the soak's
// counts; a build on another platform replaces this seam.
#pragma once

#include "base/BenchTypes.h"

#include <d3d11.h>
#include <vulkan/vulkan.h>

#include <string>
#include <vector>

namespace rova::bench {

// A Vulkan device that another renderer of this process made and keeps (ROVA's own, lent by the layer): the
// references draw on it and its queue, and destroy nothing of it.
struct SharedDevice {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queueFamily = 0;
};

// False where `device` is not one of the Vulkan backend (the null device). The index is the device's
// place in the loader's order, as --list-devices numbers it (-1 where the list cannot tell).
bool DescribeLayerDevice(ID3D11Device* device, DeviceDescription* description);

// ROVA's own Vulkan device under `device`, for the raw references to draw on; false on the null device. The
// caller keeps a reference on `device` for as long as it uses the handles.
bool LendLayerDevice(ID3D11Device* device, SharedDevice* shared);

// The device the program's own set-up would get on the Vulkan backend (hardware, else WARP), made and
// released only to learn its identity: for runs whose ROVA draws on the null device alone.
bool DescribeDefaultLayerDevice(DeviceDescription* description, std::string* error);

// The listing of --list-devices, the one the program prints; false when Vulkan cannot be opened (the layer
// has said why). `*selectionError` is the line for a choice that names no usable device ("" when none).
bool ListLayerDevices(std::string* text, std::string* selectionError);

// Makes the device `selector` names (INDEX, UUID or part of a name, as ROVA_VULKAN_DEVICE takes) the one
// every later Direct3D device of this process draws on. False, with one line naming the devices, when it
// names none the layer can use.
bool ChooseLayerDevice(const std::string& selector, std::string* error);

// The GPUs the layer cannot use, each "device 0 (NAME, discrete GPU): why", for the header and the JSON.
std::vector<std::string> RefusedLayerGpus();

// The line the layer gives for a ROVA_VULKAN_DEVICE that names no usable device; "" when it is unset, names
// one, or Vulkan cannot be opened (the sweep then says what fails).
std::string EnvironmentChoiceError();

} // namespace rova::bench
