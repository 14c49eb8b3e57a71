// Shader modules, the pixel stage's descriptor-set patch, and input-layout checks.
#include "Shaders.h"

#include "Resources.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace rova::d3d11::vulkan {

std::uint64_t NextSerial() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {

constexpr std::uint32_t kOpExtension = 10;
constexpr std::uint32_t kOpDecorate = 71;
constexpr std::uint32_t kOpDecorateId = 332;
constexpr std::uint32_t kOpDecorateString = 5632;
constexpr std::uint32_t kOpMemberDecorateString = 5633;
constexpr std::uint32_t kDecorationDescriptorSet = 34;
constexpr std::uint32_t kDecorationHlslCounterBuffer = 5634;

bool IsHlslInformation(const std::uint32_t* instruction, std::uint32_t count) {
    const std::uint32_t opcode = instruction[0] & 0xffffu;
    if (opcode == kOpDecorateString || opcode == kOpMemberDecorateString)
        return true; // HLSL semantics and user types: reflection only
    if (opcode == kOpDecorateId && count >= 3 && instruction[2] == kDecorationHlslCounterBuffer)
        return true;
    if (opcode == kOpExtension && count >= 2) {
        const char* name = reinterpret_cast<const char*>(instruction + 1);
        const std::size_t room = (count - 1) * 4;
        return strncmp(name, "SPV_GOOGLE_", std::min<std::size_t>(room, 11)) == 0;
    }
    return false;
}

// Drops what the compiler keeps of the HLSL source for reflection (semantics, counter buffers), so that
// drivers need none of the GOOGLE extensions to take the module.
std::vector<std::uint32_t> StripHlslInformation(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint32_t> kept(words.begin(), words.begin() + std::min<std::size_t>(5, words.size()));
    for (std::size_t at = 5; at < words.size();) {
        const std::uint32_t count = words[at] >> 16;
        if (count == 0 || at + count > words.size())
            break;
        if (!IsHlslInformation(&words[at], count))
            kept.insert(kept.end(), words.begin() + at, words.begin() + at + count);
        at += count;
    }
    return kept;
}

// Moves every resource of the module to descriptor set `set`.
void PatchDescriptorSet(std::vector<std::uint32_t>& words, std::uint32_t set) {
    for (std::size_t at = 5; at < words.size();) {
        const std::uint32_t count = words[at] >> 16;
        const std::uint32_t opcode = words[at] & 0xffffu;
        if (count == 0)
            return;
        if (opcode == kOpDecorate && count >= 4 && words[at + 2] == kDecorationDescriptorSet)
            words[at + 3] = set;
        at += count;
    }
}

HRESULT Fail(const std::string& message) {
    LogOnce(message.c_str());
    return E_INVALIDARG;
}

} // namespace

HRESULT Shader::Build(Device& device, const void* code, SIZE_T size, ShaderStage stage) {
    if (!code || size == 0 || size % 4 != 0)
        return Fail("shader creation: the bytecode is not a SPIR-V module");
    std::vector<std::uint32_t> words(size / 4);
    std::memcpy(words.data(), code, size);
    std::string error;
    if (!ReflectShader(words.data(), size, &reflection, &error))
        return Fail("shader creation: " + error);
    if (reflection.stage != stage)
        return Fail("shader creation: the module is not of the stage asked for");
    words = StripHlslInformation(words);
    const std::uint32_t set = stage == ShaderStage::Vertex ? 0 : 1;
    if (set != 0)
        PatchDescriptorSet(words, set);

    std::uint32_t bindings[kConstantBufferSlots], ranges[kConstantBufferSlots];
    std::uint32_t count = 0;
    for (const UniformBuffer& ub : reflection.uniformBuffers) {
        if (ub.binding >= kConstantBufferSlots || ub.size == 0 || ub.size > Arena::kRangeSlack)
            return Fail("shader creation: constant buffer " + std::to_string(ub.binding) + " is not usable");
        bindings[count] = ub.binding;
        ranges[count] = (ub.size + 15) & ~15u;
        ++count;
    }
    setLayout = device.FindSetLayout(bindings, ranges, count,
                                     stage == ShaderStage::Vertex ? VK_SHADER_STAGE_VERTEX_BIT
                                                                  : VK_SHADER_STAGE_FRAGMENT_BIT);
    if (!setLayout)
        return E_OUTOFMEMORY;
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = words.size() * 4;
    info.pCode = words.data();
    return CheckVk(vkCreateShaderModule(device.Handle(), &info, nullptr, &module), "vkCreateShaderModule");
}

