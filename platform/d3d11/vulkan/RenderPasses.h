// Render passes for devices without dynamic rendering (Vulkan 1.1 without VK_KHR_dynamic_rendering): one
// subpass over the bound targets, made once per combination of formats and load operations and kept for
// the device's lifetime. Attachments stay in their attachment layouts from start to end: the immediate
// context moves images into and out of them with its own barriers, as it does around dynamic rendering.
// Multisampling, input attachments and more than one subpass are not supported.
#pragma once

#include "Limits.h"

#include <vulkan/vulkan.h>

#include <mutex>
#include <vector>

namespace rova::d3d11::vulkan {

struct RenderPassKey {
    std::uint32_t colorCount = 0;
    VkFormat colorFormats[kRenderTargetSlots] = {}; // VK_FORMAT_UNDEFINED: an unbound slot
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    bool clearColor[kRenderTargetSlots] = {};
    bool clearDepth = false;
    bool clearStencil = false; // else its contents are left undefined: the layer never keeps stencil
    bool operator==(const RenderPassKey&) const = default;
};

// The key of the pass that every pass of these formats is compatible with (load operations aside).
RenderPassKey CompatibleKey(const VkFormat* colors, std::uint32_t count, VkFormat depth);

class RenderPasses {
public:
    explicit RenderPasses(VkDevice device) : device(device) {}
    ~RenderPasses();
    RenderPasses(const RenderPasses&) = delete;
    RenderPasses& operator=(const RenderPasses&) = delete;

    // Null (logged) when the driver refuses it. Any thread.
    VkRenderPass Find(const RenderPassKey& key);
    // A pass compatible with every pass of these formats (what pipelines and secondaries name).
    VkRenderPass Compatible(const VkFormat* colors, std::uint32_t count, VkFormat depth);

private:
    VkRenderPass Create(const RenderPassKey& key) const;

    VkDevice device;
    std::mutex mutex;
    std::vector<std::pair<RenderPassKey, VkRenderPass>> passes; // few: a linear search is enough
};

} // namespace rova::d3d11::vulkan
