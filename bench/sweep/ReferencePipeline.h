// The reference's render pass and graphics pipeline: the program's own shaders (compiled from
// "Tutorial05.fx" by the same HLSL compiler layer), the cube's vertex layout, one dynamic uniform
// buffer for the 192-byte record, and Direct3D's default state: back faces culled, clockwise front
// faces, depth test less with writes, no blending, a negative-height viewport over the whole target.
#pragma once

#include "ReferenceDevice.h"
#include "ShaderReflection.h"

#include <d3dcompiler.h>

#include <string>
#include <vector>

namespace rova::bench {

inline constexpr VkFormat kColorFormat = VK_FORMAT_R8G8B8A8_UNORM;

struct ReferencePipeline {
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::uint32_t uniformSet = 0; // where register b0 arrives
    std::uint32_t uniformBinding = 0;
};

struct CompiledShader {
    std::vector<std::uint32_t> code;
    d3d11::ShaderReflection reflection;
};

// Through the program's HLSL compiler (D3DCompileFromFile) and the layer's SPIR-V reflection.
bool CompileShader(const std::string& file, const char* entry, const char* profile,
                   const D3D_SHADER_MACRO* defines, CompiledShader* out, std::string* error);

// The cube's pipeline with Direct3D's default state, a static viewport and scissor over the target.
VkPipeline CreateCubePipeline(ReferenceDevice& device, const CompiledShader& vs, const CompiledShader& ps,
                              VkPipelineLayout layout, VkRenderPass renderPass, unsigned width,
                              unsigned height, std::string* error);

// The colour and depth attachments, both cleared on load, colour stored and left as an attachment.
VkRenderPass CreateCubeRenderPass(ReferenceDevice& device, VkFormat depthFormat);

// D24S8 where the device renders it, else D32S8.
VkFormat ChooseDepthFormat(const ReferenceDevice& device);

// shaderFile: the path of "Tutorial05.fx". False, with the reason in *error, on any failure.
bool CreateReferencePipeline(ReferenceDevice& device, const std::string& shaderFile, unsigned width,
                             unsigned height, ReferencePipeline* out, std::string* error);
void DestroyReferencePipeline(ReferenceDevice& device, ReferencePipeline* pipeline);

// Copies a colour target left in COLOR_ATTACHMENT_OPTIMAL by the last frame into `readback`, for the host.
void RecordCapture(VkCommandBuffer commands, VkImage image, unsigned width, unsigned height,
                   const DeviceBuffer& readback);

// Another pipeline layout identical to the pipeline's own (so compatible with it): a recording thread
// of its own binds through it, since drivers may count references on the layout at every bind.
VkPipelineLayout CreateCompatibleLayout(ReferenceDevice& device, const ReferencePipeline& pipeline);

} // namespace rova::bench