void Shader::Destroy(Device& device) {
    if (module)
        vkDestroyShaderModule(device.Handle(), module, nullptr);
}

HRESULT VertexShader::Create(Device* device, const void* code, SIZE_T size, VertexShader** out) {
    VertexShader* shader = new VertexShader(device);
    const HRESULT hr = shader->Build(*device, code, size, ShaderStage::Vertex);
    if (FAILED(hr) || !out) {
        shader->Release();
        return FAILED(hr) ? hr : S_FALSE;
    }
    *out = shader;
    return S_OK;
}

HRESULT PixelShader::Create(Device* device, const void* code, SIZE_T size, PixelShader** out) {
    PixelShader* shader = new PixelShader(device);
    const HRESULT hr = shader->Build(*device, code, size, ShaderStage::Pixel);
    if (FAILED(hr) || !out) {
        shader->Release();
        return FAILED(hr) ? hr : S_FALSE;
    }
    *out = shader;
    return S_OK;
}

std::uint32_t VertexFormatSize(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        return 16;
    case DXGI_FORMAT_R32G32B32_FLOAT:
        return 12;
    case DXGI_FORMAT_R32G32_FLOAT:
        return 8;
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        return 4;
    default:
        return 0;
    }
}

HRESULT InputLayout::Create(Device* device, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                            const void* code, SIZE_T size, InputLayout** out) {
    if (count > 32 || (count > 0 && !elements))
        return E_INVALIDARG;
    ShaderReflection reflection;
    std::string error;
    if (!code || !ReflectShader(code, size, &reflection, &error) || reflection.stage != ShaderStage::Vertex)
        return Fail("CreateInputLayout: the bytecode is not a vertex shader" +
                    (error.empty() ? "" : ": " + error));
    std::uint32_t locations[32];
    if (!MatchInputLayout(reflection, elements, count, locations, &error))
        return Fail("CreateInputLayout: " + error);

    std::vector<VkVertexInputAttributeDescription> attributes;
    std::uint32_t slotMask = 0, instanceMask = 0;
    std::uint32_t slotEnd[kVertexBufferSlots] = {};
    for (UINT i = 0; i < count; ++i) {
        const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
        const std::uint32_t bytes = VertexFormatSize(e.Format);
        if (e.InputSlot >= kVertexBufferSlots || bytes == 0)
            return Fail("CreateInputLayout: element " + std::to_string(i) +
                        " has an unsupported slot or format");
        if (e.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA && e.InstanceDataStepRate != 1)
            return Fail("CreateInputLayout: instance step rates other than 1 are not supported");
        const std::uint32_t offset =
            e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? slotEnd[e.InputSlot] : e.AlignedByteOffset;
        slotEnd[e.InputSlot] = offset + bytes;
        slotMask |= 1u << e.InputSlot;
        if (e.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA)
            instanceMask |= 1u << e.InputSlot;
        if (locations[i] != kNoLocation)
            attributes.push_back({locations[i], e.InputSlot, VulkanFormat(e.Format), offset});
    }
    if (!out)
        return S_FALSE;
    InputLayout* layout = new InputLayout(device);
    layout->attributes = std::move(attributes);
    layout->slotMask = slotMask;
    layout->instanceMask = instanceMask;
    *out = layout;
    return S_OK;
}

} // namespace rova::d3d11::vulkan
