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

// The device profile the test runs on (ROVA_DEVICE_PROFILE), or null for none. On a profile, tests
// present into real X11 windows, whose surfaces the profile describes.
const char* DeviceProfile();
bool OnProfile(const char* name);
// The driver type whose device the run has: WARP (the software driver) unless a profile makes it a GPU.
D3D_DRIVER_TYPE DeviceDriverType();
// A window for a swap chain: an X11 window of that client size on a profile, else an offscreen one.
HWND CreateTestWindow(unsigned clientWidth, unsigned clientHeight);
// The DXGI factory above a device (a reference the caller releases).
IDXGIFactory2* FactoryOf(ID3D11Device* device);
// TakePresentCapture, in the colours the program drew: gpu-direct's swap chains are B8G8R8A8 underneath
// the R8G8B8A8 the layer asked for, so its captures come back with red and blue exchanged.
bool TakeCapture(d3d11::vulkan::CapturedImage* image);
// Closes a window made by CreateTestWindow (offscreen windows stay: they hold nothing).
void DestroyTestWindow(HWND window);

template <typename T> void SafeRelease(T*& object) {
    if (object)
        object->Release();
    object = nullptr;
}

// The run's device, a swap chain on a test window, the back buffer's view and a D24S8 depth buffer.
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

// Texels that differ between two pictures (all of them when the sizes differ).
std::size_t CountDifferent(const d3d11::vulkan::CapturedImage& a, const d3d11::vulkan::CapturedImage& b);

struct Rgb {
    int r, g, b;
};
Rgb PixelAt(const d3d11::vulkan::CapturedImage& image, unsigned x, unsigned y);
bool Near(Rgb a, Rgb b, int tolerance = 8);
std::string Describe(Rgb c);

} // namespace rova::test
