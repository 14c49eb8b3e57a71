// Drawing one band of grid rows on one context: the pipeline set-up, then per cube a world matrix,
// one 192-byte constant update and one indexed draw of 36 indices. In Deferred mode the band ends in a
// command list in the task's slot. The per-cube path takes no lock, no atomic and allocates nothing.
#include "CubeRenderer.h"

#include "ComputeBarrier.h"

#include "../app/RenderSettings.h"
#include "../loop/GameLoop.h"

#include <cstring>

namespace {

constexpr unsigned burnRepetitions = 50;

// Steps 1-3 of a cube: scale, then rotate, then move to the cell's centre in the plane z = 0; the
// result is transposed for the constant buffer. x follows the column, y the row.
Matrix4x4 CubeWorld(const Matrix4x4& scaling, const Matrix4x4& rotation, unsigned row, unsigned column,
                    float n, float k) {
    Matrix4x4 world = Multiply(scaling, rotation);
    world.r[3].x = ((static_cast<float>(column) + 0.5f) - n * 0.5f) / k;
    world.r[3].y = ((static_cast<float>(row) + 0.5f) - n * 0.5f) / k;
    return Transpose(world);
}

} // namespace

// The animation time for the next frame: the timer's total seconds, narrowed to float.
void CubeRenderer::Update(const FrameTimer& timer) {
    time = static_cast<float>(timer.GetTotalSeconds());
}

void CubeRenderer::BindPipeline(ID3D11DeviceContext* context) {
    const GraphicsDevice& graphics = owner->graphics;
    ID3D11Buffer* constants = useMapUnmap ? dynamicConstantBuffer : constantBuffer;
    ID3D11RenderTargetView* renderTarget = graphics.GetRenderTargetView();
    const UINT stride = sizeof(CubeVertex);
    const UINT offset = 0;
    context->VSSetShader(vertexShader, nullptr, 0);
    context->VSSetConstantBuffers(0, 1, &constants);
    context->PSSetShader(pixelShader, nullptr, 0);
    context->IASetIndexBuffer(indexBuffer, DXGI_FORMAT_R16_UINT, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->IASetInputLayout(inputLayout);
    context->OMSetRenderTargets(1, &renderTarget, graphics.GetDepthStencilView());
    context->RSSetViewports(1, graphics.GetViewport());
    context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
}

void CubeRenderer::RenderRange(unsigned taskIndex, unsigned firstRow, unsigned endRow, const Camera& camera) {
    GraphicsDevice& graphics = owner->graphics;
    const bool immediate = immediateMode != 0;
    ID3D11DeviceContext* context =
        immediate ? graphics.GetImmediateContext() : graphics.GetDeferredContext(taskIndex);
    BindPipeline(context);

    const unsigned columns = cubesPerSide;
    const bool burn = burnCpu;
    const bool mapUnmap = useMapUnmap != 0;
    float n = static_cast<float>(columns);
    float k = n / (camera.distance - 1.0f); // grid cells per world unit
    Matrix4x4 rotation =
        Multiply(Multiply(MakeRotationX(time), MakeRotationY(time * 2.0f)), MakeRotationZ(time * 0.7f));
    const float s = 1.0f / n;
    Matrix4x4 scaling = MakeScaling(s, s, s);

    for (unsigned row = firstRow; row < endRow; ++row) {
        for (unsigned column = 0; column < columns; ++column) {
            ForgetValues(scaling, rotation, n, k); // S x R is computed for every cube, not once for all
            Matrix4x4 world = CubeWorld(scaling, rotation, row, column, n, k);
            if (burn) {
                for (unsigned i = 0; i < burnRepetitions; ++i) {
                    // Each repetition's result is kept and its inputs forgotten: all fifty are really done.
                    ForgetValues(world, scaling, rotation, n, k);
                    world = CubeWorld(scaling, rotation, row, column, n, k);
                }
            }
            CubeConstants constants;
            constants.world = world;
            constants.view = Transpose(camera.view);
            constants.projection = Transpose(camera.projection);
            DrawCube(context, constants, mapUnmap);
        }
    }

    if (!immediate) {
        ID3D11CommandList** slot = graphics.GetCommandListSlot(taskIndex);
        if (FAILED(context->FinishCommandList(FALSE, slot)))
            *slot = nullptr; // the submit loop skips an empty slot
    }
}

// Uploads one cube's record by the chosen method and draws it. A Map that fails skips the cube: the
// record is never copied into memory that was not granted.
void CubeRenderer::DrawCube(ID3D11DeviceContext* context, const CubeConstants& constants, bool mapUnmap) {
    if (mapUnmap) {
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        if (FAILED(context->Map(dynamicConstantBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)))
            return;
        std::memcpy(mapped.pData, &constants, sizeof(CubeConstants));
        context->Unmap(dynamicConstantBuffer, 0);
    } else {
        context->UpdateSubresource(constantBuffer, 0, nullptr, &constants, 0, 0);
    }
    context->DrawIndexed(36, 0, 0);
}
