// Pipeline construction with Direct3D 11's default fixed-function state, for dynamic rendering, after
// the stages are linked the way Direct3D 11 links them (see Shaders.h for what is supported).
#include "Pipelines.h"

#include "DeviceCore.h"
#include "RenderPasses.h"
#include "Shaders.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace rova::d3d11::vulkan {

std::size_t PipelineCache::KeyHash::operator()(const PipelineKey& key) const {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&key);
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = 0; i < sizeof key; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return static_cast<std::size_t>(hash);
}

PipelineCache::PipelineCache(DeviceCore& owner) : device(owner) {
    VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    CheckVk(vkCreatePipelineCache(device.Handle(), &info, nullptr, &cache), "vkCreatePipelineCache");
}

PipelineCache::~PipelineCache() {
    for (auto& [key, resolved] : pipelines)
        if (resolved.pipeline)
            vkDestroyPipeline(device.Handle(), resolved.pipeline, nullptr);
    for (auto& [key, layout] : layouts)
        vkDestroyPipelineLayout(device.Handle(), layout, nullptr);
    for (VkPipelineLayout layout : compatibleLayouts)
        vkDestroyPipelineLayout(device.Handle(), layout, nullptr);
    if (cache)
        vkDestroyPipelineCache(device.Handle(), cache, nullptr);
}

std::size_t PipelineCache::Size() {
    std::lock_guard<std::mutex> lock(mutex);
    return pipelines.size();
}

ResolvedPipeline PipelineCache::Find(const PipelineKey& key, const PipelineSources& sources) {
    // Built under the lock: misses happen in the first frames only, and concurrent misses mostly want the
    // same pipeline, which is then built once.
    std::lock_guard<std::mutex> lock(mutex);
    auto found = pipelines.find(key);
    if (found != pipelines.end())
        return found->second;
    ResolvedPipeline resolved;
    Linked linked;
    std::string problem = Link(sources, key, &linked);
    if (problem.empty())
        problem = LimitProblem(sources);
    if (!problem.empty())
        LogOnce(("draws are skipped: " + problem).c_str());
    else if ((resolved.layout = LayoutFor(sources.vertexShader, sources.pixelShader)))
        resolved.pipeline = Build(key, sources, linked, resolved.layout);
    pipelines.emplace(key, resolved);
    return resolved;
}

// Both stages' constant buffers are dynamic uniform buffers of one pipeline layout (see Limits.h).
std::string PipelineCache::LimitProblem(const PipelineSources& sources) const {
    const std::uint32_t count = sources.vertexShader->ConstantBuffers()->count +
                                (sources.pixelShader ? sources.pixelShader->ConstantBuffers()->count : 0);
    const std::uint32_t perPipeline = device.ConstantBuffersPerPipeline();
    if (count <= perPipeline)
        return {};
    return "the vertex and pixel shaders use " + std::to_string(count) +
           " constant buffers together, which this device does not support: it binds " +
           std::to_string(perPipeline) + " in one pipeline";
}

VkPipelineLayout PipelineCache::LayoutFor(const VertexShader* vs, const PixelShader* ps) {
    const SetLayout* empty = device.FindSetLayout(nullptr, nullptr, 0, VK_SHADER_STAGE_ALL_GRAPHICS);
    const SetLayout* vsSet = vs->ConstantBuffers();
    const SetLayout* psSet = ps ? ps->ConstantBuffers() : empty;
    auto found = layouts.find({vsSet, psSet});
    if (found != layouts.end())
        return found->second;
    const VkPipelineLayout layout = CreateLayout(vsSet, psSet);
    if (layout)
        layouts.emplace(std::make_pair(vsSet, psSet), layout);
    return layout;
}

