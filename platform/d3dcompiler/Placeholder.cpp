// Placeholder until the shaderc-based compiler lands.
#include <d3dcompiler.h>
extern "C" HRESULT WINAPI D3DCompileFromFile(LPCWSTR, const D3D_SHADER_MACRO*, ID3DInclude*, LPCSTR, LPCSTR, UINT,
                                             UINT, ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs) {
    if (ppCode)
        *ppCode = nullptr;
    if (ppErrorMsgs)
        *ppErrorMsgs = nullptr;
    return E_NOTIMPL;
}
