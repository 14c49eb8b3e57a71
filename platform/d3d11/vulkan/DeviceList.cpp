// The hooks of DeviceList.h: the list of physical devices as the tools print it, the reading of a device
// selector, and the process's choice. The choice itself is made in PhysicalDevices.cpp.
#include "DeviceSelector.h"
#include "PhysicalDevices.h"

#include <algorithm>
#include <cstdio>

namespace rova::d3d11::vulkan {
namespace {

std::vector<ListedDevice> Listed(const std::vector<JudgedDevice>& judged) {
    std::vector<ListedDevice> listed;
    for (const JudgedDevice& j : judged)
        listed.push_back(j.listed);
    return listed;
}

std::string DriverLine(const DeviceIdentity& identity) {
    std::string text = "driver ";
    if (!identity.driverName.empty())
        text += identity.driverName + " ";
    text += DriverVersionText(identity.vendorId, identity.driverVersion);
    if (!identity.driverInfo.empty())
        text += " (" + identity.driverInfo + ")";
    text += ", Vulkan " + VersionText(identity.apiVersion) + ", UUID ";
    text +=
        identity.uuid == std::array<std::uint8_t, 16>{} ? "unknown (Vulkan 1.0)" : UuidText(identity.uuid);
    return text;
}

std::string Marks(const ListedDevice& device) {
    if (!device.refusal.empty())
        return "  [not usable: " + device.refusal + "]";
    if (device.hardware && device.warp)
        return "  [HARDWARE, WARP]";
    if (device.hardware || device.warp)
        return device.hardware ? "  [HARDWARE]" : "  [WARP]";
    return "";
}

std::string ChoiceLine(const DeviceList& list) {
    if (!list.selectionError.empty())
        return "Direct3D 11 HARDWARE and WARP: none, as " + list.selection +
               " names no device the layer can use\n";
    std::string hardware = "none (no usable GPU)", warp = "none (no usable CPU device)";
    for (const ListedDevice& d : list.devices) {
        if (d.hardware)
            hardware = "device " + std::to_string(d.index) +
                       (list.selection.empty() ? "" : ", by " + list.selection);
        if (d.warp)
            warp = "device " + std::to_string(d.index);
    }
    return "Direct3D 11 HARDWARE: " + hardware + "; WARP: " + warp + "\n";
}

} // namespace

bool FindVulkanDevice(const std::string& selector, const std::vector<ListedDevice>& devices,
                      std::uint32_t* index, std::string* error) {
    std::vector<SelectableDevice> selectable;
    for (const ListedDevice& d : devices) {
        std::string digits;
        if (d.identity.uuid != std::array<std::uint8_t, 16>{}) {
            digits = UuidText(d.identity.uuid);
            digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
        }
        selectable.push_back({d.index, d.identity.name, d.identity.type, digits});
    }
    return FindSelectedDevice(selector, selectable, index, error);
}

bool ListVulkanDevices(DeviceList* list) {
    *list = DeviceList{};
    const std::shared_ptr<Instance> instance = Instance::Create();
    if (!instance)
        return false;
    list->devices = Listed(JudgePhysicalDevices(instance->Handle()));
    const std::optional<Selection> selection = CurrentSelection();
    if (selection)
        list->selection = selection->label;
    MarkChoices(list->devices, selection, &list->selectionError);
    return true;
}

std::string DeviceListText(const DeviceList& list) {
    std::string text =
        "Vulkan devices (ROVA_VULKAN_DEVICE=INDEX, UUID or part of a name chooses the HARDWARE one):\n";
    if (list.devices.empty())
        text += "  none\n";
    for (const ListedDevice& d : list.devices) {
        text += "  " + std::to_string(d.index) + ": " + d.identity.name + ", " + d.identity.type + Marks(d) +
                "\n";
        text += "     " + DriverLine(d.identity) + "\n";
    }
    return text + ChoiceLine(list);
}

bool SelectVulkanDevice(const std::string& selector, std::string* error) {
    if (selector.empty()) {
        SetSelection(std::nullopt);
        return true;
    }
    const std::shared_ptr<Instance> instance = Instance::Create();
    if (!instance) {
        *error = "cannot be checked: Vulkan cannot be opened";
        return false;
    }
    std::vector<ListedDevice> devices = Listed(JudgePhysicalDevices(instance->Handle()));
    const Selection selection{"\"" + selector + "\"", selector};
    std::string line;
    if (!MarkChoices(devices, selection, &line)) {
        *error = line.substr(selection.label.size() + 1); // the line without the label
        return false;
    }
    SetSelection(selection);
    return true;
}

std::string DriverVersionText(std::uint32_t vendorId, std::uint32_t v) {
    char text[48];
    if (vendorId == 0x10DE) // NVIDIA: 10.8.8.6 bits
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", v >> 22, (v >> 14) & 0xFFu, (v >> 6) & 0xFFu,
                      v & 0x3Fu);
    else
        std::snprintf(text, sizeof text, "%u.%u.%u", v >> 22, (v >> 12) & 0x3FFu, v & 0xFFFu);
    return text;
}

} // namespace rova::d3d11::vulkan