VkPipelineLayout PipelineCache::LendLayout(VkPipelineLayout shared, const VertexShader* vs,
                                           const PixelShader* ps) {
    std::lock_guard<std::mutex> lock(mutex);
    auto idle = idleLayouts.find(shared);
    if (idle != idleLayouts.end()) {
        const VkPipelineLayout lent = idle->second;
        idleLayouts.erase(idle);
        return lent;
    }
    const SetLayout* empty = device.FindSetLayout(nullptr, nullptr, 0, VK_SHADER_STAGE_ALL_GRAPHICS);
    const VkPipelineLayout made = CreateLayout(vs->ConstantBuffers(), ps ? ps->ConstantBuffers() : empty);
    if (made)
        compatibleLayouts.push_back(made);
    return made;
}

void PipelineCache::ReturnLayout(VkPipelineLayout shared, VkPipelineLayout lent) {
    std::lock_guard<std::mutex> lock(mutex);
    idleLayouts.emplace(shared, lent);
}

VkPipelineLayout PipelineCache::CreateLayout(const SetLayout* vsSet, const SetLayout* psSet) {
    if (!vsSet || !psSet)
        return VK_NULL_HANDLE;
    VkDescriptorSetLayout sets[kStageCount] = {vsSet->handle, psSet->handle};
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = kStageCount;
    info.pSetLayouts = sets;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (FAILED(CheckVk(vkCreatePipelineLayout(device.Handle(), &info, nullptr, &layout),
                       "vkCreatePipelineLayout")))
        return VK_NULL_HANDLE;
    return layout;
}

