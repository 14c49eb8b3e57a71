// What Immediate frames send to the device: the set-up's resources and bindings, the nine pipeline
// calls, and one record and one 36-index draw per cube, placed as the worked table says.
#include "RendererFixture.h"

#include <cmath>

namespace {

using namespace rova::testing;

// Element (row, column) of a transposed matrix stored in a record.
float At(const Matrix4x4& stored, int row, int column) {
    // Reads the four rows as 16 consecutive floats. Transposing moves the translation from the
    // last row to the last column, so At(world, 0, 3) is f[3], the x position.
    const float* f = &stored.r[0].x;
    return f[row * 4 + column];
}

TEST_F(Renderer, SetUpCreatesTheTabledBuffersLayoutAndBindings) {
    ID3D11Device* device = gameLoop.graphics.GetDevice();
    std::vector<Creation> buffers;
    const Creation* layout = nullptr;
    // Kept in a named local because layout points into it and is read until the end of the test.
    auto creations = rova::d3d11::null::GetCreations(device);
    for (const Creation& c : creations) {
        // Creation order is kept, and the table below depends on it: vertex, index, default
        // constant and dynamic constant buffer.
        if (c.kind == CreationKind::Buffer)
            buffers.push_back(c);
        if (c.kind == CreationKind::InputLayout)
            layout = &c;
    }
    ASSERT_EQ(buffers.size(), 4u);
    // The widths follow from the contents: 8 vertices of 28 bytes make 224, 36 indices of 2 bytes
    // make 72, and three 4 x 4 float matrices of 64 bytes make 192.
    struct Expected {
        UINT width;
        D3D11_USAGE usage;
        UINT bind, cpu;
        bool data;
    } expected[] = {{224, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, true},
                    {72, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, true},
                    {192, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, false},
                    {192, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, false}};
    for (int i = 0; i < 4; ++i) {
        const D3D11_BUFFER_DESC& d = buffers[i].bufferDesc;
        EXPECT_EQ(buffers[i].result, S_OK) << i;
        EXPECT_EQ(d.ByteWidth, expected[i].width) << i;
        EXPECT_EQ(d.Usage, expected[i].usage) << i;
        EXPECT_EQ(d.BindFlags, expected[i].bind) << i;
        EXPECT_EQ(d.CPUAccessFlags, expected[i].cpu) << i;
        // Both fields must be zero for the combined value to be zero.
        EXPECT_EQ(d.MiscFlags | d.StructureByteStride, 0u) << i;
        // The constant buffers start without data; each cube's upload fills the bound one before
        // its draw.
        EXPECT_EQ(buffers[i].hasInitialData, expected[i].data) << i;
    }
    // Vertex 6 is white at (1, -1, 1); the index list starts with the top face 3, 1, 0.
    std::vector<float> vertices(56);
    std::memcpy(vertices.data(), buffers[0].initialData.data(), 224);
    // A vertex is 7 floats, three for position and four for colour, so vertex 6 starts at float 6
    // * 7 = 42.
    EXPECT_EQ(std::vector<float>(vertices.begin() + 42, vertices.begin() + 49),
              (std::vector<float>{1, -1, 1, 1, 1, 1, 1}));
    std::uint16_t indices[36];
    std::memcpy(indices, buffers[1].initialData.data(), 72);
    EXPECT_EQ((std::vector<std::uint16_t>(indices, indices + 6)),
              (std::vector<std::uint16_t>{3, 1, 0, 2, 1, 3}));
    // The last two triangles. Together with the first two they pin both ends of the list.
    EXPECT_EQ((std::vector<std::uint16_t>(indices + 30, indices + 36)),
              (std::vector<std::uint16_t>{6, 4, 5, 7, 4, 6}));

    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->result, S_OK);
    ASSERT_EQ(layout->elements.size(), 2u);
    EXPECT_EQ(layout->elements[0].semanticName, "POSITION");
    EXPECT_EQ(layout->elements[0].desc.Format, DXGI_FORMAT_R32G32B32_FLOAT);
    EXPECT_EQ(layout->elements[1].semanticName, "COLOR");
    EXPECT_EQ(layout->elements[1].desc.Format, DXGI_FORMAT_R32G32B32A32_FLOAT);
    // Colour follows the 12 bytes of position; its own 16 bytes bring the vertex to the 28-byte
    // stride bound in the pipeline test.
    EXPECT_EQ(layout->elements[1].desc.AlignedByteOffset, 12u);
    EXPECT_EQ(gameLoop.graphics.GetDeferredContextCount(), 4u);
}

