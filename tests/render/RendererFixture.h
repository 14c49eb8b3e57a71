// The renderer's contract on the null device: the process-wide gameLoop set up once on an offscreen
// window with every call recorded, frames drawn at a fixed animation time, and the stream of cubes
// (uploaded record + draw) read back from the immediate context, where the GPU would see it.
#pragma once

#include "app/RenderSettings.h"
#include "loop/GameLoop.h"

#include <Backend.h>
#include <Kernel.h>
#include <NativeWindow.h>
#include <null/NullDevice.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

namespace rova::testing {

using rova::d3d11::null::CallKind;
using rova::d3d11::null::CallRecord;
using rova::d3d11::null::Creation;
using rova::d3d11::null::CreationKind;
using rova::d3d11::null::RecordedCall;

// One cube as the GPU receives it: the record its draw sees and the draw's arguments.
struct DrawnCube {
    CubeConstants constants;
    UINT indexCount, startIndex;
    INT baseVertex;
    bool operator==(const DrawnCube& o) const {
        return std::memcmp(&constants, &o.constants, sizeof constants) == 0 && indexCount == o.indexCount &&
               startIndex == o.startIndex && baseVertex == o.baseVertex;
    }
};

// Walks a record: every 192-byte upload (UpdateSubresource or the Unmap of a write) replaces the
// current record, every draw takes it.
inline std::vector<DrawnCube> DrawnCubes(const CallRecord& record) {
    std::vector<DrawnCube> cubes;
    CubeConstants current{};
    for (const RecordedCall& call : record.calls) {
        if ((call.kind == CallKind::UpdateSubresource || call.kind == CallKind::Unmap) &&
            call.dataSize == 192)
            std::memcpy(&current, record.Data(call).data(), 192);
        if (call.kind == CallKind::DrawIndexed)
            cubes.push_back({current, call.indexCount, call.startIndex, call.baseVertex});
    }
    return cubes;
}

inline std::vector<CallKind> Kinds(const CallRecord& record) {
    std::vector<CallKind> kinds;
    for (const RecordedCall& c : record.calls)
        kinds.push_back(c.kind);
    return kinds;
}

// The objects the renderer made, found in the device's creation log by their descriptions.
struct RendererObjects {
    IUnknown* vertexShader = nullptr;
    IUnknown* pixelShader = nullptr;
    IUnknown* inputLayout = nullptr;
    IUnknown* vertexBuffer = nullptr;
    IUnknown* indexBuffer = nullptr;
    IUnknown* constantBuffer = nullptr;
    IUnknown* dynamicConstantBuffer = nullptr;
};

inline RendererObjects FindRendererObjects(ID3D11Device* device) {
    RendererObjects o;
    for (const Creation& c : rova::d3d11::null::GetCreations(device)) {
        if (FAILED(c.result))
            continue;
        const D3D11_BUFFER_DESC& d = c.bufferDesc;
        switch (c.kind) {
        case CreationKind::VertexShader:
            o.vertexShader = c.object;
            break;
        case CreationKind::PixelShader:
            o.pixelShader = c.object;
            break;
        case CreationKind::InputLayout:
            o.inputLayout = c.object;
            break;
        case CreationKind::Buffer:
            if (d.BindFlags == D3D11_BIND_VERTEX_BUFFER)
                o.vertexBuffer = c.object;
            else if (d.BindFlags == D3D11_BIND_INDEX_BUFFER)
                o.indexBuffer = c.object;
            else if (d.Usage == D3D11_USAGE_DYNAMIC)
                o.dynamicConstantBuffer = c.object;
            else
                o.constantBuffer = c.object;
            break;
        default:
            break;
        }
    }
    return o;
}

inline std::int64_t fakeCounter = 0;

// Sets the renderer's animation time to ticks / 10^7 seconds through a timer on a fake counter.
inline void SetAnimationTicks(std::uint64_t ticks) {
    rova::kernel::SetCounterSource({[]() -> std::int64_t { return 10000000; }, [] { return fakeCounter; }});
    FrameTimer timer;
    for (std::uint64_t left = ticks; left > 0;) { // steps are clamped to 0.1 s
        std::uint64_t step = left < 1000000 ? left : 1000000;
        fakeCounter += static_cast<std::int64_t>(step);
        timer.Tick([] {});
        left -= step;
    }
    rova::kernel::SetCounterSource({nullptr, nullptr});
    gameLoop.renderer.Update(timer);
}

class Renderer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool initialized = false;
        if (initialized)
            return;
        initialized = true;
        rova::d3d11::SelectBackend(rova::d3d11::Backend::Null);
        rova::d3d11::null::SetRecordingForNewDevices(true);
        std::filesystem::current_path(ROVA_SHADER_DIR); // Tutorial05.fx is read from the working directory
        static HWND window = rova::user32::CreateOffscreenWindow(640, 480);
        gameLoop.Initialize(window);
        rova::d3d11::null::SetRecordingForNewDevices(false);
    }
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset() {
        cubesPerSide = 64;
        immediateMode = 1;
        burnCpu = false;
        useMapUnmap = 0;
        UseThreads(4);
        SetAnimationTicks(0);
        rova::d3d11::null::ClearRecord(Immediate());
    }
    static void UseThreads(unsigned count) {
        threadCount = count;
        while (gameLoop.graphics.GetDeferredContextCount() < count)
            gameLoop.renderer.AddThreadContext();
        while (gameLoop.graphics.GetDeferredContextCount() > count)
            gameLoop.renderer.RemoveThreadContext();
    }
    static ID3D11DeviceContext* Immediate() { return gameLoop.graphics.GetImmediateContext(); }

    // Draws the cubes of one frame and returns what reached the immediate context.
    static const CallRecord& DrawFrame() {
        rova::d3d11::null::ClearRecord(Immediate());
        gameLoop.renderer.Render(gameLoop.camera);
        return rova::d3d11::null::GetRecord(Immediate());
    }
};

} // namespace rova::testing
