// D3DCompileFromFile on shaderc: result codes, message blobs, the SPIR-V it returns and what
// reflection reads from it.
#include "Contract.h"
#include "TempDir.h"

#include <d3dcompiler.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using rova::d3d11::ComponentType;
using rova::d3d11::ReflectShader;
using rova::d3d11::ShaderReflection;
using rova::d3d11::ShaderStage;
using rova::testing::kCubeShader;
using rova::testing::TempDir;
using rova::testing::Widen;

struct Result {
    HRESULT hr = E_FAIL;
    ID3DBlob* code = nullptr;
    std::string messages;
    bool messagesTerminated = true;
};

Result CompileFile(const std::wstring& file, const char* entry, const char* profile,
                   const D3D_SHADER_MACRO* defines = nullptr) {
    Result r;
    ID3DBlob* errors = nullptr;
    r.hr = D3DCompileFromFile(file.c_str(), defines, nullptr, entry, profile, D3DCOMPILE_ENABLE_STRICTNESS, 0,
                              &r.code, &errors);
    if (errors) {
        const char* text = static_cast<const char*>(errors->GetBufferPointer());
        std::size_t size = errors->GetBufferSize();
        r.messagesTerminated = size > 0 && text[size - 1] == '\0';
        r.messages.assign(text, r.messagesTerminated ? size - 1 : size);
        errors->Release();
    }
    return r;
}

Result CompileText(const TempDir& dir, const std::string& text, const char* entry, const char* profile) {
    return CompileFile(Widen(dir.Write("shader.fx", text)), entry, profile);
}

ShaderReflection Reflect(ID3DBlob* code) {
    ShaderReflection r;
    std::string error;
    EXPECT_TRUE(ReflectShader(code->GetBufferPointer(), code->GetBufferSize(), &r, &error)) << error;
    return r;
}

TEST(CompileFromFile, MissingFilesGiveTheWindowsCodes) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() + "/folder");
    struct Case {
        std::string path;
        HRESULT expected;
    } cases[] = {
        {dir.Path() + "/absent.fx", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {dir.Path() + "/no-such-dir/absent.fx", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {dir.Path() + "/folder", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
    };
    for (const Case& c : cases) {
        Result r = CompileFile(Widen(c.path), "VS", "vs_4_0");
        EXPECT_EQ(r.hr, c.expected) << c.path;
        EXPECT_EQ(r.code, nullptr);
        EXPECT_NE(r.messages.find(c.path), std::string::npos) << r.messages;
        EXPECT_TRUE(r.messagesTerminated);
    }
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), static_cast<HRESULT>(0x80070002));
}

TEST(CompileFromFile, RelativeNamesAndBackslashesResolveAgainstTheWorkingDirectory) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() + "/sub");
    dir.Write("sub/Cube.fx", kCubeShader);
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    Result r = CompileFile(L"sub\\Cube.fx", "VS", "vs_4_0");
    std::filesystem::current_path(previous);
    ASSERT_EQ(r.hr, S_OK) << r.messages;
    r.code->Release();
}

TEST(CompileFromFile, SyntaxErrorGivesFailureAndFileLineMessages) {
    TempDir dir;
    std::string path =
        dir.Write("broken.fx", "float4 PS() : SV_Target\n{\n    return float4(1, 1, 1 1);\n}\n");
    Result r = CompileFile(Widen(path), "PS", "ps_4_0");
    EXPECT_EQ(r.hr, E_FAIL);
    EXPECT_EQ(r.code, nullptr);
    EXPECT_TRUE(r.messagesTerminated);
    EXPECT_NE(r.messages.find(path + ":3: error"), std::string::npos) << r.messages;
}

