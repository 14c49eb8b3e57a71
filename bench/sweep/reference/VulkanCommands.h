// The Vulkan commands the raw references call, fetched at run time: the loader's vkGetInstanceProcAddr
// from the platform's library (Platform.h), the instance's commands through it and the device's through
// vkGetDeviceProcAddr, so that no call passes a loader trampoline and rova-bench starts where no Vulkan
// exists. Tables of our own, one per instance and per device: no global symbol named vk..., which our
// Linux layer's own calls into libvulkan would resolve to. The references' sources are compiled with
// VK_NO_PROTOTYPES, so that a call past these tables does not build.
#pragma once

#include <vulkan/vulkan.h>

#include <string>

namespace rova::bench {

// Commands without an instance.
#define ROVA_VK_GLOBAL_COMMANDS(X)                                                                           \
    X(EnumerateInstanceVersion)                                                                              \
    X(EnumerateInstanceLayerProperties)                                                                      \
    X(CreateInstance)

#define ROVA_VK_INSTANCE_COMMANDS(X)                                                                         \
    X(DestroyInstance)                                                                                       \
    X(EnumeratePhysicalDevices)                                                                              \
    X(GetPhysicalDeviceProperties)                                                                           \
    X(GetPhysicalDeviceProperties2)                                                                          \
    X(GetPhysicalDeviceQueueFamilyProperties)                                                                \
    X(GetPhysicalDeviceMemoryProperties)                                                                     \
    X(GetPhysicalDeviceFormatProperties)                                                                     \
    X(EnumerateDeviceExtensionProperties)                                                                    \
    X(CreateDevice)                                                                                          \
    X(GetDeviceProcAddr)

// Present only where the instance enabled VK_EXT_debug_utils (validation).
#define ROVA_VK_DEBUG_COMMANDS(X)                                                                            \
    X(CreateDebugUtilsMessengerEXT)                                                                          \
    X(DestroyDebugUtilsMessengerEXT)

#define ROVA_VK_DEVICE_COMMANDS(X)                                                                           \
    X(DestroyDevice)                                                                                         \
    X(GetDeviceQueue)                                                                                        \
    X(DeviceWaitIdle)                                                                                        \
    X(QueueSubmit)                                                                                           \
    X(CreateBuffer)                                                                                          \
    X(DestroyBuffer)                                                                                         \
    X(GetBufferMemoryRequirements)                                                                           \
    X(BindBufferMemory)                                                                                      \
    X(CreateImage)                                                                                           \
    X(DestroyImage)                                                                                          \
    X(GetImageMemoryRequirements)                                                                            \
    X(BindImageMemory)                                                                                       \
    X(CreateImageView)                                                                                       \
    X(DestroyImageView)                                                                                      \
    X(AllocateMemory)                                                                                        \
    X(FreeMemory)                                                                                            \
    X(MapMemory)                                                                                             \
    X(CreateShaderModule)                                                                                    \
    X(DestroyShaderModule)                                                                                   \
    X(CreateGraphicsPipelines)                                                                               \
    X(DestroyPipeline)                                                                                       \
    X(CreatePipelineLayout)                                                                                  \
    X(DestroyPipelineLayout)                                                                                 \
    X(CreateRenderPass)                                                                                      \
    X(DestroyRenderPass)                                                                                     \
    X(CreateFramebuffer)                                                                                     \
    X(DestroyFramebuffer)                                                                                    \
    X(CreateDescriptorSetLayout)                                                                             \
    X(DestroyDescriptorSetLayout)                                                                            \
    X(CreateDescriptorPool)                                                                                  \
    X(DestroyDescriptorPool)                                                                                 \
    X(AllocateDescriptorSets)                                                                                \
    X(UpdateDescriptorSets)                                                                                  \
    X(CreateCommandPool)                                                                                     \
    X(DestroyCommandPool)                                                                                    \
    X(ResetCommandPool)                                                                                      \
    X(AllocateCommandBuffers)                                                                                \
    X(BeginCommandBuffer)                                                                                    \
    X(EndCommandBuffer)                                                                                      \
    X(CreateFence)                                                                                           \
    X(DestroyFence)                                                                                          \
    X(ResetFences)                                                                                           \
    X(WaitForFences)                                                                                         \
    X(CmdBeginRenderPass)                                                                                    \
    X(CmdEndRenderPass)                                                                                      \
    X(CmdExecuteCommands)                                                                                    \
    X(CmdBindPipeline)                                                                                       \
    X(CmdBindVertexBuffers)                                                                                  \
    X(CmdBindIndexBuffer)                                                                                    \
    X(CmdBindDescriptorSets)                                                                                 \
    X(CmdPushConstants)                                                                                      \
    X(CmdDrawIndexed)                                                                                        \
    X(CmdPipelineBarrier)                                                                                    \
    X(CmdCopyImageToBuffer)                                                                                  \
    X(CreateQueryPool)                                                                                       \
    X(DestroyQueryPool)                                                                                      \
    X(CmdResetQueryPool)                                                                                     \
    X(CmdWriteTimestamp)                                                                                     \
    X(GetQueryPoolResults)

#define ROVA_VK_MEMBER(name) PFN_vk##name name = nullptr;

struct GlobalCommands {
    PFN_vkGetInstanceProcAddr GetInstanceProcAddr = nullptr;
    ROVA_VK_GLOBAL_COMMANDS(ROVA_VK_MEMBER)
};

struct InstanceCommands {
    ROVA_VK_INSTANCE_COMMANDS(ROVA_VK_MEMBER)
    ROVA_VK_DEBUG_COMMANDS(ROVA_VK_MEMBER)
};

struct DeviceCommands {
    ROVA_VK_DEVICE_COMMANDS(ROVA_VK_MEMBER)
};

#undef ROVA_VK_MEMBER

// The loader's commands, loaded once for the process; nullptr, with the reason in *error, where there is
// no loader or it lacks one of them.
const GlobalCommands* LoadVulkan(std::string* error);

// Every instance command (the debug ones may stay null); false, naming the first missing one.
bool LoadInstanceCommands(const GlobalCommands& global, VkInstance instance, InstanceCommands* commands,
                          std::string* error);

// Every device command, from the device itself; false, naming the first missing one.
bool LoadDeviceCommands(const InstanceCommands& instance, VkDevice device, DeviceCommands* commands,
                        std::string* error);

} // namespace rova::bench
