// Vertex and pixel shaders from the compiler layer's SPIR-V, and input layouts checked against a vertex
// shader's inputs. Constant buffers register(bN) of the vertex stage are descriptor set 0 binding N; the
// pixel shader's module is patched to read its own from set 1, so that both stages keep their own slots
// as in Direct3D. Class linkage, stream output and the other stages are not supported.
#pragma once

#include "Device.h"
#include "Limits.h"

#include "../ShaderReflection.h"

#include <d3d11.h>

#include <cstdint>
#include <string>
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

protected:
    // Reflects, checks the stage and makes the module; on failure returns E_INVALIDARG (logged).
    HRESULT Build(Device& device, const void* code, SIZE_T size, ShaderStage stage);
    void Destroy(Device& device);

private:
    VkShaderModule module = VK_NULL_HANDLE;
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
    ~VertexShader() override { Destroy(*device); }
};

class PixelShader final : public Child<ID3D11PixelShader>, public Shader {
public:
    static HRESULT Create(Device* device, const void* code, SIZE_T size, PixelShader** out);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return QueryFor<ID3D11PixelShader, ID3D11DeviceChild>(this, riid, ppvObject);
    }

private:
    using Child::Child;
    ~PixelShader() override { Destroy(*device); }
};

class InputLayout final : public Child<ID3D11InputLayout> {
public:
    // E_INVALIDARG (logged with the reason) when the elements do not feed the shader's inputs.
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

} // namespace rova::d3d11::vulkan