// A failed compile is one line: the first error and how many followed, said in the shader's terms
// where the front end's own words name an internal step.
TEST(CompileFromFile, FailuresAreOneLineWithTheFirstErrorAndTheCountOfTheRest) {
    TempDir dir;
    const std::string cube = kCubeShader;
    const std::string cbuffer = cube.substr(0, cube.find("struct VertexOutput"));
    dir.Write("constants.fxh", cbuffer);
    auto edit = [&](const std::string& from, const std::string& to) {
        std::string text = cube;
        return text.replace(text.find(from), from.size(), to);
    };
    struct Case {
        const char* what;
        std::string text;
        const char* entry;
        const char* profile;
        std::string line; // the whole message after "PATH"
    } cases[] = {
        {"float3 SV_Position out of the vertex shader",
         "float3 VS(float4 p : POSITION) : SV_Position { return p.xyz; }\n", "VS", "vs_4_0",
         ": error: the vertex shader's SV_Position output must be a float4\n"},
        {"int2 SV_Position out of the vertex shader",
         "int2 VS(float4 p : POSITION) : SV_Position { return int2(p.xy); }\n", "VS", "vs_4_0",
         ": error: the vertex shader's SV_Position output must be a float4\n"},
        {"float3 SV_Position into the pixel shader",
         "float4 PS(float3 p : SV_Position) : SV_Target { return float4(p, 1); }\n", "PS", "ps_4_0",
         ": error: the pixel shader's SV_Position input must be a float4\n"},
        {"#include of the constant buffer, its uses failing after it",
         edit(cbuffer, "#include \"constants.fxh\"\n"), "VS", "vs_4_0",
         ":1: error: #include \"constants.fxh\": without an include handler only PATH is read "
         "(12 more errors after it)\n"},
        {"#include alone", "#include \"constants.fxh\"\n" + cube, "PS", "ps_4_0",
         ":1: error: #include \"constants.fxh\": without an include handler only PATH is read\n"},
        {"two more errors", edit("output.color = color;", "output.color = colour; return 1"), "VS", "vs_4_0",
         ":18: error: 'colour' : unknown variable (2 more errors after it)\n"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.Write("shader.fx", c.text);
        std::string expected = path + c.line;
        if (std::size_t at = expected.find("PATH"); at != std::string::npos)
            expected.replace(at, 4, path);
        Result r = CompileFile(Widen(path), c.entry, c.profile);
        EXPECT_EQ(r.hr, E_FAIL) << c.what;
        EXPECT_EQ(r.code, nullptr) << c.what;
        EXPECT_EQ(r.messages, expected) << c.what;
    }
    // Preprocessor words in comments are not directives.
    Result commented = CompileText(dir, "// #include \"constants.fxh\"\n/* #include <x>\n#error */\n" + cube,
                                   "VS", "vs_4_0");
    EXPECT_EQ(commented.hr, S_OK) << commented.messages;
    if (commented.code)
        commented.code->Release();
}

// What Direct3D's compiler refuses and the front end would bind elsewhere in silence: a cbuffer on a
// register of another kind or past b13, a register space it would cut, a target past SV_Target7. Each is
// one line at the line of the register (macros expanded first); the edges just inside compile.
TEST(CompileFromFile, BindingsAndTargetsTheApiHasNoPlaceForAreRefusedInOneLine) {
    TempDir dir;
    const std::string cube = kCubeShader;
    auto edit = [&](const std::string& from, const std::string& to) {
        std::string text = cube;
        return text.replace(text.find(from), from.size(), to);
    };
    auto bound = [&](const std::string& reg) { return edit("register(b0)", reg); };
    const std::string kind = ": error: cbuffer CubeConstants: register(";
    struct Case {
        const char* what;
        std::string text;
        const char* entry;
        std::string line; // the whole message after "PATH"; empty: compiles
    } cases[] = {
        {"a texture register", bound("register(t0)"), "VS",
         ":1" + kind + "t0) is not a constant-buffer register: a cbuffer is bound to b0 to b13\n"},
        {"an unordered-access register", bound("register(u0)"), "PS",
         ":1" + kind + "u0) is not a constant-buffer register: a cbuffer is bound to b0 to b13\n"},
        {"a sampler register", bound("register(s0)"), "VS",
         ":1" + kind + "s0) is not a constant-buffer register: a cbuffer is bound to b0 to b13\n"},
        {"a constant register", bound("register(c0)"), "VS",
         ":1" + kind + "c0) is not a constant-buffer register: a cbuffer is bound to b0 to b13\n"},
        {"b14", bound("register(b14)"), "VS",
         ":1" + kind + "b14) is past b13, the last of the 14 constant-buffer registers\n"},
        {"b4294967295", bound("register(b4294967295)"), "VS",
         ":1" + kind + "b4294967295) is past b13, the last of the 14 constant-buffer registers\n"},
        {"b13", bound("register(b13)"), "VS", ""},
        {"a register from a macro", "#define SLOT register(t3)\n\n" + bound("SLOT"), "VS",
         ":3" + kind + "t3) is not a constant-buffer register: a cbuffer is bound to b0 to b13\n"},
        {"with a shader profile", bound("register(vs_5_0, t0)"), "VS",
         ":1" + kind + "vs_5_0, t0) is not a constant-buffer register: a cbuffer is bound to b0 to b13\n"},
        {"space 9999", bound("register(b1, space9999)"), "VS",
         ":1: error: register(b1, space9999): register spaces past space62 are not supported by this "
         "compiler\n"},
        {"space 62", bound("register(b1, space62)"), "VS", ""},
        {"a tbuffer on its own kind of register", "tbuffer T : register(t0) { float4 k; };\n" + cube, "VS",
         ""},
        {"SV_Target8", edit(": SV_Target", ": SV_Target8"), "PS",
         ": error: the pixel shader writes SV_Target8, past SV_Target7, the last of the eight render "
         "targets\n"},
        {"SV_Target7", edit(": SV_Target", ": SV_Target7"), "PS", ""},
    };
    for (const Case& c : cases) {
        const std::string path = dir.Write("shader.fx", c.text);
        Result r = CompileFile(Widen(path), c.entry, c.entry[0] == 'V' ? "vs_5_0" : "ps_5_0");
        if (c.line.empty()) {
            EXPECT_EQ(r.hr, S_OK) << c.what << ": " << r.messages;
        } else {
            EXPECT_EQ(r.hr, E_FAIL) << c.what;
            EXPECT_EQ(r.code, nullptr) << c.what;
            EXPECT_EQ(r.messages, path + c.line) << c.what;
        }
        if (r.code)
            r.code->Release();
    }
}

TEST(CompileFromFile, UnknownEntryPointFails) {
    TempDir dir;
    Result r = CompileText(dir, kCubeShader, "Main", "vs_4_0");
    EXPECT_TRUE(FAILED(r.hr));
    EXPECT_EQ(r.code, nullptr);
    EXPECT_FALSE(r.messages.empty());
}

TEST(CompileFromFile, WarningsOnlySucceedWithTheWarningsInTheMessageBlob) {
    TempDir dir;
    std::string text = std::string(kCubeShader) + "#extension GL_rova_unknown : warn\n";
    Result r = CompileText(dir, text, "PS", "ps_4_0");
    ASSERT_EQ(r.hr, S_OK) << r.messages;
    ASSERT_NE(r.code, nullptr);
    EXPECT_NE(r.messages.find("warning"), std::string::npos) << r.messages;
    EXPECT_TRUE(r.messagesTerminated);
    r.code->Release();
}

TEST(CompileFromFile, ProfilesOtherThanVertexAndPixelAreRefused) {
    TempDir dir;
    std::string path = dir.Write("shader.fx", kCubeShader);
    struct Case {
        const char* entry;
        const char* profile;
        bool accepted;
    } cases[] = {
        {"VS", "vs_4_0", true},  {"PS", "ps_4_0", true},  {"VS", "vs_5_0", true},  {"PS", "ps_5_0", true},
        {"VS", "gs_4_0", false}, {"VS", "fx_5_0", false}, {"VS", "vs_9_9", false}, {"PS", "", false},
    };
    for (const Case& c : cases) {
        Result r = CompileFile(Widen(path), c.entry, c.profile);
        if (c.accepted) {
            EXPECT_EQ(r.hr, S_OK) << c.profile << ": " << r.messages;
            ASSERT_NE(r.code, nullptr);
            r.code->Release();
        } else {
            EXPECT_EQ(r.hr, E_INVALIDARG) << c.profile;
            EXPECT_EQ(r.code, nullptr);
        }
    }
}

TEST(CompileFromFile, BadArgumentsAndIncludeHandlers) {
    TempDir dir;
    std::wstring path = Widen(dir.Write("shader.fx", kCubeShader));
    ID3DBlob* code = reinterpret_cast<ID3DBlob*>(1);
    EXPECT_EQ(D3DCompileFromFile(path.c_str(), nullptr, nullptr, nullptr, "vs_4_0", 0, 0, &code, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(D3DCompileFromFile(path.c_str(), nullptr, nullptr, "VS", "vs_4_0", 0, 0, nullptr, nullptr),
              E_INVALIDARG);
    ID3DInclude* include = reinterpret_cast<ID3DInclude*>(static_cast<UINT_PTR>(1));
    ID3DBlob* errors = nullptr;
    EXPECT_EQ(D3DCompileFromFile(path.c_str(), nullptr, include, "VS", "vs_4_0", 0, 0, &code, &errors),
              E_NOTIMPL);
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(errors, nullptr);
    errors->Release();
}

TEST(CompileFromFile, MacrosArePassedToThePreprocessor) {
    TempDir dir;
    std::string path = dir.Write("macro.fx", "float4 PS() : SV_Target { return COLOUR; }\n");
    D3D_SHADER_MACRO defines[] = {{"COLOUR", "float4(1, 0, 0, 1)"}, {nullptr, nullptr}};
    Result with = CompileFile(Widen(path), "PS", "ps_4_0", defines);
    ASSERT_EQ(with.hr, S_OK) << with.messages;
    with.code->Release();
    EXPECT_EQ(CompileFile(Widen(path), "PS", "ps_4_0").hr, E_FAIL);
}

TEST(CompileFromFile, CubeVertexShaderIsSpirvWithItsSemanticsAndConstantBuffer) {
    TempDir dir;
    Result r = CompileText(dir, kCubeShader, "VS", "vs_4_0");
    ASSERT_EQ(r.hr, S_OK) << r.messages;
    ASSERT_EQ(r.code->GetBufferSize() % 4, 0u);
    std::uint32_t magic = 0;
    std::memcpy(&magic, r.code->GetBufferPointer(), 4);
    EXPECT_EQ(magic, 0x07230203u);

    ShaderReflection vs = Reflect(r.code);
    EXPECT_EQ(vs.stage, ShaderStage::Vertex);
    EXPECT_EQ(vs.entryPoint, "VS");
    ASSERT_EQ(vs.inputs.size(), 2u);
    EXPECT_EQ(vs.inputs[0].semanticName, "POSITION");
    EXPECT_EQ(vs.inputs[1].semanticName, "COLOR");
    for (const auto& input : vs.inputs) {
        EXPECT_EQ(input.semanticIndex, 0u);
        EXPECT_EQ(input.componentCount, 4u);
        EXPECT_EQ(input.componentType, ComponentType::Float);
    }
    EXPECT_NE(vs.inputs[0].location, vs.inputs[1].location);
    ASSERT_EQ(vs.uniformBuffers.size(), 1u);
    EXPECT_EQ(vs.uniformBuffers[0].set, 0u);
    EXPECT_EQ(vs.uniformBuffers[0].binding, 0u);
    EXPECT_EQ(vs.uniformBuffers[0].size, 192u);
    r.code->Release();
}

TEST(CompileFromFile, CubePixelShaderReflectsAsPixelStage) {
    TempDir dir;
    Result r = CompileText(dir, kCubeShader, "PS", "ps_4_0");
    ASSERT_EQ(r.hr, S_OK) << r.messages;
    ShaderReflection ps = Reflect(r.code);
    EXPECT_EQ(ps.stage, ShaderStage::Pixel);
    EXPECT_EQ(ps.entryPoint, "PS");
    EXPECT_TRUE(ps.uniformBuffers.empty());
    r.code->Release();
}

TEST(CompileFromFile, RegistersMapToBindingsAndSemanticIndicesAndTypesAreKept) {
    TempDir dir;
    const char* text = R"(cbuffer First : register(b3) { float4 a; float b; };
cbuffer Second : register(b1) { float4x4 m[2]; };
float4 VS(float3 p : position, int2 i : BLENDINDICES2, uint u : Tex12, uint id : SV_VertexID) : SV_POSITION
{
    return mul(float4(p, b), m[i.x]) + a + float(u + id);
}
)";
    Result r = CompileText(dir, text, "VS", "vs_4_0");
    ASSERT_EQ(r.hr, S_OK) << r.messages;
    ShaderReflection vs = Reflect(r.code);
    ASSERT_EQ(vs.inputs.size(), 3u); // SV_VertexID is a built-in, not a vertex input
    struct Expected {
        const char* name;
        std::uint32_t index, components;
        ComponentType type;
    } expected[] = {{"POSITION", 0, 3, ComponentType::Float},
                    {"BLENDINDICES", 2, 2, ComponentType::Int},
                    {"TEX", 12, 1, ComponentType::Uint}};
    for (const Expected& e : expected) {
        bool found = false;
        for (const auto& input : vs.inputs) {
            if (input.semanticName != e.name)
                continue;
            found = true;
            EXPECT_EQ(input.semanticIndex, e.index) << e.name;
            EXPECT_EQ(input.componentCount, e.components) << e.name;
            EXPECT_EQ(input.componentType, e.type) << e.name;
        }
        EXPECT_TRUE(found) << e.name;
    }
    ASSERT_EQ(vs.uniformBuffers.size(), 2u);
    EXPECT_EQ(vs.uniformBuffers[0].binding, 1u);
    EXPECT_EQ(vs.uniformBuffers[0].size, 128u);
    EXPECT_EQ(vs.uniformBuffers[1].binding, 3u);
    EXPECT_EQ(vs.uniformBuffers[1].size, 20u);
    r.code->Release();
}

TEST(CompilerBlob, FollowsComRules) {
    TempDir dir;
    Result r = CompileText(dir, kCubeShader, "PS", "ps_4_0");
    ASSERT_EQ(r.hr, S_OK);
    ID3DBlob* blob = r.code;
    void* out = nullptr;
    ASSERT_EQ(blob->QueryInterface(__uuidof(ID3D10Blob), &out), S_OK);
    EXPECT_EQ(out, blob);
    ASSERT_EQ(blob->QueryInterface(__uuidof(IUnknown), &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(blob));
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(blob->QueryInterface(__uuidof(ID3D11Device), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(blob->QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);
    EXPECT_EQ(blob->AddRef(), 4u);
    EXPECT_EQ(blob->Release(), 3u);
    EXPECT_EQ(blob->Release(), 2u);
    EXPECT_EQ(blob->Release(), 1u);
    EXPECT_EQ(blob->Release(), 0u);
}

} // namespace

namespace {

TEST(CompileFromFile, TheProgramsShaderFileMeetsItsInterface) {
    std::wstring path = Widen(std::string(ROVA_SHADER_DIR) + "/Tutorial05.fx");
    Result vsResult = CompileFile(path, "VS", "vs_4_0");
    Result psResult = CompileFile(path, "PS", "ps_4_0");
    ASSERT_EQ(vsResult.hr, S_OK) << vsResult.messages;
    ASSERT_EQ(psResult.hr, S_OK) << psResult.messages;
    ShaderReflection vs = Reflect(vsResult.code);
    ShaderReflection ps = Reflect(psResult.code);
    EXPECT_EQ(ps.stage, ShaderStage::Pixel);
    ASSERT_EQ(vs.inputs.size(), 2u);
    EXPECT_EQ(vs.inputs[0].semanticName, "POSITION");
    EXPECT_EQ(vs.inputs[0].componentCount, 3u);
    EXPECT_EQ(vs.inputs[1].semanticName, "COLOR");
    EXPECT_EQ(vs.inputs[1].componentCount, 4u);
    ASSERT_EQ(vs.uniformBuffers.size(), 1u);
    EXPECT_EQ(vs.uniformBuffers[0].binding, 0u);
    EXPECT_EQ(vs.uniformBuffers[0].size, 192u);

    D3D11_INPUT_ELEMENT_DESC layout[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    std::uint32_t locations[2] = {};
    std::string error;
    EXPECT_TRUE(rova::d3d11::MatchInputLayout(vs, layout, 2, locations, &error)) << error;
    EXPECT_FALSE(rova::d3d11::MatchInputLayout(vs, layout + 1, 1, locations, &error));
    vsResult.code->Release();
    psResult.code->Release();
}

} // namespace