TEST_F(Renderer, PipelineIsBoundWithTheNineCallsThenEachCubeUploadsAndDraws) {
    // Found by description, so the bindings below are compared with the very objects and not just
    // their kinds.
    RendererObjects o = FindRendererObjects(gameLoop.graphics.GetDevice());
    for (int method : {0, 1}) {
        useMapUnmap = method;
        cubesPerSide = 2;
        const CallRecord& r = DrawFrame();
        // Mapping takes one call more per cube: four cubes give 9 + 4 * 3 = 21 calls with Map and
        // 9 + 4 * 2 = 17 with UpdateSubresource.
        std::vector<CallKind> perCube =
            method ? std::vector<CallKind>{CallKind::Map, CallKind::Unmap, CallKind::DrawIndexed}
                   : std::vector<CallKind>{CallKind::UpdateSubresource, CallKind::DrawIndexed};
        std::vector<CallKind> expected = {
            CallKind::VSSetShader,        CallKind::VSSetConstantBuffers,   CallKind::PSSetShader,
            CallKind::IASetIndexBuffer,   CallKind::IASetPrimitiveTopology, CallKind::IASetInputLayout,
            CallKind::OMSetRenderTargets, CallKind::RSSetViewports,         CallKind::IASetVertexBuffers};
        for (int cube = 0; cube < 4; ++cube)
            expected.insert(expected.end(), perCube.begin(), perCube.end());
        // Has to stop the test on a difference, since the checks below find each pipeline call by
        // its fixed index 0 to 8.
        ASSERT_EQ(rova::testing::Kinds(r), expected) << "method " << method;

        // The buffer bound to the vertex shader must be the one the chosen method writes, or the
        // draws would not see the uploads.
        IUnknown* constants = method ? o.dynamicConstantBuffer : o.constantBuffer;
        const RecordedCall* c = r.calls.data();
        EXPECT_EQ(c[0].object, o.vertexShader);
        EXPECT_EQ(c[0].count, 0u);
        EXPECT_EQ(c[1].startSlot, 0u);
        EXPECT_EQ(c[1].count, 1u);
        EXPECT_EQ(c[1].bound[0], constants);
        EXPECT_EQ(c[2].object, o.pixelShader);
        EXPECT_EQ(c[3].object, o.indexBuffer);
        // Must match the 16-bit indices in the index buffer. The record reuses this field for the
        // topology and, further down, for the map type.
        EXPECT_EQ(c[3].format, static_cast<UINT>(DXGI_FORMAT_R16_UINT));
        EXPECT_EQ(c[3].offset, 0u);
        EXPECT_EQ(c[4].format, static_cast<UINT>(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
        EXPECT_EQ(c[5].object, o.inputLayout);
        EXPECT_EQ(c[6].count, 1u);
        EXPECT_EQ(c[6].bound[0], gameLoop.graphics.GetRenderTargetView());
        EXPECT_EQ(c[6].depthStencilView, gameLoop.graphics.GetDepthStencilView());
        EXPECT_EQ(c[7].count, 1u);
        EXPECT_EQ(c[7].viewport.Width, 640.0f);
        EXPECT_EQ(c[7].viewport.Height, 480.0f);
        EXPECT_EQ(c[7].viewport.MaxDepth, 1.0f);
        EXPECT_EQ(c[8].bound[0], o.vertexBuffer);
        EXPECT_EQ(c[8].strides[0], 28u);
        EXPECT_EQ(c[8].offsets[0], 0u);
        for (std::size_t i = 9; i < r.calls.size(); ++i) {
            const RecordedCall& call = r.calls[i];
            if (call.kind == CallKind::DrawIndexed) {
                EXPECT_EQ(call.indexCount, 36u);
                EXPECT_EQ(call.startIndex, 0u);
                EXPECT_EQ(call.baseVertex, 0);
            } else {
                EXPECT_EQ(call.object, constants) << rova::d3d11::null::CallKindName(call.kind);
                EXPECT_EQ(call.startSlot, 0u);
                // Without a box the upload replaces the whole buffer, so no part of the previous
                // cube's record is left.
                EXPECT_FALSE(call.hasBox);
            }
            if (call.kind == CallKind::Map) {
                // Discarding gives each cube fresh memory, so draws already issued keep their own
                // data; the full record must then be written every time.
                EXPECT_EQ(call.format, static_cast<UINT>(D3D11_MAP_WRITE_DISCARD));
                EXPECT_EQ(call.offset, 0u);
                EXPECT_EQ(call.result, S_OK);
            }
        }
    }
}

// Expected centres of the first, second and last column. The grid is square, so the same values
// serve for the rows in y.
struct Placement {
    unsigned n;
    float column0, column1, last;
};

TEST_F(Renderer, CubesArePlacedScaledAndCarryTheTransposedCamera) {
    // Centres lie at -2 + 4 * (i + 0.5) / n. For n = 64 the first is -2 + 2 / 64 = -1.96875 and
    // the step is 4 / 64 = 0.0625, giving -1.90625 next. The sizes are powers of two, so floats
    // hold these values exactly and can be compared for equality.
    const Placement table[] = {{1, 0.0f, 0.0f, 0.0f},
                               {2, -1.0f, 1.0f, 1.0f},
                               {64, -1.96875f, -1.90625f, 1.96875f},
                               {256, -1.9921875f, -1.9765625f, 1.9921875f}};
    const Matrix4x4 view = Transpose(gameLoop.camera.view);
    const Matrix4x4 projection = Transpose(gameLoop.camera.projection);
    for (const Placement& p : table) {
        cubesPerSide = p.n;
        std::vector<DrawnCube> cubes = DrawnCubes(DrawFrame());
        ASSERT_EQ(cubes.size(), std::size_t{p.n} * p.n) << p.n;
        // Cubes are drawn row by row, so the cube at (row, column) is draw row * n + column.
        auto x = [&](unsigned row, unsigned column) {
            return At(cubes[row * p.n + column].constants.world, 0, 3);
        };
        auto y = [&](unsigned row, unsigned column) {
            return At(cubes[row * p.n + column].constants.world, 1, 3);
        };
        EXPECT_EQ(x(0, 0), p.column0) << p.n;
        EXPECT_EQ(x(0, p.n - 1), p.last) << p.n;
        EXPECT_EQ(y(0, 0), p.column0) << p.n;
        EXPECT_EQ(y(p.n - 1, 0), p.last) << p.n;
        // A single cube has no second row or column, and the index would run past the end.
        if (p.n > 1) {
            EXPECT_EQ(x(p.n - 1, 1), p.column1) << p.n; // x follows the column whatever the row
            EXPECT_EQ(y(1, p.n - 1), p.column1) << p.n;
        }
        const float scale = 1.0f / static_cast<float>(p.n);
        for (const DrawnCube& cube : cubes) {
            const Matrix4x4& w = cube.constants.world;
            // Exact comparison works because the fixture resets the time to 0 before each test.
            ASSERT_EQ(At(w, 0, 0), scale); // animation time 0: no rotation
            ASSERT_EQ(At(w, 1, 1), scale);
            ASSERT_EQ(At(w, 2, 2), scale);
            ASSERT_EQ(At(w, 2, 3), 0.0f); // every cube in the plane z = 0
            ASSERT_EQ(At(w, 3, 3), 1.0f);
            ASSERT_EQ(At(w, 3, 0), 0.0f);
            ASSERT_TRUE(std::abs(At(w, 0, 3)) < 2.0f && std::abs(At(w, 1, 3)) < 2.0f);
            // Compares all 16 floats bit for bit; every cube carries the same camera.
            ASSERT_EQ(std::memcmp(&cube.constants.view, &view, 64), 0);
            ASSERT_EQ(std::memcmp(&cube.constants.projection, &projection, 64), 0);
        }
    }
}

TEST_F(Renderer, EveryCubeTurnsWithTheSharedRotationOfTheAnimationTime) {
    SetAnimationTime(1.2345678);
    // Narrowed to float before the factors below are applied, so the angles are computed in single
    // precision.
    const float t = static_cast<float>(1.2345678);
    cubesPerSide = 3;
    std::vector<DrawnCube> cubes = DrawnCubes(DrawFrame());
    ASSERT_EQ(cubes.size(), 9u);
    // The order matters: X first, then Y at twice the angle, then Z at 0.7 of it.
    const Matrix4x4 rotation =
        Multiply(Multiply(MakeRotationX(t), MakeRotationY(t * 2.0f)), MakeRotationZ(t * 0.7f));
    const Matrix4x4 expected = Transpose(Multiply(MakeScaling(1 / 3.0f, 1 / 3.0f, 1 / 3.0f), rotation));
    // Only the upper 3 x 3 part is compared, as the translation differs from cube to cube.
    // EXPECT_FLOAT_EQ leaves room for rounding.
    for (const DrawnCube& cube : cubes)
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                EXPECT_FLOAT_EQ(At(cube.constants.world, row, column), At(expected, row, column));
    EXPECT_NE(At(cubes[0].constants.world, 0, 1), 0.0f); // really turned
    // Draw 4 is row 1, column 1 of the 3 x 3 grid: -2 + 4 * 1.5 / 3 = 0.
    EXPECT_EQ(At(cubes[4].constants.world, 0, 3), 0.0f); // the centre cube stays at the origin
}

TEST_F(Renderer, UpdateMethodsAndBurnCpuGiveTheSameCubes) {
    SetAnimationTime(0.7);
    cubesPerSide = 16;
    std::vector<DrawnCube> reference;
    for (int method : {0, 1}) {
        for (bool burn : {false, true}) {
            useMapUnmap = method;
            burnCpu = burn;
            std::vector<DrawnCube> cubes = DrawnCubes(DrawFrame());
            ASSERT_EQ(cubes.size(), 256u);
            // The first combination, UpdateSubresource without burning, becomes the reference and
            // matches itself; the other three are the real comparisons.
            if (reference.empty())
                reference = cubes;
            EXPECT_TRUE(cubes == reference) << "method " << method << " burn " << burn;
        }
    }
}

TEST_F(Renderer, ImmediateFramesTouchNoDeferredContextOrSlot) {
    // A pending call on every deferred context stays pending unless a list is finished there.
    for (unsigned i = 0; i < 4; ++i)
        gameLoop.graphics.GetDeferredContext(i)->DrawIndexed(999, 0, 0);
    const CallRecord& r = DrawFrame();
    for (const RecordedCall& call : r.calls)
        EXPECT_NE(call.kind, CallKind::ExecuteCommandList);
    GraphicsDevice& graphics = gameLoop.graphics;
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(*graphics.GetCommandListSlot(i), nullptr) << i;
        // One call left means the marker draw is still there: finishing a list would have taken
        // it, and recording cubes there would have added more.
        EXPECT_EQ(rova::d3d11::null::GetRecord(graphics.GetDeferredContext(i)).calls.size(), 1u) << i;
        // The game loop is shared by the whole process and the fixture clears only the immediate
        // context, so a marker left here would turn up in a later deferred frame.
        rova::d3d11::null::ClearRecord(graphics.GetDeferredContext(i));
    }
}

} // namespace
