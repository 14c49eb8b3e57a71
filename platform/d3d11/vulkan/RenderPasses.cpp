// Render-pass creation and the cache of them.
#include "RenderPasses.h"

#include "VulkanCommon.h"

#include <algorithm>

namespace rova::d3d11::vulkan {
namespace {

bool HasStencilAspect(VkFormat format) {
    return format == VK_FORMAT_D24_UNORM_S8_UINT || format == VK_FORMAT_D32_SFLOAT_S8_UINT ||
           format == VK_FORMAT_D16_UNORM_S8_UINT || format == VK_FORMAT_S8_UINT;
}

VkAttachmentLoadOp Load(bool clear) {
    return clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
}

} // namespace

RenderPasses::~RenderPasses() {
    for (auto& entry : passes)
        vkDestroyRenderPass(device, entry.second, nullptr);
}

VkRenderPass RenderPasses::Find(const RenderPassKey& key) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& entry : passes)
        if (entry.first == key)
            return entry.second;
    const VkRenderPass pass = Create(key);
    if (pass)
        passes.emplace_back(key, pass);
    return pass;
}

RenderPassKey CompatibleKey(const VkFormat* colors, std::uint32_t count, VkFormat depth) {
    RenderPassKey key;
    key.colorCount = count;
    std::copy(colors, colors + count, key.colorFormats);
    key.depthFormat = depth;
    return key;
}

VkRenderPass RenderPasses::Compatible(const VkFormat* colors, std::uint32_t count, VkFormat depth) {
    return Find(CompatibleKey(colors, count, depth));
}

VkRenderPass RenderPasses::Create(const RenderPassKey& key) const {
    VkAttachmentDescription attachments[kRenderTargetSlots + 1] = {};
    VkAttachmentReference colors[kRenderTargetSlots] = {};
    std::uint32_t attachmentCount = 0;
    for (std::uint32_t i = 0; i < key.colorCount; ++i) {
        colors[i] = {VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
        if (key.colorFormats[i] == VK_FORMAT_UNDEFINED)
            continue;
        VkAttachmentDescription& a = attachments[attachmentCount];
        a.format = key.colorFormats[i];
        a.samples = VK_SAMPLE_COUNT_1_BIT;
        a.loadOp = Load(key.clearColor[i]);
        a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        a.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        a.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        colors[i] = {attachmentCount++, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    }
    VkAttachmentReference depth{VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
    if (key.depthFormat != VK_FORMAT_UNDEFINED) {
        VkAttachmentDescription& a = attachments[attachmentCount];
        a.format = key.depthFormat;
        a.samples = VK_SAMPLE_COUNT_1_BIT;
        a.loadOp = Load(key.clearDepth);
        a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        const bool stencil = HasStencilAspect(key.depthFormat);
        // Stencil is not kept (nothing tests or reads it): cleared with the depth, else left undefined.
        a.stencilLoadOp =
            stencil && key.clearStencil ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        a.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        a.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depth = {attachmentCount++, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    }
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = key.colorCount;
    subpass.pColorAttachments = colors;
    subpass.pDepthStencilAttachment = key.depthFormat != VK_FORMAT_UNDEFINED ? &depth : nullptr;
    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = attachmentCount;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass pass = VK_NULL_HANDLE;
    CheckVk(vkCreateRenderPass(device, &info, nullptr, &pass), "vkCreateRenderPass");
    return pass;
}

} // namespace rova::d3d11::vulkan
