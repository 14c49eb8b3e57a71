// Shaders from the platform (Platform.h) and the layer's SPIR-V reflection; everything else plain Vulkan.
#include "reference/ReferencePipeline.h"

#include "ShaderReflection.h"
#include "reference/CubeStream.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace rova::bench {
bool LoadShader(platform::ReferenceShader shader, const std::string& shaderFile, CompiledShader* out,
                std::string* error) {
    if (!platform::ReferenceShaderCode(shader, shaderFile, &out->code, error))
        return false;
    if (!d3d11::ReflectShader(out->code.data(), out->code.size() * 4, &out->reflection, error)) {
        *error = "cannot reflect the shader compiled from " +
                 (shader == platform::ReferenceShader::ProgramVertex ||
                          shader == platform::ReferenceShader::ProgramPixel
                      ? shaderFile
                      : std::string("Ladder.hlsl")) +
                 ": " + *error;
        return false;
    }
    return true;
}

namespace {

// The module as ROVA's layer gives it to its device: ROVA's device, when lent, enables no GOOGLE extension.
VkShaderModule CreateModule(ReferenceDevice& device, const CompiledShader& shader) {
    const std::vector<std::uint32_t> code = d3d11::StripHlslInformation(shader.code);
    auto info = MakeInfo<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    info.codeSize = code.size() * 4;
    info.pCode = code.data();
    VkShaderModule module = VK_NULL_HANDLE;
    device.Check(device.Vk().CreateShaderModule(device.Device(), &info, nullptr, &module),
                 "vkCreateShaderModule");
    return module;
}

// The cube's two vertex elements fed to the locations the vertex shader gives their semantics.
bool VertexAttributes(const d3d11::ShaderReflection& vs, std::vector<VkVertexInputAttributeDescription>* out,
                      std::string* error) {
    for (const d3d11::ShaderInput& input : vs.inputs) {
        if (input.semanticName == "POSITION" && input.semanticIndex == 0)
            out->push_back({input.location, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(CubeVertex, position)});
        else if (input.semanticName == "COLOR" && input.semanticIndex == 0)
            out->push_back({input.location, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(CubeVertex, color)});
        else {
            *error = "the vertex shader asks for an input the cube does not have: " + input.semanticName;
            return false;
        }
    }
    return true;
}

struct FixedState {
    VkVertexInputBindingDescription binding{0, sizeof(CubeVertex), VK_VERTEX_INPUT_RATE_VERTEX};
    VkPipelineVertexInputStateCreateInfo vertexInput = MakeInfo<VkPipelineVertexInputStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    VkPipelineInputAssemblyStateCreateInfo assembly = MakeInfo<VkPipelineInputAssemblyStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    VkViewport viewport{};
    VkRect2D scissor{};
    VkPipelineViewportStateCreateInfo viewportState =
        MakeInfo<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    VkPipelineRasterizationStateCreateInfo raster = MakeInfo<VkPipelineRasterizationStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    VkPipelineMultisampleStateCreateInfo multisample = MakeInfo<VkPipelineMultisampleStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    VkPipelineDepthStencilStateCreateInfo depth = MakeInfo<VkPipelineDepthStencilStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    VkPipelineColorBlendAttachmentState blendAttachment{};
    VkPipelineColorBlendStateCreateInfo blend = MakeInfo<VkPipelineColorBlendStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);

    FixedState(const std::vector<VkVertexInputAttributeDescription>& attributes, unsigned width,
               unsigned height) {
        vertexInput.vertexBindingDescriptionCount = 1;
        vertexInput.pVertexBindingDescriptions = &binding;
        vertexInput.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
        vertexInput.pVertexAttributeDescriptions = attributes.data();
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        // Direct3D's y-down window space over Vulkan's y-down framebuffer with clip-space y up.
        viewport = {0, static_cast<float>(height), static_cast<float>(width), -static_cast<float>(height), 0,
                    1};
        scissor = {{0, 0}, {width, height}};
        viewportState.viewportCount = 1;
        viewportState.pViewports = &viewport;
        viewportState.scissorCount = 1;
        viewportState.pScissors = &scissor;
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = VK_CULL_MODE_BACK_BIT;
        raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
        raster.lineWidth = 1.0f;
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        depth.depthTestEnable = VK_TRUE;
        depth.depthWriteEnable = VK_TRUE;
        depth.depthCompareOp = VK_COMPARE_OP_LESS;
        blendAttachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                         VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
        blend.attachmentCount = 1;
        blend.pAttachments = &blendAttachment;
    }
};

} // namespace