namespace {

constexpr std::uint32_t kMaxVertexAttributes = 32; // input-layout elements

std::string Semantic(const ShaderInput& v) {
    return v.semanticName + std::to_string(v.semanticIndex);
}

ComponentType FormatType(VkFormat format) {
    switch (format) {
    case VK_FORMAT_R32G32B32A32_SINT:
    case VK_FORMAT_R32G32B32_SINT:
    case VK_FORMAT_R32G32_SINT:
    case VK_FORMAT_R32_SINT:
        return ComponentType::Int;
    case VK_FORMAT_R32G32B32A32_UINT:
    case VK_FORMAT_R32G32B32_UINT:
    case VK_FORMAT_R32G32_UINT:
    case VK_FORMAT_R32_UINT:
        return ComponentType::Uint;
    default:
        return ComponentType::Float;
    }
}

// Every vertex input must be fed by an attribute of its numeric type (the layout may have been made for
// another shader, or none is bound).
std::string CheckVertexInputs(const ShaderReflection& vs, const InputLayout* layout) {
    for (const ShaderInput& input : vs.inputs) {
        const VkVertexInputAttributeDescription* fed = nullptr;
        if (layout)
            for (const VkVertexInputAttributeDescription& a : layout->Attributes())
                if (a.location == input.location)
                    fed = &a;
        if (!fed)
            return "the vertex shader's input " + Semantic(input) +
                   (layout ? " is fed by no element of the bound input layout"
                           : " is fed by no input layout");
        if (FormatType(fed->format) != input.componentType)
            return "the bound input layout feeds the vertex shader's input " + Semantic(input) +
                   " with another numeric type";
    }
    return {};
}

// Pixel inputs take the vertex output of the same semantic; those without one read zero; outputs
// without an input are dropped (Vulkan would warn of them).
std::string LinkPixelInputs(const ShaderReflection& vs, const ShaderReflection& ps, Linked* linked) {
    std::vector<bool> read(vs.outputs.size(), false);
    for (const ShaderInput& input : ps.inputs) {
        const auto output = std::find_if(vs.outputs.begin(), vs.outputs.end(), [&](const ShaderInput& o) {
            return o.semanticName == input.semanticName && o.semanticIndex == input.semanticIndex;
        });
        if (output == vs.outputs.end() || input.semanticName.empty()) {
            linked->zeroed.push_back(input.id);
            continue;
        }
        if (output->componentType != input.componentType || output->componentCount < input.componentCount)
            return "the pixel shader's input " + Semantic(input) + " (" +
                   std::to_string(input.componentCount) +
                   " components) does not match the vertex shader's output (" +
                   std::to_string(output->componentCount) + " components" +
                   (output->componentType != input.componentType ? ", another numeric type)" : ")");
        if (output->location != input.location)
            linked->locations.push_back({input.id, output->location});
        read[static_cast<std::size_t>(output - vs.outputs.begin())] = true;
    }
    for (std::size_t i = 0; i < vs.outputs.size(); ++i)
        if (!read[i])
            linked->unread.push_back(vs.outputs[i].id);
    return {};
}

// Every render target here has a float or normalized format: an integer output cannot be written to one.
// Every bound target must be written: Vulkan would write undefined values to one the shader leaves.
std::string CheckPixelOutputs(const ShaderReflection& ps, const PipelineKey& key) {
    for (const ShaderInput& output : ps.outputs)
        if (output.location < key.colorCount && output.componentType != ComponentType::Float)
            return "the pixel shader writes SV_Target" + std::to_string(output.location) +
                   " as integers, which the bound render target's format cannot take";
    for (std::uint32_t slot = 0; slot < key.colorCount; ++slot) {
        const bool written = std::any_of(ps.outputs.begin(), ps.outputs.end(),
                                         [&](const ShaderInput& output) { return output.location == slot; });
        if (!written && key.colorFormats[slot] != VK_FORMAT_UNDEFINED)
            return "the pixel shader writes no SV_Target" + std::to_string(slot) +
                   ", which the render target bound at slot " + std::to_string(slot) + " needs";
    }
    return {};
}

// A module of the pipeline's own, made only when the stages need relinking (null: use the shader's).
VkShaderModule Variant(VkDevice device, const std::vector<std::uint32_t>& words,
                       const std::vector<std::pair<std::uint32_t, std::uint32_t>>& locations,
                       const std::vector<std::uint32_t>& privatized, bool* failed) {
    if (locations.empty() && privatized.empty())
        return VK_NULL_HANDLE;
    const std::vector<std::uint32_t> relinked = RelinkInterface(words, locations, privatized);
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = relinked.size() * 4;
    info.pCode = relinked.data();
    VkShaderModule module = VK_NULL_HANDLE;
    if (FAILED(CheckVk(vkCreateShaderModule(device, &info, nullptr, &module), "vkCreateShaderModule")))
        *failed = true;
    return module;
}

bool HasStencil(VkFormat format) {
    return format == VK_FORMAT_D24_UNORM_S8_UINT || format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

VkPrimitiveTopology Topology(std::uint32_t d3d) {
    switch (d3d) {
    case D3D_PRIMITIVE_TOPOLOGY_POINTLIST:
        return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case D3D_PRIMITIVE_TOPOLOGY_LINELIST:
        return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP:
        return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    default:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

} // namespace

std::string Link(const PipelineSources& sources, const PipelineKey& key, Linked* linked) {
    const ShaderReflection& vs = sources.vertexShader->Reflection();
    std::string problem = CheckVertexInputs(vs, sources.inputLayout);
    if (problem.empty() && sources.pixelShader)
        problem = LinkPixelInputs(vs, sources.pixelShader->Reflection(), linked);
    if (problem.empty() && sources.pixelShader)
        problem = CheckPixelOutputs(sources.pixelShader->Reflection(), key);
    return problem;
}

VkPipeline PipelineCache::Build(const PipelineKey& key, const PipelineSources& sources, const Linked& linked,
                                VkPipelineLayout layout) {
    bool failed = false;
    const VkShaderModule ownVertex =
        Variant(device.Handle(), sources.vertexShader->Words(), {}, linked.unread, &failed);
    const VkShaderModule ownPixel =
        sources.pixelShader
            ? Variant(device.Handle(), sources.pixelShader->Words(), linked.locations, linked.zeroed, &failed)
            : VK_NULL_HANDLE;
    VkPipelineShaderStageCreateInfo stages[2] = {};
    stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = ownVertex ? ownVertex : sources.vertexShader->Module();
    stages[0].pName = sources.vertexShader->EntryPoint();
    std::uint32_t stageCount = 1;
    if (sources.pixelShader) {
        stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = ownPixel ? ownPixel : sources.pixelShader->Module();
        stages[1].pName = sources.pixelShader->EntryPoint();
        stageCount = 2;
    }

    VkVertexInputBindingDescription bindings[kVertexBufferSlots];
    std::uint32_t bindingCount = 0;
    VkVertexInputAttributeDescription attributes[kMaxVertexAttributes];
    std::uint32_t attributeCount = 0;
    VkPipelineVertexInputStateCreateInfo vertexInput{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    if (sources.inputLayout) {
        for (std::uint32_t slot = 0; slot < kVertexBufferSlots; ++slot)
            if (sources.inputLayout->SlotMask() & (1u << slot))
                bindings[bindingCount++] = {slot, key.strides[slot],
                                            sources.inputLayout->PerInstance(slot)
                                                ? VK_VERTEX_INPUT_RATE_INSTANCE
                                                : VK_VERTEX_INPUT_RATE_VERTEX};
        // Only what this vertex shader reads: the layout may have been made for another one.
        for (const VkVertexInputAttributeDescription& a : sources.inputLayout->Attributes())
            for (const ShaderInput& input : sources.vertexShader->Reflection().inputs)
                if (input.location == a.location)
                    attributes[attributeCount++] = a;
        vertexInput.vertexBindingDescriptionCount = bindingCount;
        vertexInput.pVertexBindingDescriptions = bindings;
        vertexInput.vertexAttributeDescriptionCount = attributeCount;
        vertexInput.pVertexAttributeDescriptions = attributes;
    }

    VkPipelineInputAssemblyStateCreateInfo assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = Topology(key.topology);
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    // The viewport is flipped (negative height) so that clip-space y points up as in Direct3D; screen
    // winding is then Direct3D's, whose default front face is clockwise.
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_BACK_BIT;
    raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depth.depthTestEnable = key.depthFormat != VK_FORMAT_UNDEFINED;
    depth.depthWriteEnable = key.depthFormat != VK_FORMAT_UNDEFINED;
    depth.depthCompareOp = VK_COMPARE_OP_LESS;
    VkPipelineColorBlendAttachmentState blends[kRenderTargetSlots] = {};
    // Without a pixel shader Direct3D writes no colour (depth still is); Vulkan would write undefined values.
    for (VkPipelineColorBlendAttachmentState& blend : blends)
        blend.colorWriteMask = sources.pixelShader ? VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                                         VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT
                                                   : 0;
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = key.colorCount;
    blend.pAttachments = blends;
    const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamics;

    VkFormat colorFormats[kRenderTargetSlots];
    for (std::uint32_t i = 0; i < key.colorCount; ++i)
        colorFormats[i] = static_cast<VkFormat>(key.colorFormats[i]);
    VkPipelineRenderingCreateInfoKHR rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO_KHR};
    rendering.colorAttachmentCount = key.colorCount;
    rendering.pColorAttachmentFormats = colorFormats;
    rendering.depthAttachmentFormat = static_cast<VkFormat>(key.depthFormat);
    rendering.stencilAttachmentFormat =
        HasStencil(rendering.depthAttachmentFormat) ? rendering.depthAttachmentFormat : VK_FORMAT_UNDEFINED;

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    if (RenderPasses* passes = device.Passes())
        info.renderPass = passes->Compatible(colorFormats, key.colorCount, rendering.depthAttachmentFormat);
    else
        info.pNext = &rendering;
    info.stageCount = stageCount;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (!failed)
        CheckVk(vkCreateGraphicsPipelines(device.Handle(), cache, 1, &info, nullptr, &pipeline),
                "vkCreateGraphicsPipelines");
    for (VkShaderModule own : {ownVertex, ownPixel})
        if (own)
            vkDestroyShaderModule(device.Handle(), own, nullptr);
    return pipeline;
}

ResolvedPipeline PipelineFrontCache::Miss(const PipelineKey& key, PipelineCache& shared,
                                          const PipelineSources& sources) {
    Entry& entry = entries[next];
    next = (next + 1) % (sizeof entries / sizeof entries[0]);
    entry.used = true;
    entry.key = key;
    entry.resolved = shared.Find(key, sources);
    return entry.resolved;
}

} // namespace rova::d3d11::vulkan
