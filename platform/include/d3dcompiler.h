// The HLSL compiler entry the program uses: compile one entry point of a source file for a profile.
#pragma once

#include "d3dcommon.h"

#define D3DCOMPILE_DEBUG (1 << 0)
#define D3DCOMPILE_SKIP_OPTIMIZATION (1 << 2)
#define D3DCOMPILE_ENABLE_STRICTNESS (1 << 11)

extern "C" HRESULT WINAPI D3DCompileFromFile(LPCWSTR pFileName, const D3D_SHADER_MACRO* pDefines,
                                             ID3DInclude* pInclude, LPCSTR pEntrypoint, LPCSTR pTarget,
                                             UINT Flags1, UINT Flags2, ID3DBlob** ppCode,
                                             ID3DBlob** ppErrorMsgs);
