// Hostile edits of the shipped shader file, one per case, on the Vulkan layer with the validation layer
// on: each case says which creations succeed, which line the layer logs, and what two cubes drawn with
// the result look like. Any validation message fails the case: the layer supports an edit or refuses it,
// and never records invalid Vulkan.
#include "Support.h"

#include "vulkan/Device.h"

#include "../../d3dcompiler/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace rova::test {
namespace {

struct Edit {
    const char* from;
    const char* to;
};

enum class Picture {
    Cubes,      // both cubes in the shipped shader's colours
    Drawn,      // both cubes drawn, in colours of their own
    Background, // nothing drawn
};

struct Case {
    const char* name;
    std::vector<Edit> edits;
    bool vertexShader, pixelShader, inputLayout; // which creations succeed
    const char* logged;                          // a line the layer writes (empty: none expected)
    Picture picture;
    bool occluder = false; // the variant's cubes must hide the shipped cubes drawn behind them
};

// Validation is part of what is checked here, whatever the caller's environment says (set before the
// first device is made; without the layer no device can be made and every case fails).
const bool validating = setenv("ROVA_VULKAN_VALIDATION", "1", 1) == 0;

// The shipped pixel shader's head and body, which several edits replace.
constexpr const char* kPixelShader = "float4 PS(VertexOutput input) : SV_Target\n{\n    return input.color;";

const Case kCases[] = {
    {"shipped", {}, true, true, true, "", Picture::Cubes},
    {"byte-order mark", {{"", "\xEF\xBB\xBF"}}, true, true, true, "", Picture::Cubes},
    {"pixel shader samples a texture",
     {{kPixelShader,
       "Texture2D Picture : register(t0);\nSamplerState Filter : register(s0);\n"
       "float4 PS(VertexOutput input) : SV_Target\n{\n    return input.color * Picture.Sample(Filter, "
       "input.color.xy);"}},
     true,
     false,
     true,
     "CreatePixelShader: the shader uses a texture (t0), which this device does not support",
     Picture::Background},
    {"no pixel shader: no colour, depth written",
     {{"float4 PS(", "float4 RenamedPS("}},
     true,
     false,
     true,
     "",
     Picture::Background,
     true},
    {"vertex input the layout does not feed",
     {{"float4 color : COLOR)", "float4 color : COLOR, float2 uv : TEXCOORD0)"},
      {"output.color = color;", "output.color = color + uv.xyxy;"}},
     true,
     true,
     false,
     "draws are skipped: the vertex shader's input POSITION0 is fed by no input layout",
     Picture::Background},
    {"matrix vertex input",
     {{"float4 color : COLOR)", "float4 color : COLOR, float4x4 placement : PLACEMENT)"},
      {"output.color = color;", "output.color = mul(color, placement);"}},
     false,
     true,
     false,
     "CreateVertexShader: the shader's input PLACEMENT0 is a matrix, array or non-32-bit value, which this "
     "device does not support",
     Picture::Background},
    {"vertex input renamed",
     {{"float4 color : COLOR)", "float4 color : COLOUR)"}},
     true,
     true,
     false,
     "",
     Picture::Background},
    {"integer colour input fed by a float format",
     {{"float4 color : COLOR)", "int4 color : COLOR)"}},
     true,
     true,
     true,
     "",
     Picture::Drawn},
    {"pixel input no vertex output writes",
     {{kPixelShader, "struct PixelInput\n{\n    float4 position : SV_POSITION;\n    float4 color : COLOR0;\n"
                     "    float4 extra : TEXCOORD5;\n};\nfloat4 PS(PixelInput input) : SV_Target\n{\n"
                     "    return input.color + input.extra;"}},
     true,
     true,
     true,
     "",
     Picture::Cubes},
    {"pixel inputs in another order",
     {{kPixelShader,
       "struct PixelInput\n{\n    float4 position : SV_POSITION;\n    float4 extra : TEXCOORD5;\n"
       "    float4 color : COLOR0;\n};\nfloat4 PS(PixelInput input) : SV_Target\n{\n"
       "    return input.color + input.extra;"}},
     true,
     true,
     true,
     "",
     Picture::Cubes},
    {"pixel input of another type than the vertex output",
     {{kPixelShader,
       "struct PixelInput\n{\n    float4 position : SV_POSITION;\n    nointerpolation int4 color : COLOR0;\n"
       "};\nfloat4 PS(PixelInput input) : SV_Target\n{\n    return float4(input.color);"}},
     true,
     true,
     true,
     "draws are skipped: the pixel shader's input COLOR0 (4 components) does not match the vertex shader's "
     "output (4 components, another numeric type)",
     Picture::Background},
    {"vertex output the pixel shader does not read",
     {{"float4 color : COLOR0;\n};", "float4 color : COLOR0;\n    float4 unused : TEXCOORD1;\n};"},
      {"output.color = color;", "output.color = color;\n    output.unused = color * 2.0f;"}},
     true,
     true,
     true,
     "",
     Picture::Cubes},
    {"pixel shader writes a second target",
     {{kPixelShader,
       "struct PixelOutput\n{\n    float4 first : SV_Target0;\n    float4 second : SV_Target1;\n};\n"
       "PixelOutput PS(VertexOutput input)\n{\n    PixelOutput output;\n    output.first = input.color;\n"
       "    output.second = input.color * 0.5f;\n    return output;"}},
     true,
     true,
     true,
     "",
     Picture::Cubes},
    {"pixel shader writes SV_Target1 alone",
     {{kPixelShader, "float4 PS(VertexOutput input) : SV_Target1\n{\n    return input.color;"}},
     true,
     true,
     true,
     "draws are skipped: the pixel shader writes no SV_Target0, which the render target bound at slot 0 "
     "needs",
     Picture::Background},
    {"pixel shader writes SV_Target7 alone",
     {{kPixelShader, "float4 PS(VertexOutput input) : SV_Target7\n{\n    return input.color;"}},
     true,
     true,
     true,
     "", // said once, by the SV_Target1 case
     Picture::Background},
    {"pixel shader writes SV_Target8: refused by the compiler",
     {{kPixelShader, "float4 PS(VertexOutput input) : SV_Target8\n{\n    return input.color;"}},
     true,
     false,
     true,
     "",
     Picture::Background},
    {"pixel shader writes no target",
     {{kPixelShader, "void PS(VertexOutput input)\n{\n    clip(input.color.a);"}},
     true,
     true,
     true,
     "", // said once, by the SV_Target1 case
     Picture::Background},
    {"vertex shader writes no SV_Position",
     {{"float4 position : SV_POSITION;", "float4 position : TEXCOORD7;"}},
     false,
     true,
     true,
     "CreateVertexShader: the shader writes no SV_Position, which this device needs to draw",
     Picture::Background},
    {"pixel shader writes a RWBuffer",
     {{kPixelShader,
       "RWBuffer<float4> Written : register(u1);\nfloat4 PS(VertexOutput input) : SV_Target\n{\n"
       "    Written[0] = input.color;\n    return input.color;"}},
     true,
     false,
     true,
     "CreatePixelShader: the shader uses a RWBuffer (u1), which this device does not support",
     Picture::Background},
    {"integer colour output",
     {{kPixelShader, "int4 PS(VertexOutput input) : SV_Target\n{\n    return int4(input.color * 255.0f);"}},
     true,
     true,
     true,
     "draws are skipped: the pixel shader writes SV_Target0 as integers, which the bound render target's "
     "format cannot take",
     Picture::Background},
    {"pixel shader reads the primitive number",
     {{kPixelShader, "float4 PS(VertexOutput input, uint primitive : SV_PrimitiveID) : SV_Target\n{\n"
                     "    return input.color + (primitive > 100000 ? 1.0f : 0.0f);"}},
     true,
     false,
     true,
     "CreatePixelShader: the shader uses SV_PrimitiveID or another geometry-stage value, which this device "
     "does not support",
     Picture::Background},
    {"clip distances between the stages",
     {{"float4 color : COLOR0;\n};", "float4 color : COLOR0;\n    float clip : SV_ClipDistance0;\n};"},
      {"output.color = color;", "output.color = color;\n    output.clip = 1.0f;"}},
     false,
     false,
     true,
     "CreateVertexShader: the shader uses SV_ClipDistance, which this device does not support",
     Picture::Background},
    {"system values read and written",
     {{"VertexOutput VS(float3 position : POSITION, float4 color : COLOR)",
       "VertexOutput VS(float3 position : POSITION, float4 color : COLOR, uint vertex : SV_VertexID)"},
      {"output.color = color;", "output.color = color + (vertex > 100000 ? 1.0f : 0.0f);"},
      {kPixelShader, "struct PixelOutput\n{\n    float4 color : SV_Target;\n    float depth : SV_Depth;\n};\n"
                     "PixelOutput PS(VertexOutput input, bool front : SV_IsFrontFace)\n{\n"
                     "    PixelOutput output;\n    output.color = front ? input.color : 0.0f;\n"
                     "    output.depth = input.position.z;\n    return output;"}},
     true,
     true,
     true,
     "",
     Picture::Cubes},
    {"pixel input wider than the vertex output",
     {{"float4 color : COLOR0;\n};", "float4 color : COLOR0;\n    float2 uv : TEXCOORD0;\n};"},
      {"output.color = color;", "output.color = color;\n    output.uv = color.xy;"},
      {kPixelShader, "struct PixelInput\n{\n    float4 position : SV_POSITION;\n    float4 color : COLOR0;\n"
                     "    float4 uv : TEXCOORD0;\n};\nfloat4 PS(PixelInput input) : SV_Target\n{\n"
                     "    return input.color + input.uv;"}},
     true,
     true,
     true,
     "draws are skipped: the pixel shader's input TEXCOORD0 (4 components) does not match the vertex "
     "shader's "
     "output (2 components)",
     Picture::Background},
    {"constant buffer in another register space",
     {{"cbuffer CubeConstants : register(b0)", "cbuffer CubeConstants : register(b0, space1)"}},
     false,
     true,
     true,
     "CreateVertexShader: constant buffer b0 of space1 (192 bytes) is not supported: this device takes b0 "
     "to b13 of space0, of 1 byte to 64 KiB",
     Picture::Background},
    {"constant buffer declared larger than the bound one",
     {{"matrix Projection;", "matrix Projection;\n    float4 Beyond[4];"},
      {"output.position = mul(placed, Projection);",
       "output.position = mul(placed, Projection) + (Beyond[0] + Beyond[3]) * 1000.0f;"}},
     true,
     true,
     true,
     "",
     Picture::Cubes},
};

const Case& Named(const std::string& name) {
    for (const Case& c : kCases)
        if (name == c.name)
            return c;
    ADD_FAILURE() << "no case " << name;
    return kCases[0];
}

std::string ShippedSource() {
    std::string path;
    for (const wchar_t* c = ROVA_SHADER_FILE; *c; ++c)
        path.push_back(static_cast<char>(*c));
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Apply(std::string text, const std::vector<Edit>& edits) {
    for (const Edit& e : edits) {
        const std::size_t at = std::string(e.from).empty() ? 0 : text.find(e.from);
        if (at == std::string::npos) {
            ADD_FAILURE() << "the shipped shader no longer holds: " << e.from;
            continue;
        }
        text.replace(at, std::string(e.from).size(), e.to);
    }
    return text;
}

ID3DBlob* Compile(const std::string& file, const char* entry, const char* profile) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    D3DCompileFromFile(testing::Widen(file).c_str(), nullptr, nullptr, entry, profile,
                       D3DCOMPILE_ENABLE_STRICTNESS, 0, &code, &errors);
    SafeRelease(errors);
    return code;
}

// Replaces the scene's shaders and layout by the variant's (null where creation fails).
void UseVariant(ID3D11Device* device, CubeScene& scene, const std::string& file, const Case& c) {
    SafeRelease(scene.vertexShader);
    SafeRelease(scene.pixelShader);
    SafeRelease(scene.inputLayout);
    ID3DBlob* vs = Compile(file, "VS", "vs_4_0");
    ID3DBlob* ps = Compile(file, "PS", "ps_4_0");
    ASSERT_TRUE(vs) << c.name;
    EXPECT_EQ(SUCCEEDED(device->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr,
                                                   &scene.vertexShader)),
              c.vertexShader)
        << c.name;
    if (ps)
        device->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr, &scene.pixelShader);
    EXPECT_EQ(scene.pixelShader != nullptr, c.pixelShader) << c.name;
    const D3D11_INPUT_ELEMENT_DESC layout[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    device->CreateInputLayout(layout, 2, vs->GetBufferPointer(), vs->GetBufferSize(), &scene.inputLayout);
    EXPECT_EQ(scene.inputLayout != nullptr, c.inputLayout) << c.name;
    SafeRelease(vs);
    SafeRelease(ps);
}

