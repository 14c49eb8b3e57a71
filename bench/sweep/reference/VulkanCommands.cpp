// Each table filled by name from the address function of its level, as the loader's documentation
// describes: global and instance commands through vkGetInstanceProcAddr, device ones through
// vkGetDeviceProcAddr.
#include "reference/VulkanCommands.h"

#include "platform/Platform.h"

namespace rova::bench {

const GlobalCommands* LoadVulkan(std::string* error) {
    static std::string failure;
    static const GlobalCommands* loaded = [] {
        auto* commands = new GlobalCommands; // kept for the process, as the library is
        commands->GetInstanceProcAddr =
            reinterpret_cast<PFN_vkGetInstanceProcAddr>(platform::VulkanLoaderEntry(&failure));
        if (commands->GetInstanceProcAddr == nullptr)
            return static_cast<const GlobalCommands*>(nullptr);
#define ROVA_VK_LOAD(name)                                                                                   \
    commands->name = reinterpret_cast<PFN_vk##name>(commands->GetInstanceProcAddr(nullptr, "vk" #name));     \
    if (commands->name == nullptr) {                                                                         \
        failure = "the Vulkan loader gives no vk" #name;                                                     \
        return static_cast<const GlobalCommands*>(nullptr);                                                  \
    }
        ROVA_VK_GLOBAL_COMMANDS(ROVA_VK_LOAD)
#undef ROVA_VK_LOAD
        return static_cast<const GlobalCommands*>(commands);
    }();
    if (loaded == nullptr)
        *error = failure;
    return loaded;
}

bool LoadInstanceCommands(const GlobalCommands& global, VkInstance instance, InstanceCommands* commands,
                          std::string* error) {
#define ROVA_VK_LOAD(name)                                                                                   \
    commands->name = reinterpret_cast<PFN_vk##name>(global.GetInstanceProcAddr(instance, "vk" #name));       \
    if (commands->name == nullptr) {                                                                         \
        *error = "the Vulkan instance gives no vk" #name;                                                    \
        return false;                                                                                        \
    }
    ROVA_VK_INSTANCE_COMMANDS(ROVA_VK_LOAD)
#undef ROVA_VK_LOAD
#define ROVA_VK_LOAD(name)                                                                                   \
    commands->name = reinterpret_cast<PFN_vk##name>(global.GetInstanceProcAddr(instance, "vk" #name));
    ROVA_VK_DEBUG_COMMANDS(ROVA_VK_LOAD)
#undef ROVA_VK_LOAD
    return true;
}

bool LoadDeviceCommands(const InstanceCommands& instance, VkDevice device, DeviceCommands* commands,
                        std::string* error) {
#define ROVA_VK_LOAD(name)                                                                                   \
    commands->name = reinterpret_cast<PFN_vk##name>(instance.GetDeviceProcAddr(device, "vk" #name));         \
    if (commands->name == nullptr) {                                                                         \
        *error = "the Vulkan device gives no vk" #name;                                                      \
        return false;                                                                                        \
    }
    ROVA_VK_DEVICE_COMMANDS(ROVA_VK_LOAD)
#undef ROVA_VK_LOAD
    return true;
}

} // namespace rova::bench
