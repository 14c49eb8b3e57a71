// The program's answer to Present's result, on the null device: a removed device ends the program with
// one stderr line naming the reason and the quit message carrying ExitDeviceRemoved; any other result
// lets the frames go on.
#include "tests/support/NullDeviceLoop.h"

#include <null/NullDevice.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class DeviceRemoval : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeGameLoopOnNullDevice();
        DrainMessages();
        gameLoop.deviceRemoved = false;
    }
    void TearDown() override {
        rova::d3d11::null::SimulateDeviceRemoved(gameLoop.graphics.GetDevice(), S_OK);
        gameLoop.deviceRemoved = false;
        DrainMessages();
    }

    // The exit code of a waiting quit message, or -1 when there is none.
    static int QuitCode() {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message == WM_QUIT)
                return static_cast<int>(msg.wParam);
        return -1;
    }
    static void DrainMessages() { QuitCode(); }

    static std::string RenderCapturingStderr() {
        ::testing::internal::CaptureStderr();
        gameLoop.Render();
        return ::testing::internal::GetCapturedStderr();
    }

    static std::size_t Presents() {
        std::size_t count = 0;
        ID3D11DeviceContext* immediate =
            rova::d3d11::null::GetImmediateContext(gameLoop.graphics.GetDevice());
        for (const rova::d3d11::null::RecordedCall& call : rova::d3d11::null::GetRecord(immediate).calls)
            count += call.kind == rova::d3d11::null::CallKind::Present;
        return count;
    }
};

TEST_F(DeviceRemoval, OtherResultsLetTheFramesGoOn) {
    const HRESULT results[] = {S_OK, DXGI_ERROR_INVALID_CALL, DXGI_ERROR_WAS_STILL_DRAWING, E_OUTOFMEMORY,
                               DXGI_ERROR_DEVICE_HUNG};
    for (HRESULT result : results) {
        ::testing::internal::CaptureStderr();
        gameLoop.OnPresented(result);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << std::hex << result;
        EXPECT_FALSE(gameLoop.deviceRemoved) << std::hex << result;
        EXPECT_EQ(QuitCode(), -1) << std::hex << result;
    }
}

TEST_F(DeviceRemoval, EndsWithOneLineNamingTheReason) {
    struct Case {
        HRESULT reason;
        const char* line;
    } cases[] = {
        {DXGI_ERROR_DEVICE_HUNG, "rova: the graphics device stopped responding (DXGI_ERROR_DEVICE_HUNG; "
                                 "Present returned DXGI_ERROR_DEVICE_REMOVED); the program ends\n"},
        {DXGI_ERROR_DEVICE_RESET, "rova: the graphics device was reset after a command it could not run "
                                  "(DXGI_ERROR_DEVICE_RESET; Present returned DXGI_ERROR_DEVICE_REMOVED); "
                                  "the program ends\n"},
        {DXGI_ERROR_DRIVER_INTERNAL_ERROR, "rova: the graphics device failed inside its driver "
                                           "(DXGI_ERROR_DRIVER_INTERNAL_ERROR; Present returned "
                                           "DXGI_ERROR_DEVICE_REMOVED); the program ends\n"},
        {static_cast<HRESULT>(0x887A0099), "rova: the graphics device was lost (0x887A0099; Present returned "
                                           "DXGI_ERROR_DEVICE_REMOVED); the program ends\n"},
    };
    for (const Case& c : cases) {
        rova::d3d11::null::SimulateDeviceRemoved(gameLoop.graphics.GetDevice(), c.reason);
        gameLoop.deviceRemoved = false;
        EXPECT_EQ(RenderCapturingStderr(), c.line);
        EXPECT_EQ(QuitCode(), GameLoop::ExitDeviceRemoved);
    }
}

// Between the removal and the quit message no frame is drawn, so nothing more is presented or printed.
TEST_F(DeviceRemoval, NoFrameAfterTheRemoval) {
    rova::d3d11::null::SimulateDeviceRemoved(gameLoop.graphics.GetDevice(), DXGI_ERROR_DEVICE_HUNG);
    rova::d3d11::null::SetRecording(gameLoop.graphics.GetDevice(), true);
    ID3D11DeviceContext* immediate = rova::d3d11::null::GetImmediateContext(gameLoop.graphics.GetDevice());
    rova::d3d11::null::ClearRecord(immediate);
    EXPECT_NE(RenderCapturingStderr(), "");
    EXPECT_EQ(Presents(), 1u);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(RenderCapturingStderr(), "");
    EXPECT_EQ(Presents(), 1u);
    EXPECT_EQ(QuitCode(), GameLoop::ExitDeviceRemoved);
    EXPECT_EQ(QuitCode(), -1); // posted once
    rova::d3d11::null::SetRecording(gameLoop.graphics.GetDevice(), false);
    rova::d3d11::null::ClearRecord(immediate);
}

} // namespace
