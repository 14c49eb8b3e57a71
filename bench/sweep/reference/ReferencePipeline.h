// The raw renderer's shaders, render pass and graphics pipeline: the program's own shaders (compiled from
// "Tutorial05.fx" by our layer's HLSL compiler: at run time on Linux, at build time for Windows), the
// cube's vertex layout, and Direct3D's default state: back faces culled, clockwise front faces, depth test
// less with writes, no blending, a negative-height viewport over the whole target.
#pragma once

#include "ShaderReflection.h"
#include "platform/Platform.h"
#include "reference/ReferenceDevice.h"

#include <string>
#include <vector>

namespace rova::bench {

inline constexpr VkFormat kColorFormat = VK_FORMAT_R8G8B8A8_UNORM;

struct CompiledShader {
    std::vector<std::uint32_t> code;
    d3d11::ShaderReflection reflection;
};

// The shader's SPIR-V (the program's from shaderFile, UTF-8, or the ladder's) and its reflection.
bool LoadShader(platform::ReferenceShader shader, const std::string& shaderFile, CompiledShader* out,
                std::string* error);

// The cube's pipeline with Direct3D's default state, a static viewport and scissor over the target.
VkPipeline CreateCubePipeline(ReferenceDevice& device, const CompiledShader& vs, const CompiledShader& ps,
                              VkPipelineLayout layout, VkRenderPass renderPass, unsigned width,
                              unsigned height, std::string* error);

// The colour and depth attachments, both cleared on load, colour stored and left as an attachment.
VkRenderPass CreateCubeRenderPass(ReferenceDevice& device, VkFormat depthFormat);

// D24S8 where the device renders it, else D32S8.
VkFormat ChooseDepthFormat(const ReferenceDevice& device);

// Copies a colour target left in COLOR_ATTACHMENT_OPTIMAL by the last frame into `readback`, for the host.
void RecordCapture(const DeviceCommands& vk, VkCommandBuffer commands, VkImage image, unsigned width,
                   unsigned height, const DeviceBuffer& readback);

} // namespace rova::bench
