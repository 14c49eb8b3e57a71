// Device set-up on the null device: the driver-type and feature-level fall-backs, both swap-chain
// paths, every object sized from the client area and bound on the immediate context, Present without
// waiting, and the end of the program when no device can be made.
#include "graphics/GraphicsDevice.h"

#include "Backend.h"
#include "NativeWindow.h"
#include "null/NullDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace null = rova::d3d11::null;
using null::CallKind;
using null::CreationKind;

class DeviceSetUp : public ::testing::Test {
protected:
    void SetUp() override {
        rova::d3d11::SelectBackend(rova::d3d11::Backend::Null);
        null::SetRecordingForNewDevices(true);
    }
    void TearDown() override { null::SetRuntimeOptions(null::RuntimeOptions{}); }

    // Like the program's, a device set up here lives until the process ends.
    static GraphicsDevice& Initialized(const null::RuntimeOptions& options, unsigned width, unsigned height) {
        static auto* kept = new std::vector<GraphicsDevice*>;
        null::SetRuntimeOptions(options);
        kept->push_back(new GraphicsDevice);
        HWND window = rova::user32::CreateOffscreenWindow(width, height);
        kept->back()->Initialize(window);
        return *kept->back();
    }

    static const null::Creation* Find(const std::vector<null::Creation>& creations, CreationKind kind) {
        for (const null::Creation& creation : creations)
            if (creation.kind == kind)
                return &creation;
        return nullptr;
    }
};

TEST_F(DeviceSetUp, DriverTypeAndFeatureLevelFallBacks) {
    struct Case {
        bool hardware;
        bool warp;
        D3D_FEATURE_LEVEL runtimeMax;
        D3D_FEATURE_LEVEL expected;
    };
    const Case cases[] = {
        {true, true, D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_1},
        {true, true, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_11_0},  // 11_1 refused: asked again without it
        {false, true, D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_1}, // WARP
        {false, true, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_11_0},
    };
    for (const Case& c : cases) {
        null::RuntimeOptions options;
        options.hardware = c.hardware;
        options.warp = c.warp;
        options.maxFeatureLevel = c.runtimeMax;
        GraphicsDevice& graphics = Initialized(options, 64, 64);
        EXPECT_TRUE(null::IsNullDevice(graphics.GetDevice()));
        EXPECT_EQ(graphics.GetFeatureLevel(), c.expected)
            << "hardware " << c.hardware << ", max 0x" << std::hex << c.runtimeMax;
    }
}

TEST_F(DeviceSetUp, EverythingIsSizedFromTheClientAreaOnEitherDxgiPath) {
    for (bool dxgi12 : {true, false}) {
        null::RuntimeOptions options;
        options.dxgi12 = dxgi12;
        GraphicsDevice& graphics = Initialized(options, 640, 480);
        const std::vector<null::Creation> creations = null::GetCreations(graphics.GetDevice());

        const null::Creation* swapChain = Find(creations, CreationKind::SwapChain);
        ASSERT_NE(swapChain, nullptr) << "DXGI 1.2: " << dxgi12;
        ASSERT_EQ(swapChain->result, S_OK);
        EXPECT_EQ(swapChain->textureDesc.Width, 640u);
        EXPECT_EQ(swapChain->textureDesc.Height, 480u);
        EXPECT_EQ(swapChain->textureDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_EQ(swapChain->textureDesc.SampleDesc.Count, 1u);

        const null::Creation* depth = Find(creations, CreationKind::Texture2D);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->textureDesc.Width, 640u);
        EXPECT_EQ(depth->textureDesc.Height, 480u);
        EXPECT_EQ(depth->textureDesc.Format, DXGI_FORMAT_D24_UNORM_S8_UINT);
        EXPECT_EQ(depth->textureDesc.BindFlags, static_cast<UINT>(D3D11_BIND_DEPTH_STENCIL));
        EXPECT_EQ(depth->textureDesc.MipLevels, 1u);

        const null::CallRecord& record = null::GetRecord(graphics.GetImmediateContext());
        ASSERT_EQ(record.calls.size(), 2u);
        const null::RecordedCall& targets = record.calls[0];
        EXPECT_EQ(targets.kind, CallKind::OMSetRenderTargets);
        EXPECT_EQ(targets.count, 1u);
        EXPECT_EQ(targets.bound[0], graphics.GetRenderTargetView());
        EXPECT_EQ(targets.depthStencilView, graphics.GetDepthStencilView());
        const null::RecordedCall& viewports = record.calls[1];
        EXPECT_EQ(viewports.kind, CallKind::RSSetViewports);
        EXPECT_EQ(viewports.count, 1u);
        const D3D11_VIEWPORT* viewport = graphics.GetViewport();
        EXPECT_EQ(viewports.viewport.Width, 640.0f);
        EXPECT_EQ(viewports.viewport.Height, 480.0f);
        EXPECT_EQ(viewport->Width, 640.0f);
        EXPECT_EQ(viewport->Height, 480.0f);
        EXPECT_EQ(viewport->TopLeftX, 0.0f);
        EXPECT_EQ(viewport->TopLeftY, 0.0f);
        EXPECT_EQ(viewport->MinDepth, 0.0f);
        EXPECT_EQ(viewport->MaxDepth, 1.0f);
    }
}

TEST_F(DeviceSetUp, PresentUsesSyncIntervalZero) {
    GraphicsDevice& graphics = Initialized(null::RuntimeOptions{}, 64, 64);
    null::ClearRecord(graphics.GetImmediateContext());
    graphics.Present();
    const null::CallRecord& record = null::GetRecord(graphics.GetImmediateContext());
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.calls[0].kind, CallKind::Present);
    EXPECT_EQ(record.calls[0].format, 0u) << "sync interval";
    EXPECT_EQ(record.calls[0].offset, 0u) << "flags";
}

TEST_F(DeviceSetUp, DeferredContextsComeAndGoAtTheEnd) {
    GraphicsDevice& graphics = Initialized(null::RuntimeOptions{}, 64, 64);
    graphics.AddDeferredContexts(3);
    ASSERT_EQ(graphics.GetDeferredContextCount(), 3u);
    ID3D11DeviceContext* first = graphics.GetDeferredContext(0);
    ID3D11DeviceContext* second = graphics.GetDeferredContext(1);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_TRUE(null::IsNullContext(graphics.GetDeferredContext(i)));
        EXPECT_EQ(*graphics.GetCommandListSlot(i), nullptr);
    }
    EXPECT_NE(first, second);
    graphics.RemoveDeferredContext();
    graphics.RemoveDeferredContext();
    ASSERT_EQ(graphics.GetDeferredContextCount(), 1u);
    EXPECT_EQ(graphics.GetDeferredContext(0), first);
}

TEST_F(DeviceSetUp, NoDriverAtAllEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the worker pool's threads exist in every process
    null::RuntimeOptions options;
    options.hardware = false;
    options.warp = false;
    EXPECT_EXIT(Initialized(options, 64, 64), ::testing::ExitedWithCode(1), "no Direct3D 11 device");
}

} // namespace
