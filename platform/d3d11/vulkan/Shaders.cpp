// Shader modules, the pixel stage's descriptor-set patch, the per-pipeline relinking of the stage
// interface, and input-layout checks.
#include "Shaders.h"

#include "../Contract.h"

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

// The SPIR-V grammar's numbers used here.
constexpr std::uint32_t kOpEntryPoint = 15;
constexpr std::uint32_t kOpTypePointer = 32;
constexpr std::uint32_t kOpConstantNull = 46;
constexpr std::uint32_t kOpVariable = 59;
constexpr std::uint32_t kOpAccessChain = 65;
constexpr std::uint32_t kOpInBoundsAccessChain = 66;
constexpr std::uint32_t kOpDecorate = 71;
constexpr std::uint32_t kDecorationLocation = 30;
constexpr std::uint32_t kDecorationDescriptorSet = 34;
constexpr std::uint32_t kStoragePrivate = 6;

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

// What the API allows and this device does not do: E_NOTIMPL, and the line (once per text).
HRESULT NotSupported(const std::string& message) {
    LogOnce(message);
    return E_NOTIMPL;
}

const char* StageName(ShaderStage stage) {
    return stage == ShaderStage::Vertex ? "CreateVertexShader" : "CreatePixelShader";
}

// The format an attribute is read with: the element's, with the numeric type the shader's input has.
// Direct3D 11 hands a 32-bit float element's bits to an integer input unchanged; so does an SINT/UINT
// format of the same size.
VkFormat AttributeFormat(DXGI_FORMAT format, ComponentType type) {
    if (type == ComponentType::Float)
        return VulkanFormat(format);
    const bool sint = type == ComponentType::Int;
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        return sint ? VK_FORMAT_R32G32B32A32_SINT : VK_FORMAT_R32G32B32A32_UINT;
    case DXGI_FORMAT_R32G32B32_FLOAT:
        return sint ? VK_FORMAT_R32G32B32_SINT : VK_FORMAT_R32G32B32_UINT;
    case DXGI_FORMAT_R32G32_FLOAT:
        return sint ? VK_FORMAT_R32G32_SINT : VK_FORMAT_R32G32_UINT;
    case DXGI_FORMAT_R32_FLOAT:
        return sint ? VK_FORMAT_R32_SINT : VK_FORMAT_R32_UINT;
    default:
        return VK_FORMAT_UNDEFINED;
    }
}

// What a capability the device does not enable stands for in HLSL; null for those it needs no feature for.
const char* UnsupportedCapability(std::uint32_t capability, std::string* other) {
    switch (capability) {
    case 0:  // Matrix
    case 1:  // Shader
    case 51: // DerivativeControl
    case 46: // SampledBuffer, ImageBuffer: need no feature (the front end may leave them in a stage that
    case 47: // does not use the buffer; a stage that does is refused by its resource)
        return nullptr;
    case 2:
        return "SV_PrimitiveID or another geometry-stage value";
    case 3:
        return "a tessellation-stage value";
    case 9:
    case 22:
    case 39:
        return "8- or 16-bit values";
    case 10:
        return "double";
    case 11:
        return "64-bit integers";
    case 32:
        return "SV_ClipDistance";
    case 33:
        return "SV_CullDistance";
    case 35:
        return "SV_SampleIndex or per-sample interpolation";
    case 57:
        return "SV_ViewportArrayIndex";
    default:
        *other = "SPIR-V capability " + std::to_string(capability);
        return other->c_str();
    }
}

const char* TypeName(ComponentType type) {
    switch (type) {
    case ComponentType::Float:
        return "float";
    case ComponentType::Int:
        return "int";
    case ComponentType::Uint:
        return "uint";
    default:
        return "non-32-bit";
    }
}

} // namespace

