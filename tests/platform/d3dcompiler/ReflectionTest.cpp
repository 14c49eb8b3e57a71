// SPIR-V reflection: malformed modules are refused, semantics split, and input layouts are checked
// against a compiled vertex shader the way CreateInputLayout needs.
#include "ShaderReflection.h"
#include "TempDir.h"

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
