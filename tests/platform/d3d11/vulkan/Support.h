// Shared pieces of the Vulkan layer's tests: a device with a swap chain on an offscreen window, the cube
// of the program drawn through the API by a small scene of our own, and the presented-image capture.
#pragma once

#include "vulkan/Testing.h"

#include "math/VectorMath.h"
#include "render/Cube.h"

#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi1_2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace rova::test {

// Fails the test when the validation layer reported anything while it ran.
class VulkanTest : public ::testing::Test {
protected:
    void SetUp() override { validationBefore = d3d11::vulkan::ValidationMessageCount(); }
    void TearDown() override {
        EXPECT_EQ(d3d11::vulkan::ValidationMessageCount(), validationBefore) << "Vulkan validation messages";
    }

private:
    std::uint64_t validationBefore = 0;
};

template <typename T> void SafeRelease(T*& object) {
    if (object)
        object->Release();
    object = nullptr;
}

// A WARP device, a swap chain on an offscreen window, the back buffer's view and a D24S8 depth buffer.
struct Target {
    explicit Target(unsigned width = 128, unsigned height = 128);
    ~Target();
    // Binds targets and viewport on a context.
    void Bind(ID3D11DeviceContext* on) const;
    // Presents with a capture; the pixels of the presented image.
    d3d11::vulkan::CapturedImage PresentAndCapture();

    unsigned width, height;
    HWND window = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11RenderTargetView* renderTarget = nullptr;
    ID3D11Texture2D* depthTexture = nullptr;
    ID3D11DepthStencilView* depth = nullptr;
    D3D11_VIEWPORT viewport{};
};

// Compiles an entry point of the program's shader file (null, with a test failure, when it does not).
ID3DBlob* CompileCubeShader(const char* entry, const char* profile);

// The program's cube: 8 coloured vertices, 36 indices, the shaders and a 192-byte constant buffer.
struct CubeScene {
    explicit CubeScene(ID3D11Device* device, bool dynamicConstants = false);
    ~CubeScene();
    void Bind(ID3D11DeviceContext* on) const;
    // Uploads world/view/projection for a cube placed by `world` and draws it.
    void Draw(ID3D11DeviceContext* on, const Matrix4x4& world) const;

    bool dynamic;
    Matrix4x4 view, projection;
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;
    ID3D11InputLayout* inputLayout = nullptr;
    ID3D11Buffer* vertexBuffer = nullptr;
    ID3D11Buffer* indexBuffer = nullptr;
    ID3D11Buffer* constantBuffer = nullptr;
};

struct Rgb {
    int r, g, b;
};
Rgb PixelAt(const d3d11::vulkan::CapturedImage& image, unsigned x, unsigned y);
bool Near(Rgb a, Rgb b, int tolerance = 8);
std::string Describe(Rgb c);

} // namespace rova::test