const float kClear[4] = {0.1f, 0.2f, 0.3f, 1.0f};
const Rgb kBackground{26, 51, 77};

// Two cubes side by side at depth z (turned so that three faces show).
void DrawPair(const Target& target, const CubeScene& scene, float z) {
    scene.Bind(target.context);
    target.Bind(target.context);
    const Matrix4x4 turn = Multiply(MakeRotationX(0.5f), MakeRotationY(0.7f));
    const Matrix4x4 size = MakeScaling(0.5f, 0.5f, 0.5f);
    for (float x : {-1.2f, 1.2f}) {
        Matrix4x4 world = Multiply(size, turn);
        world.r[3] = Vector4{x, 0.0f, z, 1.0f}; // row vectors: the translation is the last row
        scene.Draw(target.context, world);
    }
}

TEST(ShaderVariants, EachEditIsSupportedOrRefusedWithoutInvalidVulkan) {
    ASSERT_TRUE(validating);
    const std::string shipped = ShippedSource();
    ASSERT_FALSE(shipped.empty());
    testing::TempDir dir;
    Target target;
    ASSERT_TRUE(target.swapChain);
    Rgb expected[2] = {};
    for (const Case& c : kCases) {
        const std::uint64_t messages = d3d11::vulkan::ValidationMessageCount();
        CubeScene scene(target.device);
        ::testing::internal::CaptureStderr();
        UseVariant(target.device, scene, dir.Write(std::string("variant.fx"), Apply(shipped, c.edits)), c);
        target.context->ClearRenderTargetView(target.renderTarget, kClear);
        target.context->ClearDepthStencilView(target.depth, D3D11_CLEAR_DEPTH, 1.0f, 0);
        DrawPair(target, scene, 0.0f);
        if (c.occluder) {
            CubeScene behind(target.device);
            DrawPair(target, behind, 1.0f);
        }
        const d3d11::vulkan::CapturedImage image = target.PresentAndCapture();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(d3d11::vulkan::ValidationMessageCount(), messages) << c.name << ": validation messages\n"
                                                                     << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ": logged\n" << log;
        const unsigned y = target.height / 2;
        const unsigned xs[2] = {target.width * 5 / 24, target.width * 19 / 24};
        for (int i = 0; i < 2; ++i) {
            const Rgb seen = PixelAt(image, xs[i], y);
            if (&c == &kCases[0]) {
                expected[i] = seen;
                EXPECT_FALSE(Near(seen, kBackground)) << "the shipped shader drew no cube";
            } else if (c.picture == Picture::Cubes) {
                EXPECT_TRUE(Near(seen, expected[i], 2))
                    << c.name << ": cube " << i << " is " << Describe(seen) << ", shipped "
                    << Describe(expected[i]);
            } else if (c.picture == Picture::Drawn) {
                EXPECT_FALSE(Near(seen, kBackground)) << c.name << ": cube " << i << " not drawn";
            } else {
                EXPECT_TRUE(Near(seen, kBackground, 2))
                    << c.name << ": cube " << i << " is " << Describe(seen);
            }
        }
    }
}

