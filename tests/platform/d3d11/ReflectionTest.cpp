// SPIR-V reflection: malformed modules are refused, semantics split, and input layouts are checked
// against a compiled vertex shader the way CreateInputLayout needs.
#include "Contract.h"
#include "ShaderReflection.h"

#include "tests/platform/d3dcompiler/TempDir.h"

#include <d3dcompiler.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using rova::d3d11::kNoLocation;
using rova::d3d11::MatchInputLayout;
using rova::d3d11::ReflectShader;
using rova::d3d11::ShaderReflection;

std::vector<std::uint32_t> CompileCubeVertexShader() {
    rova::testing::TempDir dir;
    std::wstring path = rova::testing::Widen(dir.Write("cube.fx", rova::testing::kCubeShader));
    ID3DBlob* code = nullptr;
    EXPECT_EQ(D3DCompileFromFile(path.c_str(), nullptr, nullptr, "VS", "vs_4_0", 0, 0, &code, nullptr), S_OK);
    if (!code)
        return {};
    const auto* words = static_cast<const std::uint32_t*>(code->GetBufferPointer());
    std::vector<std::uint32_t> module(words, words + code->GetBufferSize() / 4);
    code->Release();
    return module;
}

class Reflection : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module = new std::vector<std::uint32_t>(CompileCubeVertexShader()); }
    static void TearDownTestSuite() { delete module; }

    ShaderReflection Reflect() {
        ShaderReflection r;
        std::string error;
        EXPECT_TRUE(ReflectShader(module->data(), module->size() * 4, &r, &error)) << error;
        return r;
    }

    static std::vector<std::uint32_t>* module;
};
std::vector<std::uint32_t>* Reflection::module = nullptr;

