// Which physical device the references take: ROVA's own. Our layer names its device by UUID; a Direct3D
// adapter has no UUID but a LUID, which Vulkan reports beside it (deviceLUID, where deviceLUIDValid), and
// a vendor and device id, the weaker match taken only where no device reports the LUID. Where neither
// matches (Wine on a machine without a GPU: its Direct3D reports a guessed adapter, lavapipe no LUID),
// ROVA_VULKAN_DEVICE may name the Vulkan device to take instead, said in one line.
#include "reference/ReferenceDevice.h"

#include "base/Text.h"
#include "vulkan/DeviceSelector.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace rova::bench {

// A device of Vulkan 1.1 or later with a graphics queue, and what identifies it.
struct PhysicalCandidate {
    VkPhysicalDevice device = VK_NULL_HANDLE;
    int index = 0; // in the loader's order
    std::uint32_t family = 0;
    std::uint32_t timestampValidBits = 0; // of that family's queues
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceIDProperties id{};
    VkPhysicalDeviceDriverProperties driver{};
};

namespace {

using Candidate = PhysicalCandidate;

std::string HexUuid(const std::uint8_t* uuid) {
    const std::string digits = HexBytes(uuid, VK_UUID_SIZE);
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
           digits.substr(16, 4) + "-" + digits.substr(20);
}

const char* TypeName(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return "discrete GPU";
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return "integrated GPU";
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return "virtual GPU";
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return "CPU";
    default:
        return "other";
    }
}

using d3d11::vulkan::SelectableDevice;

// Every device the loader lists goes into *all (the layer counts them all for an index); those the
// references can draw on are returned.
std::vector<Candidate> Candidates(const InstanceCommands& vk, VkInstance instance,
                                  std::vector<SelectableDevice>* all) {
    std::uint32_t count = 0;
    vk.EnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vk.EnumeratePhysicalDevices(instance, &count, devices.data());
    std::vector<Candidate> candidates;
    for (std::uint32_t at = 0; at < count; ++at) {
        VkPhysicalDevice device = devices[at];
        Candidate c;
        c.device = device;
        c.index = static_cast<int>(at);
        vk.GetPhysicalDeviceProperties(device, &c.properties);
        all->push_back({at, c.properties.deviceName, TypeName(c.properties.deviceType), ""});
        if (c.properties.apiVersion < VK_API_VERSION_1_1)
            continue;
        c.id = MakeInfo<VkPhysicalDeviceIDProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES);
        c.driver =
            MakeInfo<VkPhysicalDeviceDriverProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES);
        auto properties2 =
            MakeInfo<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
        properties2.pNext = &c.id;
        if (c.properties.apiVersion >= VK_API_VERSION_1_2)
            c.id.pNext = &c.driver;
        vk.GetPhysicalDeviceProperties2(device, &properties2);
        c.id.pNext = nullptr;
        if (const std::string digits = HexBytes(c.id.deviceUUID, VK_UUID_SIZE);
            digits != std::string(32, '0'))
            all->back().uuidDigits = digits; // as the layer: a UUID of zeros is none
        std::uint32_t familyCount = 0;
        vk.GetPhysicalDeviceQueueFamilyProperties(device, &familyCount, nullptr);
        std::vector<VkQueueFamilyProperties> families(familyCount);
        vk.GetPhysicalDeviceQueueFamilyProperties(device, &familyCount, families.data());
        for (std::uint32_t family = 0; family < familyCount; ++family)
            if ((families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
                c.family = family;
                c.timestampValidBits = families[family].timestampValidBits;
                candidates.push_back(c);
                break;
            }
    }
    return candidates;
}

// The first that is the same; where several are (one GPU under two drivers), the one at rova.index in the
// loader's order if that is one of them: this instance lists the devices in the order the layer's does.
const Candidate* Find(const std::vector<Candidate>& candidates,
                      bool (*same)(const Candidate&, const DeviceDescription&),
                      const DeviceDescription& rova) {
    const Candidate* found = nullptr;
    for (const Candidate& candidate : candidates)
        if (same(candidate, rova) && (found == nullptr || candidate.index == rova.index))
            found = &candidate;
    return found;
}

bool SameUuid(const Candidate& c, const DeviceDescription& rova) {
    return HexUuid(c.id.deviceUUID) == rova.uuid;
}

bool SameLuid(const Candidate& c, const DeviceDescription& rova) {
    return c.id.deviceLUIDValid == VK_TRUE && HexBytes(c.id.deviceLUID, VK_LUID_SIZE) == rova.luid;
}

bool SameIds(const Candidate& c, const DeviceDescription& rova) {
    return c.properties.vendorID == rova.vendorId && c.properties.deviceID == rova.deviceId;
}

