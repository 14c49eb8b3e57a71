// The cube renderer's one-time set-up: both shaders from "Tutorial05.fx" in the working directory, the
// input layout, the cube's vertex and index buffers, the two 192-byte constant buffers, the input-
// assembler bindings on the immediate context and one deferred context per task. A vertex shader that
// cannot be compiled or created ends the program (nothing could be drawn); any other failed creation
// leaves its member null and set-up goes on. Objects are not released at exit.
#include "CubeRenderer.h"

#include "../app/RenderSettings.h"
#include "../graphics/SetupFailure.h"
#include "../loop/GameLoop.h"

namespace {

const wchar_t* const shaderFile = L"Tutorial05.fx";
const wchar_t* const shaderErrorText =
    L"The FX file cannot be compiled.  Please run this executable from the "
    L"directory that contains the FX file.";

void ShowShaderError() {
    MessageBoxW(nullptr, shaderErrorText, L"Error", MB_OK);
}

} // namespace

CubeRenderer::CubeRenderer() : workerPool(12) {}

CubeRenderer::~CubeRenderer() = default; // the pool finishes every task, then ends its workers

void CubeRenderer::Initialize(GameLoop* owner) {
    this->owner = owner;
    ID3DBlob* vertexCode = nullptr;
    LoadVertexShader(&vertexCode);
    BuildInputLayout(vertexCode);
    LoadPixelShader();
    BuildBuffers();
    owner->graphics.AddDeferredContexts(threadCount);
}

HRESULT CubeRenderer::CompileShader(const wchar_t* fileName, const char* entryPoint, const char* profile,
                                    ID3DBlob** code) {
    ID3DBlob* errors = nullptr;
    HRESULT hr = D3DCompileFromFile(fileName, nullptr, nullptr, entryPoint, profile,
                                    D3DCOMPILE_ENABLE_STRICTNESS, 0, code, &errors);
    if (FAILED(hr)) {
        if (errors) {
            OutputDebugStringA(static_cast<const char*>(errors->GetBufferPointer()));
            errors->Release();
        }
        return hr;
    }
    if (errors) // warnings only; they are not shown
        errors->Release();
    return S_OK;
}

// Leaves the compiled code in *code for BuildInputLayout, which releases it.
void CubeRenderer::LoadVertexShader(ID3DBlob** code) {
    if (FAILED(CompileShader(shaderFile, "VS", "vs_4_0", code))) {
        ShowShaderError();
        ExitOnSetupFailure("the vertex shader \"VS\" of Tutorial05.fx cannot be compiled");
    }
    ID3D11Device* device = owner->graphics.GetDevice();
    device->CreateVertexShader((*code)->GetBufferPointer(), (*code)->GetBufferSize(), nullptr, &vertexShader);
    if (!vertexShader)
        ExitOnSetupFailure("the vertex shader \"VS\" of Tutorial05.fx cannot be created");
}

void CubeRenderer::BuildInputLayout(ID3DBlob* code) {
    owner->graphics.GetDevice()->CreateInputLayout(cubeInputLayout, 2, code->GetBufferPointer(),
                                                   code->GetBufferSize(), &inputLayout);
    code->Release();
    owner->graphics.GetImmediateContext()->IASetInputLayout(inputLayout);
}

// A pixel shader that fails shows the same box; set-up then goes on without it.
void CubeRenderer::LoadPixelShader() {
    ID3DBlob* code = nullptr;
    if (FAILED(CompileShader(shaderFile, "PS", "ps_4_0", &code))) {
        ShowShaderError();
        return;
    }
    owner->graphics.GetDevice()->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr,
                                                   &pixelShader);
    code->Release();
}

void CubeRenderer::BuildBuffers() {
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = sizeof(cubeVertices);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    desc.CPUAccessFlags = 0;
    D3D11_SUBRESOURCE_DATA data = {};
    data.pSysMem = cubeVertices;
    owner->graphics.GetDevice()->CreateBuffer(&desc, &data, &vertexBuffer);

    ID3D11DeviceContext* context = owner->graphics.GetImmediateContext();
    const UINT stride = sizeof(CubeVertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    BuildIndexBuffer(desc, data);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    BuildConstantBuffer(desc, false);
    BuildConstantBuffer(desc, true);
}

void CubeRenderer::BuildIndexBuffer(D3D11_BUFFER_DESC& desc, D3D11_SUBRESOURCE_DATA& data) {
    desc.ByteWidth = sizeof(cubeIndices);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
    desc.CPUAccessFlags = 0;
    data.pSysMem = cubeIndices;
    owner->graphics.GetDevice()->CreateBuffer(&desc, &data, &indexBuffer);
    owner->graphics.GetImmediateContext()->IASetIndexBuffer(indexBuffer, DXGI_FORMAT_R16_UINT, 0);
}

HRESULT CubeRenderer::BuildConstantBuffer(D3D11_BUFFER_DESC& desc, bool dynamic) {
    desc.Usage = dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT;
    desc.ByteWidth = sizeof(CubeConstants);
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    desc.CPUAccessFlags = dynamic ? static_cast<UINT>(D3D11_CPU_ACCESS_WRITE) : 0u;
    return owner->graphics.GetDevice()->CreateBuffer(&desc, nullptr,
                                                     dynamic ? &dynamicConstantBuffer : &constantBuffer);
}

void CubeRenderer::AddThreadContext() {
    owner->graphics.AddDeferredContexts(1);
}

void CubeRenderer::RemoveThreadContext() {
    owner->graphics.RemoveDeferredContext();
}
