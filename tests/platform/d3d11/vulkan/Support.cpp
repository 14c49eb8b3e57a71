// Test support: device, targets, the cube scene and captures.
#include "Support.h"

#include "Display.h"
#include "NativeWindow.h"
#include "tests/support/SwapChainDesc.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

namespace rova::test {
namespace {

// Test windows sit beyond the right edge of the screen, where they cover no window of the end-to-end
// tests sharing the display (those take screenshots); a swap chain presents into them all the same.
constexpr int kOffScreen = 8192;

LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Registration happens once per process: the first call runs the lambda to initialise the static,
// and later calls just return the stored name. Registering the same class name twice would make
// RegisterClassExW return 0 and fail the running test.
const wchar_t* TestWindowClass() {
    static const wchar_t* name = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = TestWindowProc;
        windowClass.lpszClassName = L"RovaVulkanTest";
        EXPECT_NE(RegisterClassExW(&windowClass), 0);
        return L"RovaVulkanTest";
    }();
    return name;
}

} // namespace

const char* DeviceProfile() {
    const char* profile = std::getenv("ROVA_DEVICE_PROFILE");
    // A variable that is set but empty counts as no profile, so callers need only test the
    // pointer.
    return profile && *profile ? profile : nullptr;
}

bool OnProfile(const char* name) {
    const char* profile = DeviceProfile();
    // The null test comes first because strcmp needs two real strings; without a profile, no name
    // matches.
    return profile && std::strcmp(profile, name) == 0;
}

D3D_DRIVER_TYPE DeviceDriverType() {
    // Only an exact "gpu-vk11" selects the hardware type. Every other profile, "gpu-direct"
    // included, still creates its device with the WARP type.
    return OnProfile("gpu-vk11") ? D3D_DRIVER_TYPE_HARDWARE : D3D_DRIVER_TYPE_WARP;
}

HWND CreateTestWindow(unsigned clientWidth, unsigned clientHeight) {
    if (!DeviceProfile())
        return user32::CreateOffscreenWindow(clientWidth, clientHeight);
    EXPECT_NE(std::getenv("DISPLAY"), nullptr) << "a profile run presents into X11 windows: it needs DISPLAY";
    // The display is started by the first window a profile run makes, and the outcome is kept:
    // after a failure each later call reports it again instead of retrying.
    static const bool started = [] {
        // The strings and the array are static, so pointers to them stay valid after the lambda
        // returns. The array ends in a null entry, as argv does by convention.
        static char name[] = "rova-vulkan-test";
        static char* arguments[] = {name, nullptr};
        int argc = 1;
        char** argv = arguments;
        user32::InitializeDisplay(&argc, &argv);
        return user32::DisplayReady();
    }();
    EXPECT_TRUE(started) << user32::DisplayFailure();
    HWND window = CreateWindowExW(0, TestWindowClass(), L"rova vulkan test", WS_OVERLAPPEDWINDOW, kOffScreen,
                                  0, static_cast<int>(clientWidth), static_cast<int>(clientHeight), nullptr,
                                  nullptr, nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    // Pending display events are handled between showing the window and measuring it, so the size
    // checked below is the one after them.
    user32::PumpDisplayEvents();
    RECT client{};
    GetClientRect(window, &client);
    // A client rectangle starts at 0, 0, so right and bottom are its width and height. They must
    // equal the sizes given to CreateWindowExW, which were not enlarged for a frame.
    EXPECT_EQ(client.right, static_cast<LONG>(clientWidth));
    EXPECT_EQ(client.bottom, static_cast<LONG>(clientHeight));
    return window;
}

IDXGIFactory2* FactoryOf(ID3D11Device* device) {
    IDXGIDevice* dxgiDevice = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIFactory2* factory = nullptr;
    // The walk goes from device to adapter to factory, and each step hands out a reference. The
    // two intermediate ones are released below; the factory's passes to the caller.
    device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgiDevice));
    dxgiDevice->GetAdapter(&adapter);
    adapter->GetParent(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory));
    SafeRelease(adapter);
    SafeRelease(dxgiDevice);
    return factory;
}

bool TakeCapture(d3d11::vulkan::CapturedImage* image) {
    if (!d3d11::vulkan::TakePresentCapture(image))
        return false;
    // Swapping bytes 0 and 2 of each four-byte texel turns (10, 20, 30, 255) into (30, 20, 10,
    // 255); green and alpha stay put.
    if (OnProfile("gpu-direct"))
        for (std::size_t i = 0; i < image->rgba.size(); i += 4)
            std::swap(image->rgba[i], image->rgba[i + 2]);
    return true;
}

void DestroyTestWindow(HWND window) {
    // This repeats the choice CreateTestWindow made, so the profile variable must not change while
    // a window is open. A null window is accepted.
    if (window && DeviceProfile())
        DestroyWindow(window);
}