HRESULT Shader::Build(DeviceCore& device, const void* code, SIZE_T size, ShaderStage stage) {
    const std::string problem = ShaderProblem(code, size, stage, &reflection);
    if (!problem.empty())
        return Forbidden(StageName(stage), problem);
    std::vector<std::uint32_t> words(size / 4); // the member keeps the final form
    std::memcpy(words.data(), code, size);
    // Resources first: a resource's own capability (a RWBuffer's ImageBuffer) is better said as the resource.
    if (!reflection.otherResources.empty()) {
        const OtherResource& resource = reflection.otherResources.front();
        return NotSupported(std::string(StageName(stage)) + ": the shader uses " + resource.kind +
                            (resource.reg.empty() ? "" : " (" + resource.reg + ")") +
                            ", which this device does not support");
    }
    std::string capability;
    for (std::uint32_t c : reflection.capabilities)
        if (const char* what = UnsupportedCapability(c, &capability))
            return NotSupported(std::string(StageName(stage)) + ": the shader uses " + what +
                                ", which this device does not support");
    if (stage == ShaderStage::Vertex && !reflection.writesPosition)
        return NotSupported(
            "CreateVertexShader: the shader writes no SV_Position, which this device needs to "
            "draw (stream output, the other use of such a shader, is not supported)");
    for (const std::vector<ShaderInput>* list : {&reflection.inputs, &reflection.outputs})
        for (const ShaderInput& v : *list)
            if (!v.singleLocation || v.componentType == ComponentType::Other)
                return NotSupported(
                    std::string(StageName(stage)) + ": the shader's " +
                    (list == &reflection.inputs ? "input " : "output ") + v.semanticName +
                    std::to_string(v.semanticIndex) +
                    " is a matrix, array or non-32-bit value, which this device does not support");
    words = d3d11::StripHlslInformation(words);
    const std::uint32_t set = stage == ShaderStage::Vertex ? 0 : 1;
    if (set != 0)
        PatchDescriptorSet(words, set);

    std::uint32_t bindings[kConstantBufferSlots], ranges[kConstantBufferSlots];
    std::uint32_t count = 0;
    for (const UniformBuffer& ub : reflection.uniformBuffers) {
        if (ub.set != 0 || ub.binding >= kConstantBufferSlots || ub.size == 0 ||
            ub.size > kConstantBufferBytes)
            return NotSupported(std::string(StageName(stage)) + ": constant buffer b" +
                                std::to_string(ub.binding) + " of space" + std::to_string(ub.set) + " (" +
                                std::to_string(ub.size) +
                                " bytes) is not supported: this device takes b0 to b13 of space0, of 1 byte "
                                "to 64 KiB");
        bindings[count] = ub.binding;
        ranges[count] = (ub.size + 15) & ~15u;
        ++count;
    }
    const std::uint32_t perPipeline = device.ConstantBuffersPerPipeline();
    if (count > perPipeline)
        return NotSupported(std::string(StageName(stage)) + ": the shader uses " + std::to_string(count) +
                            " constant buffers, which this device does not support: it binds " +
                            std::to_string(perPipeline) + " in one pipeline");
    setLayout = device.FindSetLayout(bindings, ranges, count,
                                     stage == ShaderStage::Vertex ? VK_SHADER_STAGE_VERTEX_BIT
                                                                  : VK_SHADER_STAGE_FRAGMENT_BIT);
    if (!setLayout)
        return E_OUTOFMEMORY;
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = words.size() * 4;
    info.pCode = words.data();
    this->words = words;
    return CheckVk(vkCreateShaderModule(device.Handle(), &info, nullptr, &module), "vkCreateShaderModule");
}

void Shader::Destroy(DeviceCore& device) {
    if (module)
        vkDestroyShaderModule(device.Handle(), module, nullptr);
}

HRESULT VertexShader::Create(Device* device, const void* code, SIZE_T size, VertexShader** out) {
    VertexShader* shader = new VertexShader(device);
    const HRESULT hr = shader->Build(shader->Core(), code, size, ShaderStage::Vertex);
    if (FAILED(hr) || !out) {
        shader->Release();
        return FAILED(hr) ? hr : S_FALSE;
    }
    *out = shader;
    return S_OK;
}