// ROVA_VULKAN_DEVICE as our layer reads it (one parser); nullptr, with the reason, where it names no
// device or one the references cannot draw on.
const Candidate* Chosen(const std::vector<Candidate>& candidates, const std::vector<SelectableDevice>& all,
                        const std::string& value, std::string* reason) {
    std::uint32_t index = 0;
    if (!d3d11::vulkan::FindSelectedDevice(value, all, &index, reason))
        return nullptr;
    for (const Candidate& c : candidates)
        if (c.index == static_cast<int>(index))
            return &c;
    *reason = "chooses device " + std::to_string(index) + " (" + all[index].name +
              "), which has no Vulkan 1.1 graphics queue for the references";
    return nullptr;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// "llvmpipe (LUID -, 0x10005:0x0000), ...": what there is instead.
std::string Listed(const std::vector<Candidate>& candidates) {
    std::string text;
    for (const Candidate& c : candidates)
        text +=
            (text.empty() ? "" : ", ") + std::string(c.properties.deviceName) + " (LUID " +
            (c.id.deviceLUIDValid == VK_TRUE ? HexBytes(c.id.deviceLUID, VK_LUID_SIZE) : std::string("-")) +
            ", " + Hex(c.properties.vendorID) + ":" + Hex(c.properties.deviceID) + ")";
    return text;
}

} // namespace

bool ReferenceDevice::PickPhysicalDevice(const DeviceDescription& rova, std::string* error) {
    std::vector<SelectableDevice> all;
    const std::vector<Candidate> candidates = Candidates(instanceVk, instance, &all);
    if (candidates.empty()) {
        *error = "no Vulkan 1.1 device with a graphics queue";
        unavailable = true;
        return false;
    }
    const Candidate* found = nullptr;
    if (rova.luid.empty()) {
        found = Find(candidates, &SameUuid, rova);
        if (found == nullptr)
            *error = "no Vulkan device with the UUID of ROVA's device (" + rova.uuid +
                     ") offers a graphics queue to the raw references";
    } else if ((found = Find(candidates, &SameLuid, rova)) == nullptr &&
               (found = Find(candidates, &SameIds, rova)) != nullptr) {
        note = "no Vulkan device reports the LUID of ROVA's adapter (" + rova.luid + "); taking " +
               found->properties.deviceName + ", which has its vendor and device id (" + Hex(rova.vendorId) +
               ":" + Hex(rova.deviceId) + ")";
    } else if (found == nullptr) {
        const char* value = std::getenv("ROVA_VULKAN_DEVICE");
        const std::string adapter =
            rova.name + " (LUID " + rova.luid + ", " + Hex(rova.vendorId) + ":" + Hex(rova.deviceId) + ")";
        std::string reason;
        if (value != nullptr && *value != 0 && (found = Chosen(candidates, all, value, &reason)) != nullptr) {
            note = "no Vulkan device is ROVA's adapter " + adapter + "; taking " +
                   found->properties.deviceName + ", as ROVA_VULKAN_DEVICE=" + value + " asks";
        } else if (value != nullptr && *value != 0) {
            *error = "no Vulkan device is ROVA's adapter " + adapter + ", and ROVA_VULKAN_DEVICE=" + value +
                     " " + reason;
            unavailable = true;
        } else {
            *error = "no Vulkan device is ROVA's adapter " + adapter + "; Vulkan has " + Listed(candidates) +
                     " (ROVA_VULKAN_DEVICE=INDEX, UUID or NAME takes one of them all the same)";
            unavailable = true;
        }
    }
    if (found == nullptr)
        return false;
    TakePhysicalDevice(*found);
    return true;
}

void ReferenceDevice::TakePhysicalDevice(const PhysicalCandidate& c) {
    physicalDevice = c.device;
    queueFamily = c.family;
    timestampValidBits = c.timestampValidBits;
    properties = c.properties;
    const VkPhysicalDeviceDriverProperties& driver = c.driver;
    identity = {properties.deviceName,    TypeName(properties.deviceType),
                properties.vendorID,      properties.deviceID,
                driver.driverName,        driver.driverInfo,
                properties.driverVersion, properties.apiVersion,
                HexUuid(c.id.deviceUUID), c.index};
    if (c.id.deviceLUIDValid == VK_TRUE)
        identity.luid = HexBytes(c.id.deviceLUID, VK_LUID_SIZE);
    instanceVk.GetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
}

// The lender's device is the one its instance lists with that handle; its queue, the first of the family.
bool ReferenceDevice::Adopt(const SharedDevice& shared, std::string* error) {
    global = LoadVulkan(error);
    if (global == nullptr)
        return false;
    owned = false;
    instance = shared.instance;
    if (!LoadInstanceCommands(*global, instance, &instanceVk, error))
        return false;
    std::vector<SelectableDevice> all;
    const std::vector<Candidate> candidates = Candidates(instanceVk, instance, &all);
    const auto found = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) {
        return c.device == shared.physicalDevice && c.family == shared.queueFamily;
    });
    if (found == candidates.end()) {
        *error = "ROVA's Vulkan device has no graphics queue the raw references can share";
        return false;
    }
    TakePhysicalDevice(*found);
    device = shared.device;
    queue = shared.queue;
    return LoadDeviceCommands(instanceVk, device, &vk, error);
}

} // namespace rova::bench