TEST_F(Reflection, MalformedModulesAreRefusedWithAReason) {
    ASSERT_GT(module->size(), 5u);
    std::vector<std::uint32_t> badMagic = *module;
    badMagic[0] = 0x03022307;
    std::vector<std::uint32_t> truncated(module->begin(), module->begin() + 6);
    std::vector<std::uint32_t> zeroLength = *module;
    zeroLength[5] = 0;
    std::vector<std::uint32_t> headerOnly(module->begin(), module->begin() + 5);
    struct Case {
        const char* what;
        const void* data;
        std::size_t size;
    } cases[] = {
        {"null", nullptr, 0},
        {"too short", module->data(), 12},
        {"size not a multiple of 4", module->data(), module->size() * 4 - 2},
        {"bad magic", badMagic.data(), badMagic.size() * 4},
        {"truncated instruction", truncated.data(), truncated.size() * 4},
        {"zero word count", zeroLength.data(), zeroLength.size() * 4},
        {"no entry point", headerOnly.data(), headerOnly.size() * 4},
    };
    for (const Case& c : cases) {
        ShaderReflection r;
        r.entryPoint = "untouched";
        std::string error;
        EXPECT_FALSE(ReflectShader(c.data, c.size, &r, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(r.entryPoint, "untouched") << c.what;
    }
}

TEST(SplitSemantic, SeparatesUpperCasedNameAndTrailingIndex) {
    struct Case {
        const char* semantic;
        const char* name;
        std::uint32_t index;
    } cases[] = {{"POSITION", "POSITION", 0}, {"COLOR1", "COLOR", 1}, {"texcoord12", "TEXCOORD", 12},
                 {"Color0", "COLOR", 0},      {"A2B3", "A2B", 3},     {"", "", 0}};
    for (const Case& c : cases) {
        std::string name;
        std::uint32_t index = 99;
        rova::d3d11::SplitSemantic(c.semantic, &name, &index);
        EXPECT_EQ(name, c.name) << c.semantic;
        EXPECT_EQ(index, c.index) << c.semantic;
    }
}

D3D11_INPUT_ELEMENT_DESC Element(const char* name, UINT index, DXGI_FORMAT format, UINT offset) {
    return {name, index, format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
}

TEST_F(Reflection, ProgramLayoutFeedsPositionAndColor) {
    ShaderReflection vs = Reflect();
    D3D11_INPUT_ELEMENT_DESC layout[] = {Element("POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0),
                                         Element("COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 12)};
    std::uint32_t locations[2] = {};
    std::string error;
    ASSERT_TRUE(MatchInputLayout(vs, layout, 2, locations, &error)) << error;
    ASSERT_EQ(vs.inputs.size(), 2u);
    EXPECT_EQ(locations[0], vs.inputs[0].location);
    EXPECT_EQ(locations[1], vs.inputs[1].location);
}

TEST_F(Reflection, ElementOrderCaseAndExtraElementsAreAccepted) {
    ShaderReflection vs = Reflect();
    D3D11_INPUT_ELEMENT_DESC layout[] = {Element("color", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 12),
                                         Element("NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 28),
                                         Element("Position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0)};
    std::uint32_t locations[3] = {};
    std::string error;
    ASSERT_TRUE(MatchInputLayout(vs, layout, 3, locations, &error)) << error;
    EXPECT_EQ(locations[0], vs.inputs[1].location);
    EXPECT_EQ(locations[1], kNoLocation);
    EXPECT_EQ(locations[2], vs.inputs[0].location);
}

TEST_F(Reflection, MismatchedLayoutsAreRefusedWithAReason) {
    ShaderReflection vs = Reflect();
    const auto position = Element("POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0);
    struct Case {
        const char* what;
        std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
    } cases[] = {
        {"no elements", {}},
        {"colour missing", {position}},
        {"wrong semantic index", {position, Element("COLOR", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 12)}},
        {"other name", {position, Element("COLOUR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 12)}},
        {"index in the name", {position, Element("COLOR0", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 12)}},
        {"repeated semantic",
         {position, Element("COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 12),
          Element("position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 28)}},
        {"depth format", {position, Element("COLOR", 0, DXGI_FORMAT_D24_UNORM_S8_UINT, 12)}},
        {"no name", {position, Element(nullptr, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 12)}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> locations(c.elements.size() + 1);
        std::string error;
        EXPECT_FALSE(MatchInputLayout(vs, c.elements.data(), static_cast<std::uint32_t>(c.elements.size()),
                                      locations.data(), &error))
            << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

} // namespace

namespace {

ShaderReflection ReflectSource(const std::string& text, const char* entry, const char* profile) {
    rova::testing::TempDir dir;
    std::wstring path = rova::testing::Widen(dir.Write("shader.fx", text));
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    EXPECT_EQ(D3DCompileFromFile(path.c_str(), nullptr, nullptr, entry, profile, 0, 0, &code, &errors), S_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (errors)
        errors->Release();
    ShaderReflection r;
    std::string error;
    if (code) {
        EXPECT_TRUE(ReflectShader(code->GetBufferPointer(), code->GetBufferSize(), &r, &error)) << error;
        code->Release();
    }
    return r;
}

// Resources other than constant buffers are listed with their kind and register, so that a backend can
// name what it refuses.
TEST(ReflectionResources, EveryResourceKindIsNamedWithItsRegister) {
    struct Case {
        const char* declaration;
        const char* use;
        const char* kind;
        const char* reg;
    } cases[] = {
        {"Texture2D t : register(t3); SamplerState s : register(s1);", "t.Sample(s, uv)", "a texture", "t3"},
        {"StructuredBuffer<float4> b : register(t2);", "b[0]", "a structured or raw buffer", "t2"},
        {"RWTexture2D<float4> w : register(u1);", "w[uint2(0, 0)]", "an unordered-access view", "u1"},
        {"RWBuffer<float4> w : register(u2);", "w[0]", "a RWBuffer", "u2"},
        {"Buffer<float4> b : register(t4);", "b[0]", "a typed buffer (Buffer)", "t4"},
        {"cbuffer C : register(b4) { float4 k; };", "k", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(c.declaration) +
                                 "\nfloat4 PS(float2 uv : TEXCOORD0) : SV_Target { return " + c.use + "; }\n";
        const ShaderReflection r = ReflectSource(text, "PS", "ps_5_0");
        if (!c.kind) {
            EXPECT_TRUE(r.otherResources.empty()) << c.declaration;
            ASSERT_EQ(r.uniformBuffers.size(), 1u) << c.declaration;
            EXPECT_EQ(r.uniformBuffers[0].binding, 4u);
            continue;
        }
        ASSERT_FALSE(r.otherResources.empty()) << c.declaration;
        EXPECT_EQ(r.otherResources[0].kind, c.kind) << c.declaration;
        EXPECT_EQ(r.otherResources[0].reg, c.reg) << c.declaration;
    }
}

// Outputs are listed like inputs (semantic, location, components); built-ins are left out.
TEST(ReflectionResources, StageOutputsCarryTheirSemantics) {
    const ShaderReflection vs = ReflectSource(rova::testing::kCubeShader, "VS", "vs_4_0");
    ASSERT_EQ(vs.outputs.size(), 1u); // SV_POSITION is a built-in
    EXPECT_EQ(vs.outputs[0].semanticName, "COLOR");
    EXPECT_EQ(vs.outputs[0].semanticIndex, 0u);
    EXPECT_EQ(vs.outputs[0].componentCount, 4u);
    EXPECT_TRUE(vs.outputs[0].singleLocation);
    const ShaderReflection ps = ReflectSource(rova::testing::kCubeShader, "PS", "ps_4_0");
    ASSERT_EQ(ps.inputs.size(), 1u);
    EXPECT_EQ(ps.inputs[0].semanticName, "COLOR");
    ASSERT_EQ(ps.outputs.size(), 1u);
    EXPECT_EQ(ps.outputs[0].location, 0u); // SV_Target0
}

} // namespace
