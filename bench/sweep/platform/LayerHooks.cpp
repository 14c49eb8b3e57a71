// Through rova::d3d11::vulkan's DescribeDevice and DeviceList.h; the throwaway device is made as
// GraphicsDevice makes its own. The device's index comes from the layer's own marks (HARDWARE's device,
// else WARP's, the order the program asks in), checked against the described UUID: two drivers of one
// GPU list it twice with one UUID, and only the index tells them apart.
#include "platform/LayerHooks.h"

#include "Backend.h"
#include "vulkan/DeviceList.h"
#include "vulkan/Testing.h"

#include <cstdlib>

namespace rova::bench {
namespace {

// Returns -1 both when the devices can't be listed and when no entry matches, so a caller can't
// tell the two apart.
int IndexOf(const DeviceDescription& description) {
    d3d11::vulkan::DeviceList list;
    if (!d3d11::vulkan::ListVulkanDevices(&list))
        return -1;
    const d3d11::vulkan::ListedDevice* chosen = nullptr;
    // A hardware mark replaces whatever was chosen before it, while a WARP mark counts only if
    // nothing is chosen yet. With WARP at 0 and hardware at 1 the choice moves from 0 to 1; in the
    // opposite order it stays on the hardware entry.
    for (const d3d11::vulkan::ListedDevice& d : list.devices)
        if (d.hardware || (d.warp && chosen == nullptr))
            chosen = &d;
    auto same = [&](const d3d11::vulkan::ListedDevice& d) {
        return d3d11::vulkan::UuidText(d.identity.uuid) == description.uuid &&
               d.identity.name == description.name;
    };
    if (chosen != nullptr && same(*chosen))
        return static_cast<int>(chosen->index);
    // Reached when the marked device is not the described one, for example when hardware creation
    // failed and WARP was used. The first match wins, so entries with equal UUID and name resolve
    // to the earliest listed.
    for (const d3d11::vulkan::ListedDevice& d : list.devices)
        if (same(d))
            return static_cast<int>(d.index);
    return -1;
}

} // namespace

// Accepts a null device and returns false, leaving *description untouched. The braces fill the
// fields by position, so their order must follow DeviceDescription's declaration.
bool DescribeLayerDevice(ID3D11Device* device, DeviceDescription* description) {
    d3d11::vulkan::DeviceIdentity identity;
    if (device == nullptr || !d3d11::vulkan::DescribeDevice(device, &identity))
        return false;
    *description = {identity.name,          identity.type,       identity.vendorId,
                    identity.deviceId,      identity.driverName, identity.driverInfo,
                    identity.driverVersion, identity.apiVersion, d3d11::vulkan::UuidText(identity.uuid)};
    // Must come after the assignment above, because IndexOf compares the uuid and name just filled
    // in.
    description->index = IndexOf(*description);
    return true;
}

// On false *shared keeps its old contents; the handles are passed on by position.
bool LendLayerDevice(ID3D11Device* device, SharedDevice* shared) {
    d3d11::vulkan::LentVulkanDevice lent;
    if (device == nullptr || !d3d11::vulkan::LendVulkanDevice(device, &lent))
        return false;
    *shared = {lent.instance, lent.physicalDevice, lent.device, lent.queue, lent.queueFamily};
    return true;
}

bool DescribeDefaultLayerDevice(DeviceDescription* description, std::string* error) {
    // The selection outlasts this call, so it is put back once the creation attempts end, whether
    // or not one succeeded.
    const d3d11::Backend previous = d3d11::SelectedBackend();
    d3d11::SelectBackend(d3d11::Backend::Vulkan);
    ID3D11Device* device = nullptr;
    for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
        if (SUCCEEDED(D3D11CreateDevice(nullptr, type, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                        nullptr, nullptr)))
            break;
        // Keeps the pointer null after a failed attempt, which the describe and release steps
        // below rely on.
        device = nullptr;
    }
    d3d11::SelectBackend(previous);
    // Runs before the release because it queries the live device.
    const bool described = DescribeLayerDevice(device, description);
    if (device != nullptr)
        device->Release();
    if (!described)
        *error = "ROVA's layer made no Vulkan device, so the raw references have none to run on";
    return described;
}

bool ListLayerDevices(std::string* text, std::string* selectionError) {
    d3d11::vulkan::DeviceList list;
    if (!d3d11::vulkan::ListVulkanDevices(&list))
        return false;
    *text = d3d11::vulkan::DeviceListText(list);
    *selectionError = list.selectionError;
    return true;
}

bool ChooseLayerDevice(const std::string& selector, std::string* error) {
    std::string reason;
    if (d3d11::vulkan::SelectVulkanDevice(selector, &reason))
        return true;
    *error = "--device=" + selector + " " + reason;
    return false;
}

std::vector<std::string> RefusedLayerGpus() {
    std::vector<std::string> refused;
    d3d11::vulkan::DeviceList list;
    if (!d3d11::vulkan::ListVulkanDevices(&list))
        return refused;
    // The match is case-sensitive and on a substring, so a type containing "CPU" but not "GPU" is
    // left out even if refused.
    for (const d3d11::vulkan::ListedDevice& d : list.devices)
        if (!d.refusal.empty() && d.identity.type.find("GPU") != std::string::npos)
            refused.push_back("device " + std::to_string(d.index) + " (" + d.identity.name + ", " +
                              d.identity.type + "): " + d.refusal);
    return refused;
}

std::string EnvironmentChoiceError() {
    const char* value = std::getenv("ROVA_VULKAN_DEVICE");
    if (value == nullptr || *value == '\0')
        return "";
    d3d11::vulkan::DeviceList list;
    // An unreadable list also gives an empty string, so empty does not prove the choice valid.
    return d3d11::vulkan::ListVulkanDevices(&list) ? list.selectionError : std::string();
}

} // namespace rova::bench
