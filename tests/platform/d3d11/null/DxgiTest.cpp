// DXGI on the null device: the path from the device to its factory, both swap-chain creations on an
// offscreen window, the back buffer and presents.
#include "NullFixture.h"
#include "tests/support/SwapChainDesc.h"

#include <NativeWindow.h>
#include <dxgi1_2.h>

namespace {

using namespace rova::testing;

class NullDxgi : public NullDeviceTest {
protected:
    // Device -> IDXGIDevice -> adapter -> factory, as the program finds it.
    IDXGIFactory1* Factory() {
        IDXGIDevice* dxgi = nullptr;
        EXPECT_EQ(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi)), S_OK);
        IDXGIAdapter* adapter = nullptr;
        EXPECT_EQ(dxgi->GetAdapter(&adapter), S_OK);
        IDXGIFactory1* factory = nullptr;
        EXPECT_EQ(adapter->GetParent(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)), S_OK);
        adapter->Release();
        dxgi->Release();
        return factory;
    }
    HWND window = rova::user32::CreateOffscreenWindow(320, 200);
};

TEST_F(NullDxgi, FactoryTwoPathGivesASwapChainWithAUsableBackBuffer) {
    IDXGIFactory1* factory = Factory();
    ASSERT_NE(factory, nullptr);
    IDXGIFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->QueryInterface(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory2)), S_OK);
    DXGI_SWAP_CHAIN_DESC1 desc = SwapChainDesc1(320, 200);
    IDXGISwapChain1* chain1 = nullptr;
    ASSERT_EQ(factory2->CreateSwapChainForHwnd(device, window, &desc, nullptr, nullptr, &chain1), S_OK);
    IDXGISwapChain* chain = nullptr;
    ASSERT_EQ(chain1->QueryInterface(__uuidof(IDXGISwapChain), reinterpret_cast<void**>(&chain)), S_OK);
    chain1->Release();
    factory2->Release();
    factory->Release();

    ID3D11Texture2D* backBuffer = nullptr;
    ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&backBuffer)), S_OK);
    void* other = nullptr;
    EXPECT_EQ(chain->GetBuffer(1, __uuidof(ID3D11Texture2D), &other), DXGI_ERROR_INVALID_CALL);
    ID3D11RenderTargetView* rtv = nullptr;
    EXPECT_EQ(device->CreateRenderTargetView(backBuffer, nullptr, &rtv), S_OK);
    backBuffer->Release();
    auto creations = rova::d3d11::null::GetCreations(device);
    ASSERT_GE(creations.size(), 1u);
    EXPECT_EQ(creations[0].kind, rova::d3d11::null::CreationKind::SwapChain);
    EXPECT_EQ(creations[0].textureDesc.Width, 320u);
    EXPECT_EQ(creations[0].textureDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);

    EXPECT_EQ(chain->Present(0, 0), S_OK);
    EXPECT_EQ(chain->Present(1, 0), S_OK);
    EXPECT_EQ(chain->Present(5, 0), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(rova::d3d11::null::GetPresentCount(chain), 2u);
    EXPECT_EQ(Kinds(Record(context)), (std::vector<CallKind>{CallKind::Present, CallKind::Present}));
    rtv->Release();
    EXPECT_EQ(chain->Release(), 0u);
}

TEST_F(NullDxgi, OlderPathWithoutFactoryTwo) {
    context->Release();
    context = nullptr;
    device->Release();
    rova::d3d11::null::SetRuntimeOptions({.dxgi12 = false});
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                &device, nullptr, &context),
              S_OK);
    IDXGIFactory1* factory = Factory();
    void* factory2 = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->QueryInterface(__uuidof(IDXGIFactory2), &factory2), E_NOINTERFACE);
    EXPECT_EQ(factory2, nullptr);

    DXGI_SWAP_CHAIN_DESC desc = SwapChainDesc(window, 0, 0);
    IDXGISwapChain* chain = nullptr;
    ASSERT_EQ(factory->CreateSwapChain(device, &desc, &chain), S_OK);
    ID3D11Texture2D* backBuffer = nullptr;
    ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&backBuffer)), S_OK);
    auto creations = rova::d3d11::null::GetCreations(device);
    ASSERT_EQ(creations.size(), 1u);
    EXPECT_EQ(creations[0].textureDesc.Width, 320u); // 0 takes the window's client size
    EXPECT_EQ(creations[0].textureDesc.Height, 200u);
    backBuffer->Release();
    chain->Release();
    factory->Release();
}

TEST_F(NullDxgi, BadSwapChainRequestsAreRefused) {
    IDXGIFactory1* factory = Factory();
    IDXGIFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->QueryInterface(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory2)), S_OK);
    struct Case {
        const char* what;
        HWND window;
        DXGI_SWAP_CHAIN_DESC1 desc;
        IUnknown* device;
    } cases[] = {
        {"unknown window", reinterpret_cast<HWND>(0x1234), SwapChainDesc1(64, 64), device},
        {"no device", window, SwapChainDesc1(64, 64), nullptr},
        {"not a device", window, SwapChainDesc1(64, 64), factory},
        {"depth format", window,
         [] {
             auto d = SwapChainDesc1(64, 64);
             d.Format = DXGI_FORMAT_D32_FLOAT;
             return d;
         }(),
         device},
        {"flip with one buffer", window,
         [] {
             auto d = SwapChainDesc1(64, 64);
             d.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
             d.BufferCount = 1;
             return d;
         }(),
         device},
        {"multisampled", window,
         [] {
             auto d = SwapChainDesc1(64, 64);
             d.SampleDesc.Count = 4;
             return d;
         }(),
         device},
    };
    for (const Case& c : cases) {
        IDXGISwapChain1* chain = reinterpret_cast<IDXGISwapChain1*>(1);
        EXPECT_EQ(factory2->CreateSwapChainForHwnd(c.device, c.window, &c.desc, nullptr, nullptr, &chain),
                  DXGI_ERROR_INVALID_CALL)
            << c.what;
        EXPECT_EQ(chain, nullptr) << c.what;
    }
    factory2->Release();
    factory->Release();
}

} // namespace