// The order of the calls does not matter: contents uploaded while a shader that reads only 192 bytes is
// bound still read zero past their end once a shader that declares 256 is bound. Other contents follow
// them in the upload ring, so without the zeroes the cube would be moved away.
TEST(ShaderVariants, ContentsUploadedBeforeALargerShaderIsBoundReadZeroPastTheirEnd) {
    testing::TempDir dir;
    Target target;
    ASSERT_TRUE(target.swapChain);
    CubeScene scene(target.device);
    const std::string file =
        dir.Write("larger.fx",
                  Apply(ShippedSource(), Named("constant buffer declared larger than the bound one").edits));
    ID3DBlob* code = Compile(file, "VS", "vs_4_0");
    ASSERT_TRUE(code);
    ID3D11VertexShader* larger = nullptr;
    ASSERT_EQ(
        target.device->CreateVertexShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &larger),
        S_OK);
    SafeRelease(code);
    const std::uint64_t messages = d3d11::vulkan::ValidationMessageCount();
    target.context->ClearRenderTargetView(target.renderTarget, kClear);
    target.context->ClearDepthStencilView(target.depth, D3D11_CLEAR_DEPTH, 1.0f, 0);
    scene.Bind(target.context);
    target.Bind(target.context);
    const Matrix4x4 world = MakeScaling(0.5f, 0.5f, 0.5f);
    const Matrix4x4 constants[3] = {Transpose(world), Transpose(scene.view), Transpose(scene.projection)};
    target.context->UpdateSubresource(scene.constantBuffer, 0, nullptr, constants, 0, 0);
    D3D11_BUFFER_DESC desc{192, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    ID3D11Buffer* other = nullptr;
    ASSERT_EQ(target.device->CreateBuffer(&desc, nullptr, &other), S_OK);
    std::vector<float> garbage(48, 1000.0f);
    target.context->UpdateSubresource(other, 0, nullptr, garbage.data(), 0, 0); // next in the ring
    target.context->VSSetShader(larger, nullptr, 0);
    target.context->DrawIndexed(36, 0, 0);
    const d3d11::vulkan::CapturedImage image = target.PresentAndCapture();
    EXPECT_EQ(d3d11::vulkan::ValidationMessageCount(), messages);
    const Rgb centre = PixelAt(image, target.width / 2, target.height / 2);
    EXPECT_FALSE(Near(centre, kBackground)) << "the cube moved: the shader read past the buffer's end";
    SafeRelease(other);
    SafeRelease(larger);
}