// The sanitizers' suppressions for the libraries under the layer (see the two files for why).
extern "C" const char* __lsan_default_options() {
    // The LeakSanitizer runtime looks this function up by its unmangled name, hence extern "C".
    // The path is joined by literal concatenation, so the macro must expand to a string literal.
    return "suppressions=" ROVA_VULKAN_TEST_DIR "/lsan.supp";
}
extern "C" const char* __tsan_default_options() {
    return "suppressions=" ROVA_VULKAN_TEST_DIR "/tsan.supp";
}

Target::Target(unsigned w, unsigned h) : width(w), height(h) {
    window = CreateTestWindow(w, h);
    HRESULT hr = D3D11CreateDevice(nullptr, DeviceDriverType(), nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                   &device, nullptr, &context);
    if (FAILED(hr)) {
        // A constructor cannot use gtest's ASSERT macros, which return a value-less result, so the
        // failure is recorded and the return is explicit. Members not yet created stay null, which
        // the destructor accepts.
        ADD_FAILURE() << "no device of driver type " << DeviceDriverType() << ": 0x" << std::hex << hr;
        return;
    }
    IDXGIFactory2* factory = FactoryOf(device);
    DXGI_SWAP_CHAIN_DESC1 desc = SwapChainDesc1(w, h);
    IDXGISwapChain1* swapChain1 = nullptr;
    hr = factory->CreateSwapChainForHwnd(device, window, &desc, nullptr, nullptr, &swapChain1);
    EXPECT_EQ(hr, S_OK);
    if (swapChain1) {
        // The query adds a reference of its own for the base interface kept in the member, so the
        // first pointer can be released at once.
        swapChain1->QueryInterface(__uuidof(IDXGISwapChain), reinterpret_cast<void**>(&swapChain));
        swapChain1->Release();
    }
    SafeRelease(factory);
    if (!swapChain)
        return;
    ID3D11Texture2D* backBuffer = nullptr;
    swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&backBuffer));
    // The view holds its own reference to the back buffer, so the local one is dropped right
    // after. A null description takes the format from the texture.
    EXPECT_EQ(device->CreateRenderTargetView(backBuffer, nullptr, &renderTarget), S_OK);
    SafeRelease(backBuffer);

    D3D11_TEXTURE2D_DESC depthDesc{};
    depthDesc.Width = w;
    depthDesc.Height = h;
    depthDesc.MipLevels = 1;
    depthDesc.ArraySize = 1;
    depthDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    // A depth buffer bound beside a render target must match it in size and sample count; this one
    // has a single sample.
    depthDesc.SampleDesc = {1, 0};
    depthDesc.Usage = D3D11_USAGE_DEFAULT;
    depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    EXPECT_EQ(device->CreateTexture2D(&depthDesc, nullptr, &depthTexture), S_OK);
    D3D11_DEPTH_STENCIL_VIEW_DESC viewDesc{};
    viewDesc.Format = depthDesc.Format;
    viewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    EXPECT_EQ(device->CreateDepthStencilView(depthTexture, &viewDesc, &depth), S_OK);
    viewport = {0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f, 1.0f};
}

Target::~Target() {
    // Views go before the objects they were made from, and the window goes last because the swap
    // chain presents into it.
    SafeRelease(depth);
    SafeRelease(depthTexture);
    SafeRelease(renderTarget);
    SafeRelease(swapChain);
    SafeRelease(context);
    SafeRelease(device);
    DestroyTestWindow(window);
}

// The context is a parameter so that a deferred context can be set up too; it starts without the
// immediate context's bindings.
void Target::Bind(ID3D11DeviceContext* on) const {
    on->OMSetRenderTargets(1, &renderTarget, depth);
    on->RSSetViewports(1, &viewport);
}

d3d11::vulkan::CapturedImage Target::PresentAndCapture() {
    // The request has to precede Present, since the capture is taken from that presentation and
    // collected afterwards.
    d3d11::vulkan::RequestPresentCapture();
    EXPECT_EQ(swapChain->Present(0, 0), S_OK);
    d3d11::vulkan::CapturedImage image;
    EXPECT_TRUE(TakeCapture(&image));
    return image;
}

ID3DBlob* CompileCubeShader(const char* entry, const char* profile) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = D3DCompileFromFile(ROVA_SHADER_FILE, nullptr, nullptr, entry, profile,
                                          D3DCOMPILE_ENABLE_STRICTNESS, 0, &code, &errors);
    // The message blob can be null, for example when the file cannot be opened, so it is tested
    // before being streamed.
    EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    SafeRelease(errors);
    return code;
}

