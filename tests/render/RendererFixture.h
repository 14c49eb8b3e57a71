// The renderer's contract on the null device: the process-wide gameLoop set up once on an offscreen
// window with every call recorded, frames drawn at a fixed animation time, and the stream of cubes
// (uploaded record + draw) read back from the immediate context, where the GPU would see it.
#pragma once

#include "tests/support/NullDeviceLoop.h"
#include "tests/support/SettingsFixture.h"

#include <null/NullDevice.h>

#include <gtest/gtest.h>

#include <cstring>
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

// The settings at their start values, four deferred contexts, animation time 0 and an empty record
// before and after every test.
class Renderer : public StartSettings {
protected:
    static void SetUpTestSuite() { InitializeGameLoopOnNullDevice(); }
    void SetUp() override {
        StartSettings::SetUp();
        Reset();
    }
    void TearDown() override {
        StartSettings::TearDown();
        Reset();
    }

    static void Reset() {
        UseThreads(threadCount);
        SetAnimationTime(0);
        rova::d3d11::null::ClearRecord(Immediate());
    }
    static void UseThreads(unsigned count) { rova::harness::SetThreadCount(gameLoop, count); }
    static void SetAnimationTime(double seconds) { rova::harness::SetAnimationTime(gameLoop, seconds); }
    static ID3D11DeviceContext* Immediate() { return gameLoop.graphics.GetImmediateContext(); }

    // Draws the cubes of one frame and returns what reached the immediate context.
    static const CallRecord& DrawFrame() {
        rova::d3d11::null::ClearRecord(Immediate());
        gameLoop.renderer.Render(gameLoop.camera);
        return rova::d3d11::null::GetRecord(Immediate());
    }
};

} // namespace rova::testing