// The shipped file with constant buffers b1 and up added to what one stage returns: `count` buffers in all
// for the vertex stage (with the shipped b0), `count` for the pixel stage. Nothing is bound to them, so they
// read zero and the picture stays the shipped one.
std::string WithConstantBuffers(const std::string& shipped, bool vertex, unsigned count) {
    std::string declarations, sum;
    for (unsigned b = 1; b < (vertex ? count : count + 1); ++b) {
        declarations += "cbuffer Extra" + std::to_string(b) + " : register(b" + std::to_string(b) +
                        ")\n{\n    float4 extra" + std::to_string(b) + ";\n};\n";
        sum += " + extra" + std::to_string(b);
    }
    if (vertex)
        return declarations +
               Apply(shipped, {{"output.color = color;", ("output.color = color" + sum + ";").c_str()}});
    return declarations +
           Apply(shipped, {{"return input.color;", ("return input.color" + sum + ";").c_str()}});
}

// Both stages' constant buffers are dynamic uniform buffers of one pipeline, of which the device binds a
// number (8 on the gpu-limits profile, 16 on lavapipe; see Shaders.h): a shader that uses
// more is refused when it is made, a pair that does together draws nothing, each with one line, and what
// fits draws the shipped picture. No case makes invalid Vulkan.
TEST(ShaderVariants, ConstantBuffersBeyondWhatOnePipelineBindsAreRefused) {
    testing::TempDir dir;
    Target target;
    ASSERT_TRUE(target.swapChain);
    const std::uint32_t limit =
        static_cast<d3d11::vulkan::Device*>(target.device)->ConstantBuffersPerPipeline();
    const std::string shipped = ShippedSource();
    const struct { unsigned vertex, pixel; } uses[] = {{1, 0}, {5, 3}, {5, 4}, {9, 0}, {1, 9}, {14, 13}};
    Rgb expected[2] = {};
    for (const auto& use : uses) {
        const std::string name = std::to_string(use.vertex) + " + " + std::to_string(use.pixel);
        const std::uint64_t messages = d3d11::vulkan::ValidationMessageCount();
        CubeScene scene(target.device);
        SafeRelease(scene.vertexShader);
        SafeRelease(scene.pixelShader);
        ::testing::internal::CaptureStderr();
        ID3DBlob* vs =
            Compile(dir.Write("vs.fx", WithConstantBuffers(shipped, true, use.vertex)), "VS", "vs_4_0");
        ID3DBlob* ps =
            Compile(dir.Write("ps.fx", WithConstantBuffers(shipped, false, use.pixel)), "PS", "ps_4_0");
        ASSERT_TRUE(vs && ps) << name;
        const HRESULT vsResult = target.device->CreateVertexShader(
            vs->GetBufferPointer(), vs->GetBufferSize(), nullptr, &scene.vertexShader);
        const HRESULT psResult = target.device->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(),
                                                                  nullptr, &scene.pixelShader);
        SafeRelease(vs);
        SafeRelease(ps);
        target.context->ClearRenderTargetView(target.renderTarget, kClear);
        target.context->ClearDepthStencilView(target.depth, D3D11_CLEAR_DEPTH, 1.0f, 0);
        DrawPair(target, scene, 0.0f);
        const d3d11::vulkan::CapturedImage image = target.PresentAndCapture();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(d3d11::vulkan::ValidationMessageCount(), messages) << name << ": validation messages\n"
                                                                     << log;
        const std::string bound = " it binds " + std::to_string(limit) + " in one pipeline";
        const bool vertexFits = use.vertex <= limit, pixelFits = use.pixel <= limit;
        const bool draws = vertexFits && pixelFits && use.vertex + use.pixel <= limit;
        EXPECT_EQ(vsResult, vertexFits ? S_OK : E_NOTIMPL) << name;
        EXPECT_EQ(psResult, pixelFits ? S_OK : E_NOTIMPL) << name;
        std::string line;
        if (!vertexFits)
            line = "CreateVertexShader: the shader uses " + std::to_string(use.vertex) +
                   " constant buffers, which this device does not support:" + bound;
        else if (!pixelFits)
            line = "CreatePixelShader: the shader uses " + std::to_string(use.pixel) +
                   " constant buffers, which this device does not support:" + bound;
        else if (!draws)
            line = "draws are skipped: the vertex and pixel shaders use " +
                   std::to_string(use.vertex + use.pixel) +
                   " constant buffers together, which this device does not support:" + bound;
        EXPECT_NE(log.find(line), std::string::npos) << name << ": logged\n" << log; // "" when it fits
        for (int i = 0; i < 2; ++i) {
            const Rgb seen = PixelAt(image, target.width * (i ? 19 : 5) / 24, target.height / 2);
            if (&use == &uses[0])
                expected[i] = seen;
            EXPECT_TRUE(Near(seen, draws ? expected[i] : kBackground, 2))
                << name << ": cube " << i << " is " << Describe(seen);
        }
    }
}

} // namespace
} // namespace rova::test
