// Vertex and pixel shaders from the compiler layer's SPIR-V, and input layouts checked against a vertex
// shader's inputs. Constant buffers register(bN) of the vertex stage are descriptor set 0 binding N; the
// pixel shader's module is patched to read its own from set 1, so that both stages keep their own slots
// as in Direct3D. Class linkage, stream output and the other stages are not supported.
//
// What a shader may use, and what happens otherwise (never a module Vulkan would find invalid):
// - Constant buffers b0-b13 of register space 0, up to 64 KiB: supported. A buffer bound smaller than
//   the shader declares reads zero past its end (the context pads the uploads; see Context.h). Others
//   are refused at creation ("... constant buffer bN of spaceS (B bytes) is not supported ..."); b14 and
//   up, which the API has no slot for, are refused by the contract (Contract.h).
// - Both stages' constant buffers are dynamic uniform buffers of one pipeline, of which a device binds
//   maxDescriptorSetUniformBuffersDynamic (8 at least), and from Vulkan 1.2 on no more than its
//   update-after-bind twin (lavapipe: 256 and 16, so 16). A shader that uses more is refused
//   at creation, and a pair that does together makes the pipeline invalid ("... the shader uses N
//   constant buffers, which this device does not support: it binds M in one pipeline"). Plain uniform
//   buffers beyond the limit would need a descriptor set written per update of such a buffer: not done.
// Bytecode the API refuses (malformed, or of another stage) gets E_INVALIDARG (Contract.h); what this
// device does not support gets E_NOTIMPL and one line, once per text:
// - A vertex shader that writes no SV_Position: refused at creation (nothing it drew could be rasterized;
//   the API allows it for stream output, which is not supported).
// - Textures, samplers, typed and structured/raw buffers, unordered-access views, push constants: refused by
//   CreateVertexShader/CreatePixelShader with the line
//   "Create<Stage>Shader: the shader uses <kind> (<register>), which this device does not support".
// - What needs a Vulkan feature the device does not enable (SV_PrimitiveID, SV_ClipDistance,
//   SV_CullDistance, SV_SampleIndex, double, 8/16/64-bit values, ...): refused at creation
//   ("Create<Stage>Shader: the shader uses <what>, which this device does not support").
// - Stage inputs and outputs that are matrices, arrays or not 32 bits wide: refused at creation
//   ("... is a matrix, array or non-32-bit value, which this device does not support").
// - Vertex inputs: CreateInputLayout refuses inputs no element feeds (E_INVALIDARG, one line). An integer
//   input fed by a 32-bit float format reads the format's bits, as in Direct3D 11; an integer input fed
//   by an 8-bit normalized format, or an input of another component type, is not supported (E_NOTIMPL).
// - Between the stages (checked when a pipeline is made, Pipelines.h): pixel-shader inputs are linked to
//   vertex-shader outputs by semantic; an input the vertex shader does not write reads zero, an output
//   the pixel shader does not read is dropped from that pipeline's vertex module. An input
//   whose component type differs from the output's, or that has more components, makes the pipeline
//   invalid: its draws are skipped, with one line naming both. So does an integer SV_Target output into a
//   bound render target (every render target here has a float or normalized format), and a pixel shader
//   that writes no SV_TargetN for a render target bound at slot N (Vulkan would write undefined values).
#pragma once

#include "DeviceCore.h"
#include "Limits.h"
#include "VulkanCommon.h"

#include "../ShaderReflection.h"

#include <d3d11.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rova::d3d11::vulkan {

// A unique, never reused identity for objects that key cached pipelines.
std::uint64_t NextSerial();

class Shader {
public:
    VkShaderModule Module() const { return module; }
    const char* EntryPoint() const { return reflection.entryPoint.c_str(); }
    const ShaderReflection& Reflection() const { return reflection; }
    const SetLayout* ConstantBuffers() const { return setLayout; }
    std::uint64_t Serial() const { return serial; }
    // The module as given to Vulkan, for per-pipeline variants (Pipelines.cpp).
    const std::vector<std::uint32_t>& Words() const { return words; }

protected:
    // Judges the bytecode by the contract, refuses what the device does not support (both logged), and
    // makes the module.
    HRESULT Build(DeviceCore& device, const void* code, SIZE_T size, ShaderStage stage);
    void Destroy(DeviceCore& device);

private:
    VkShaderModule module = VK_NULL_HANDLE;
    std::vector<std::uint32_t> words;
    ShaderReflection reflection;
    const SetLayout* setLayout = nullptr;
    std::uint64_t serial = NextSerial();
};

class VertexShader final : public Child<ID3D11VertexShader>, public Shader {
public:
    static HRESULT Create(Device* device, const void* code, SIZE_T size, VertexShader** out);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return QueryFor<ID3D11VertexShader, ID3D11DeviceChild>(this, riid, ppvObject);
    }

private:
    using Child::Child;
    ~VertexShader() override { Destroy(Core()); }
};

class PixelShader final : public Child<ID3D11PixelShader>, public Shader {
public:
    static HRESULT Create(Device* device, const void* code, SIZE_T size, PixelShader** out);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return QueryFor<ID3D11PixelShader, ID3D11DeviceChild>(this, riid, ppvObject);
    }

private:
    using Child::Child;
    ~PixelShader() override { Destroy(Core()); }
};

class InputLayout final : public Child<ID3D11InputLayout> {
public:
    // E_INVALIDARG when the contract refuses the elements against the shader's inputs, E_NOTIMPL for what
    // this device does not support (slots 16 and up, step rates other than 1, formats); logged.
    static HRESULT Create(Device* device, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                          const void* code, SIZE_T size, InputLayout** out);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return QueryFor<ID3D11InputLayout, ID3D11DeviceChild>(this, riid, ppvObject);
    }

    const std::vector<VkVertexInputAttributeDescription>& Attributes() const { return attributes; }
    std::uint32_t SlotMask() const { return slotMask; } // vertex-buffer slots the attributes read
    bool PerInstance(std::uint32_t slot) const { return instanceMask & (1u << slot); }
    std::uint64_t Serial() const { return serial; }

private:
    using Child::Child;

    std::vector<VkVertexInputAttributeDescription> attributes;
    std::uint32_t slotMask = 0;
    std::uint32_t instanceMask = 0;
    std::uint64_t serial = NextSerial();
};

// Bytes of one vertex element of a format (0: not a vertex format).
std::uint32_t VertexFormatSize(DXGI_FORMAT format);

// A module whose interface variables are moved to the locations of `locations` (variable id ->
// location), and whose variables listed in `privatized` leave the interface as private variables that
// start zero: a pixel input no vertex output writes reads zero, a vertex output nothing reads is dropped.
std::vector<std::uint32_t>
RelinkInterface(const std::vector<std::uint32_t>& words,
                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& locations,
                const std::vector<std::uint32_t>& privatized);

} // namespace rova::d3d11::vulkan