namespace {

ID3D11Buffer* MakeBuffer(ID3D11Device* device, UINT size, D3D11_USAGE usage, UINT bind, const void* data) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = size;
    desc.Usage = usage;
    desc.BindFlags = bind;
    // Map with a write mode needs CPU write access, which a default-usage buffer may not ask for.
    desc.CPUAccessFlags = usage == D3D11_USAGE_DYNAMIC ? D3D11_CPU_ACCESS_WRITE : 0;
    D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    // Without data the whole description pointer must be null; one holding a null data pointer is
    // rejected. The buffer's contents are then undefined until written.
    EXPECT_EQ(device->CreateBuffer(&desc, data ? &initial : nullptr, &buffer), S_OK);
    return buffer;
}

} // namespace

CubeScene::CubeScene(ID3D11Device* device, bool dynamicConstants) : dynamic(dynamicConstants) {
    view = MakeLookAt(MakeVector(0, 0, -5, 0), MakeVector(0, 0, 0, 0), MakeVector(0, 1, 0, 0));
    // 0.7853982 is a quarter of pi, or 45 degrees. The aspect of 1 suits a square target such as
    // the default 128 by 128.
    projection = MakePerspectiveFov(0.7853982f, 1.0f, 0.01f, 100.0f);
    ID3DBlob* vs = CompileCubeShader("VS", "vs_4_0");
    ID3DBlob* ps = CompileCubeShader("PS", "ps_4_0");
    if (!vs || !ps || !device)
        return;
    EXPECT_EQ(device->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr, &vertexShader),
              S_OK);
    EXPECT_EQ(device->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr, &pixelShader),
              S_OK);
    // The layout is checked against the input signature in the vertex shader's bytecode, so that
    // blob must live until this call is done.
    EXPECT_EQ(device->CreateInputLayout(cubeInputLayout, 2, vs->GetBufferPointer(), vs->GetBufferSize(),
                                        &inputLayout),
              S_OK);
    vs->Release();
    ps->Release();
    vertexBuffer =
        MakeBuffer(device, sizeof cubeVertices, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, cubeVertices);
    indexBuffer =
        MakeBuffer(device, sizeof cubeIndices, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, cubeIndices);
    // The usage fixes how Draw may upload: Map needs a dynamic buffer and UpdateSubresource
    // refuses one, so `dynamic` must not change after construction.
    constantBuffer =
        MakeBuffer(device, sizeof(CubeConstants), dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT,
                   D3D11_BIND_CONSTANT_BUFFER, nullptr);
}

CubeScene::~CubeScene() {
    SafeRelease(constantBuffer);
    SafeRelease(indexBuffer);
    SafeRelease(vertexBuffer);
    SafeRelease(inputLayout);
    SafeRelease(pixelShader);
    SafeRelease(vertexShader);
}

// Targets and viewport are left alone; Target::Bind sets those. Both are needed on a context
// before Draw.
void CubeScene::Bind(ID3D11DeviceContext* on) const {
    on->VSSetShader(vertexShader, nullptr, 0);
    on->VSSetConstantBuffers(0, 1, &constantBuffer);
    on->PSSetShader(pixelShader, nullptr, 0);
    on->IASetIndexBuffer(indexBuffer, DXGI_FORMAT_R16_UINT, 0);
    on->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    on->IASetInputLayout(inputLayout);
    const UINT stride = sizeof(CubeVertex), offset = 0;
    on->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
}

void CubeScene::Draw(ID3D11DeviceContext* on, const Matrix4x4& world) const {
    // HLSL packs constant-buffer matrices by columns unless told otherwise, which is why all three
    // are transposed on upload.
    const CubeConstants constants{Transpose(world), Transpose(view), Transpose(projection)};
    if (dynamic) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Discarding gives the buffer fresh memory, so earlier draws in the frame keep their own
        // matrices. The old contents are lost, so the whole struct is written. On failure the
        // macro returns before anything is drawn.
        ASSERT_EQ(on->Map(constantBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        std::memcpy(mapped.pData, &constants, sizeof constants);
        on->Unmap(constantBuffer, 0);
    } else {
        on->UpdateSubresource(constantBuffer, 0, nullptr, &constants, 0, 0);
    }
    on->DrawIndexed(cubeIndexCount, 0, 0);
}

std::size_t CountDifferent(const d3d11::vulkan::CapturedImage& a, const d3d11::vulkan::CapturedImage& b) {
    if (a.rgba.size() != b.rgba.size())
        return ~std::size_t{0};
    std::size_t different = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4)
        different += std::memcmp(&a.rgba[i], &b.rgba[i], 4) != 0;
    return different;
}

Rgb PixelAt(const d3d11::vulkan::CapturedImage& image, unsigned x, unsigned y) {
    const std::uint8_t* p = image.At(x, y);
    return {p[0], p[1], p[2]};
}

bool Near(Rgb a, Rgb b, int tolerance) {
    // Each channel is judged alone and the limit is inclusive: with tolerance 8, 100 against 108
    // passes and 100 against 109 fails.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string Describe(Rgb c) {
    std::ostringstream out;
    // The channels are ints, so they print as numbers; streamed as bytes they would come out as
    // characters.
    out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    return out.str();
}

} // namespace rova::test
