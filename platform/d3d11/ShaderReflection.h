// Reflection of the SPIR-V modules that D3DCompileFromFile produces, shared by both device backends:
// the stage and entry point, the stage inputs and outputs with their HLSL semantics, the uniform buffers,
// and every other resource a module declares (textures, samplers, storage buffers, push constants), so
// that the backends can refuse what they do not support (Contract.h judges an input layout against the
// inputs). Deliberately not a general SPIR-V reflector: array and matrix interface variables are
// described by their element, specialisation constants are not read.
#pragma once

#include <d3d11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rova::d3d11 {

enum class ShaderStage { Vertex, Pixel, Other };

enum class ComponentType { Float, Int, Uint, Other };

// One input or output of the entry point (built-ins such as SV_VertexID or SV_POSITION are not listed).
struct ShaderInput {
    std::uint32_t id; // the variable's SPIR-V result id
    std::uint32_t location;
    std::string semanticName; // upper-cased, without the trailing index: "COLOR1" -> "COLOR"
    std::uint32_t semanticIndex;
    std::uint32_t componentCount; // 1 to 4
    ComponentType componentType;
    bool singleLocation; // false for a matrix, array or structure (several locations)
};

// One uniform (constant) buffer: register(bN) arrives as set 0, binding N.
struct UniformBuffer {
    std::uint32_t set;
    std::uint32_t binding;
    std::uint32_t size; // bytes covered by the block's members; 0 when it cannot be worked out
};

// A resource other than a constant buffer: what it is, in HLSL terms, and its register.
struct OtherResource {
    std::string kind; // "a texture", "a sampler", "a structured or raw buffer", "push constants", ...
    std::string reg;  // "t0", "s1", "u2"; empty where the module gives no binding
};

struct ShaderReflection {
    ShaderStage stage = ShaderStage::Other;
    std::string entryPoint;
    std::vector<ShaderInput> inputs;           // in increasing location order
    std::vector<ShaderInput> outputs;          // in increasing location order
    std::vector<UniformBuffer> uniformBuffers; // in increasing (set, binding) order
    std::vector<OtherResource> otherResources;
    std::vector<std::uint32_t> capabilities; // the module's OpCapability operands
    bool writesPosition = false;             // an output is the built-in Position (SV_Position)
};

// Parses a module of `size` bytes. False for anything that is not a well-formed module with an
// entry point (bad magic, size not a multiple of 4, truncated instruction); *error then says why.
bool ReflectShader(const void* code, std::size_t size, ShaderReflection* reflection, std::string* error);

// The module without what the compiler keeps of the HLSL source for reflection (semantics, counter
// buffers), so that a device needs none of the GOOGLE extensions to take it. Reflect before stripping.
std::vector<std::uint32_t> StripHlslInformation(const std::vector<std::uint32_t>& words);

// Splits an HLSL semantic into its upper-cased name and trailing decimal index.
void SplitSemantic(const std::string& semantic, std::string* name, std::uint32_t* index);

} // namespace rova::d3d11
