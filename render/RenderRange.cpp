// Drawing one band of grid rows on one context: the pipeline set-up, then per cube a world matrix,
// one 192-byte constant update and one indexed draw of 36 indices. In Deferred mode the band ends in a
// command list in the task's slot. The per-cube path takes no lock, no atomic and allocates nothing.
#include "CubeRenderer.h"

#include "../app/RenderSettings.h"
#include "../loop/GameLoop.h"

#include <cstring>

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

    CubeGrid grid = MakeCubeGrid(cubesPerSide, time, camera);
    const bool burn = burnCpu;
    const bool mapUnmap = useMapUnmap != 0;
    for (unsigned row = firstRow; row < endRow; ++row) {
        for (unsigned column = 0; column < grid.n; ++column) {
            CubeConstants constants;
            ComputeCubeConstants(grid, camera, row, column, burn, &constants);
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
    context->DrawIndexed(cubeIndexCount, 0, 0);
}