VkPipeline CreateCubePipeline(ReferenceDevice& device, const CompiledShader& vs, const CompiledShader& ps,
                              VkPipelineLayout layout, VkRenderPass renderPass, unsigned width,
                              unsigned height, std::string* error) {
    std::vector<VkVertexInputAttributeDescription> attributes;
    if (!VertexAttributes(vs.reflection, &attributes, error))
        return VK_NULL_HANDLE;
    VkShaderModule vsModule = CreateModule(device, vs);
    VkShaderModule psModule = CreateModule(device, ps);
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                 nullptr,
                 0,
                 VK_SHADER_STAGE_VERTEX_BIT,
                 vsModule,
                 vs.reflection.entryPoint.c_str(),
                 nullptr};
    stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                 nullptr,
                 0,
                 VK_SHADER_STAGE_FRAGMENT_BIT,
                 psModule,
                 ps.reflection.entryPoint.c_str(),
                 nullptr};
    FixedState state(attributes, width, height);
    auto info = MakeInfo<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &state.vertexInput;
    info.pInputAssemblyState = &state.assembly;
    info.pViewportState = &state.viewportState;
    info.pRasterizationState = &state.raster;
    info.pMultisampleState = &state.multisample;
    info.pDepthStencilState = &state.depth;
    info.pColorBlendState = &state.blend;
    info.layout = layout;
    info.renderPass = renderPass;
    VkPipeline pipeline = VK_NULL_HANDLE;
    bool created = vsModule != VK_NULL_HANDLE && psModule != VK_NULL_HANDLE &&
                   device.Check(device.Vk().CreateGraphicsPipelines(device.Device(), VK_NULL_HANDLE, 1, &info,
                                                                    nullptr, &pipeline),
                                "vkCreateGraphicsPipelines");
    device.Vk().DestroyShaderModule(device.Device(), vsModule, nullptr);
    device.Vk().DestroyShaderModule(device.Device(), psModule, nullptr);
    if (!created)
        *error = "cannot create the graphics pipeline";
    return created ? pipeline : VK_NULL_HANDLE;
}

VkRenderPass CreateCubeRenderPass(ReferenceDevice& device, VkFormat depthFormat) {
    VkAttachmentDescription attachments[2]{};
    attachments[0].format = kColorFormat;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachments[1] = attachments[0];
    attachments[1].format = depthFormat;
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &color;
    subpass.pDepthStencilAttachment = &depth;
    const VkPipelineStageFlags attachmentStages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                                  VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                                  VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    const VkAccessFlags attachmentWrites =
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    // Frames in flight may share a target: each frame's attachment writes wait for the previous frame's,
    // and for a capture's copy. Nothing waits at the end of the pass: a capture makes its own barrier.
    VkSubpassDependency dependencies[1]{};
    dependencies[0] = {VK_SUBPASS_EXTERNAL,
                       0,
                       attachmentStages | VK_PIPELINE_STAGE_TRANSFER_BIT,
                       attachmentStages,
                       attachmentWrites,
                       attachmentWrites | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT,
                       0};
    auto info = MakeInfo<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.attachmentCount = 2;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = dependencies;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    device.Check(device.Vk().CreateRenderPass(device.Device(), &info, nullptr, &renderPass),
                 "vkCreateRenderPass");
    return renderPass;
}

VkFormat ChooseDepthFormat(const ReferenceDevice& device) {
    const VkFormatFeatureFlags depthFeature = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    return device.SupportsAttachment(VK_FORMAT_D24_UNORM_S8_UINT, depthFeature)
               ? VK_FORMAT_D24_UNORM_S8_UINT
               : VK_FORMAT_D32_SFLOAT_S8_UINT;
}

void RecordCapture(const DeviceCommands& vk, VkCommandBuffer commands, VkImage image, unsigned width,
                   unsigned height, const DeviceBuffer& readback) {
    auto toCopy = MakeInfo<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    toCopy.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    toCopy.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    toCopy.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    toCopy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    toCopy.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toCopy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toCopy.image = image;
    toCopy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vk.CmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                          VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &toCopy);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    vk.CmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1,
                            &region);
    auto toHost = MakeInfo<VkBufferMemoryBarrier>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER);
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.buffer = readback.buffer;
    toHost.size = VK_WHOLE_SIZE;
    vk.CmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr,
                          1, &toHost, 0, nullptr);
}

} // namespace rova::bench