HRESULT PixelShader::Create(Device* device, const void* code, SIZE_T size, PixelShader** out) {
    PixelShader* shader = new PixelShader(device);
    const HRESULT hr = shader->Build(shader->Core(), code, size, ShaderStage::Pixel);
    if (FAILED(hr) || !out) {
        shader->Release();
        return FAILED(hr) ? hr : S_FALSE;
    }
    *out = shader;
    return S_OK;
}

namespace {

std::uint32_t Word(std::uint32_t count, std::uint32_t opcode) {
    return count << 16 | opcode;
}

bool Contains(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Words of the literal string at words[at], counting its terminating zero.
std::uint32_t StringWords(const std::vector<std::uint32_t>& words, std::size_t at, std::size_t end) {
    std::uint32_t n = 0;
    while (at + n < end) {
        const std::uint32_t w = words[at + n++];
        if ((w & 0xff) == 0 || (w & 0xff00) == 0 || (w & 0xff0000) == 0 || (w & 0xff000000) == 0)
            break;
    }
    return n;
}

// The privatized variables, the access chains made from them, and the pointer types those have.
struct Privatizing {
    std::vector<std::uint32_t> pointers;  // interface pointer types to give a Private twin
    std::vector<std::uint32_t> twins;     // the twin of pointers[i]
    std::vector<std::uint32_t> nulls;     // per pointer: the null constant of its pointee (variables)
    std::vector<std::uint32_t> variables; // the variables leaving the interface
    std::vector<std::uint32_t> derived;   // access chains on them
    std::vector<std::uint32_t> pointee;   // per pointer: its pointee type
};

std::uint32_t TwinOf(const Privatizing& z, std::uint32_t pointer) {
    for (std::size_t i = 0; i < z.pointers.size(); ++i)
        if (z.pointers[i] == pointer)
            return z.twins[i];
    return 0;
}

Privatizing PlanPrivatizing(const std::vector<std::uint32_t>& words,
                            const std::vector<std::uint32_t>& privatized, std::uint32_t* bound) {
    Privatizing z;
    z.variables = privatized;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pointerTypes; // id -> pointee
    auto note = [&](std::uint32_t pointer, bool variable) {
        std::size_t i = 0;
        while (i < z.pointers.size() && z.pointers[i] != pointer)
            ++i;
        if (i == z.pointers.size()) {
            std::uint32_t pointee = 0;
            for (const auto& [id, to] : pointerTypes)
                if (id == pointer)
                    pointee = to;
            z.pointers.push_back(pointer);
            z.twins.push_back((*bound)++);
            z.nulls.push_back(0);
            z.pointee.push_back(pointee);
        }
        if (variable && !z.nulls[i])
            z.nulls[i] = (*bound)++;
    };
    for (std::size_t at = 5; at < words.size();) {
        const std::uint32_t count = words[at] >> 16, opcode = words[at] & 0xffffu;
        if (count == 0 || at + count > words.size())
            break;
        if (opcode == kOpTypePointer && count >= 4)
            pointerTypes.push_back({words[at + 1], words[at + 3]});
        if (opcode == kOpVariable && count >= 4 && Contains(privatized, words[at + 2]))
            note(words[at + 1], true);
        if ((opcode == kOpAccessChain || opcode == kOpInBoundsAccessChain) && count >= 4 &&
            (Contains(privatized, words[at + 3]) || Contains(z.derived, words[at + 3]))) {
            z.derived.push_back(words[at + 2]);
            note(words[at + 1], false);
        }
        at += count;
    }
    return z;
}

} // namespace

std::vector<std::uint32_t>
RelinkInterface(const std::vector<std::uint32_t>& words,
                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& locations,
                const std::vector<std::uint32_t>& privatized) {
    if (words.size() < 5)
        return words;
    std::uint32_t bound = words[3];
    const Privatizing z = PlanPrivatizing(words, privatized, &bound);
    std::vector<std::uint32_t> out(words.begin(), words.begin() + 5);
    out[3] = bound;
    for (std::size_t at = 5; at < words.size();) {
        const std::uint32_t count = words[at] >> 16, opcode = words[at] & 0xffffu;
        if (count == 0 || at + count > words.size())
            break;
        const std::uint32_t* op = &words[at];
        if (opcode == kOpEntryPoint && count >= 4) {
            const std::size_t start = out.size();
            const std::uint32_t head = 3 + StringWords(words, at + 3, at + count);
            out.insert(out.end(), op, op + std::min(head, count));
            for (std::uint32_t i = head; i < count; ++i)
                if (!Contains(z.variables, op[i]))
                    out.push_back(op[i]);
            out[start] = Word(static_cast<std::uint32_t>(out.size() - start), opcode);
        } else if (opcode == kOpDecorate && count >= 3 && Contains(z.variables, op[1])) {
            // no decoration on a private variable
        } else if (opcode == kOpDecorate && count >= 4 && op[2] == kDecorationLocation) {
            out.insert(out.end(), op, op + count);
            for (const auto& [id, location] : locations)
                if (id == op[1])
                    out.back() = location;
        } else if (opcode == kOpVariable && count >= 4 && Contains(z.variables, op[2])) {
            std::size_t i = 0;
            while (z.pointers[i] != op[1])
                ++i;
            out.insert(out.end(), {Word(5, kOpVariable), z.twins[i], op[2], kStoragePrivate, z.nulls[i]});
        } else if ((opcode == kOpAccessChain || opcode == kOpInBoundsAccessChain) && count >= 4 &&
                   Contains(z.derived, op[2])) {
            out.insert(out.end(), op, op + count);
            out[out.size() - count + 1] = TwinOf(z, op[1]);
        } else {
            out.insert(out.end(), op, op + count);
        }
        if (opcode == kOpTypePointer && count >= 4) {
            for (std::size_t i = 0; i < z.pointers.size(); ++i) {
                if (z.pointers[i] != op[1])
                    continue;
                out.insert(out.end(), {Word(4, kOpTypePointer), z.twins[i], kStoragePrivate, z.pointee[i]});
                if (z.nulls[i])
                    out.insert(out.end(), {Word(3, kOpConstantNull), z.pointee[i], z.nulls[i]});
            }
        }
        at += count;
    }
    return out;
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
    ShaderReflection reflection;
    std::uint32_t locations[kMaxInputElements];
    const std::string problem = InputLayoutProblem(elements, count, code, size, &reflection, locations);
    if (!problem.empty())
        return Forbidden("CreateInputLayout", problem);

    std::vector<VkVertexInputAttributeDescription> attributes;
    std::uint32_t slotMask = 0, instanceMask = 0;
    std::uint32_t slotEnd[kVertexBufferSlots] = {};
    for (UINT i = 0; i < count; ++i) {
        const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
        const std::uint32_t bytes = VertexFormatSize(e.Format);
        if (e.InputSlot >= kVertexBufferSlots || bytes == 0)
            return NotSupported("CreateInputLayout: element " + std::to_string(i) +
                                "'s input slot (16 or more) or format is not supported");
        if (e.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA && e.InstanceDataStepRate != 1)
            return NotSupported("CreateInputLayout: instance step rates other than 1 are not supported");
        const std::uint32_t offset =
            e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? slotEnd[e.InputSlot] : e.AlignedByteOffset;
        slotEnd[e.InputSlot] = offset + bytes;
        slotMask |= 1u << e.InputSlot;
        if (e.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA)
            instanceMask |= 1u << e.InputSlot;
        if (locations[i] == kNoLocation)
            continue;
        const ShaderInput& input =
            *std::find_if(reflection.inputs.begin(), reflection.inputs.end(),
                          [&](const ShaderInput& in) { return in.location == locations[i]; });
        const VkFormat format = AttributeFormat(e.Format, input.componentType);
        if (format == VK_FORMAT_UNDEFINED)
            return NotSupported("CreateInputLayout: element " + std::to_string(i) + " (" +
                                input.semanticName + std::to_string(input.semanticIndex) +
                                ") feeding the shader's " + TypeName(input.componentType) +
                                " input with its format is not supported");
        attributes.push_back({locations[i], e.InputSlot, format, offset});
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
