// Draws the N x N grid of turning cubes: one world matrix, one 192-byte constant update and one
// indexed draw per cube, on the immediate context or spread over deferred contexts by row bands.
#pragma once

#include "../math/Camera.h"
#include "Cube.h"
#include "TaskStorage.h"
#include "WorkerPool.h"

#include <d3d11.h>
#include <d3dcompiler.h>
#include <windows.h>

#include <cstdint>
#include <vector>

class GameLoop;
class FrameTimer;

class CubeRenderer {
public:
    // Defined in CubeRenderer.cpp: set-up (shaders, input layout, buffers).
    CubeRenderer();
    ~CubeRenderer();

    CubeRenderer(const CubeRenderer&) = delete;
    CubeRenderer& operator=(const CubeRenderer&) = delete;

    void Initialize(GameLoop* owner);
    // Defined in RenderRange.cpp.
    void Update(const FrameTimer& timer);
    // Defined in Dispatch.cpp.
    void Render(const Camera& camera);
    // Defined in RenderRange.cpp: one band of rows (all of them in Immediate mode) on one context.
    void RenderRange(unsigned taskIndex, unsigned firstRow, unsigned endRow, const Camera& camera);
    // Defined in Dispatch.cpp: RenderRange as a Deferred frame's task, with its band's span.
    void RenderBand(unsigned taskIndex, unsigned firstRow, unsigned endRow, const Camera& camera);
    // Defined in CubeRenderer.cpp.
    void AddThreadContext();
    void RemoveThreadContext();

    // Defined in Dispatch.cpp, down to SplitRows.
    // The two halves of a Deferred frame, public so that a benchmark can time them apart: record every
    // band on the workers (returns when all tasks are done), then execute the lists in task order.
    void DispatchTasks(const Camera& camera);
    void ExecuteCommandLists();

    // Row bands of a Deferred frame: writes the row count of each of `tasks` bands (the first rows % tasks
    // one longer) into rowsPerTask and returns the number of tasks to run, which is rows when rows < tasks.
    static unsigned SplitRows(unsigned* rowsPerTask, unsigned rows, unsigned tasks);

    // The pool the bands run on, so that a benchmark can run other work on the very same threads.
    WorkerPool& Workers() { return workerPool; }

private:
    // Defined in CubeRenderer.cpp.
    HRESULT CompileShader(const wchar_t* fileName, const char* entryPoint, const char* profile,
                          ID3DBlob** code);
    void LoadVertexShader(ID3DBlob** code);
    void BuildInputLayout(ID3DBlob* code);
    void LoadPixelShader();
    void BuildBuffers();
    void BuildIndexBuffer(D3D11_BUFFER_DESC& desc, D3D11_SUBRESOURCE_DATA& data);
    HRESULT BuildConstantBuffer(D3D11_BUFFER_DESC& desc, bool dynamic);
    // Defined in RenderRange.cpp.
    void BindPipeline(ID3D11DeviceContext* context);
    void DrawCube(ID3D11DeviceContext* context, const CubeConstants& constants, bool mapUnmap);
    // Defined in Dispatch.cpp.
    void TraceBand(unsigned taskIndex, unsigned rows, std::int64_t begin);
    void ReportEmptySlot(unsigned index);

    GameLoop* owner = nullptr;
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;
    ID3D11InputLayout* inputLayout = nullptr;
    ID3D11Buffer* vertexBuffer = nullptr;
    ID3D11Buffer* indexBuffer = nullptr;
    ID3D11Buffer* constantBuffer = nullptr;
    ID3D11Buffer* dynamicConstantBuffer = nullptr;
    std::uint32_t taskCount = 0;
    std::vector<unsigned> rowsPerTask; // grows to the most tasks a frame has had, never per frame
    TaskStorage taskStorage;           // the task objects of a Deferred frame; outlives the pool's queue
    WorkerPool workerPool;
    float time = 0.0f;
    bool noContextReported = false; // main thread only, like the submit loop
    bool emptySlotReported = false;
};
