// The Direct3D 11 contract, judged once for both device backends: what the API itself forbids in the
// descriptions of buffers, 2D textures and their views, in usage with CPU access and bind flags, in Map's
// type and flags, in shader bytecode, and in an input layout against the vertex shader's signature. Each
// check answers null (or empty) when the API allows the arguments, else the reason, and the backend
// returns E_INVALIDARG for it. What a backend does not implement of what the API allows is not judged
// here: each backend refuses that itself after these checks, with its own line saying "not supported"
// and E_NOTIMPL (or the code Direct3D 11 documents for a device without the feature).
// The queries' rules (CreateQuery, Begin, End, GetData) are here too, with the state both backends keep per
// query so that they refuse the same misuse alike.
// Deliberately not judged: MiscFlags and StructureByteStride (no call of this layer reads them), typeless
// formats and the full DXGI format list (a format value is only classed as depth or not), and what
// depends on earlier calls (a resource mapped twice, the first Map of a resource on a deferred context).
#pragma once

#include "ShaderReflection.h"

#include <d3d11.h>

#include <cstdint>
#include <string>

namespace rova::d3d11 {

inline constexpr UINT kMaxInputElements = 32;       // D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT
inline constexpr UINT kInputSlots = 32;             // D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT
inline constexpr UINT kMapFlagDoNotWait = 0x100000; // D3D11_MAP_FLAG_DO_NOT_WAIT
inline constexpr UINT kConstantBufferApiSlots = 14; // D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT
inline constexpr UINT kRenderTargetApiSlots = 8;    // D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT

// The DXGI depth-stencil formats (D16, D24S8, D32, D32S8X24), named or not in dxgiformat.h.
bool IsDepthFormat(DXGI_FORMAT format);

// CreateBuffer's description and initial data.
const char* BufferProblem(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData);

// CreateTexture2D's description and initial data on a device of `level` (which bounds the size).
const char* Texture2DProblem(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                             D3D_FEATURE_LEVEL level);

// The views: `texture` is the viewed resource's description, null when it is none of the device's 2D
// textures; `desc` may be null (a view of the whole texture in its own format).
const char* RenderTargetViewProblem(const D3D11_TEXTURE2D_DESC* texture,
                                    const D3D11_RENDER_TARGET_VIEW_DESC* desc);
const char* DepthStencilViewProblem(const D3D11_TEXTURE2D_DESC* texture,
                                    const D3D11_DEPTH_STENCIL_VIEW_DESC* desc);

// Map of a buffer: `buffer` is its description, null when the resource is none of the device's buffers;
// `hasOutput` whether pMappedResource was given. Called per draw: a few comparisons, no allocation.
const char* MapProblem(const D3D11_BUFFER_DESC* buffer, UINT subresource, D3D11_MAP type, UINT flags,
                       bool deferred, bool hasOutput);

// CreateVertexShader / CreatePixelShader's bytecode: reflected into *reflection, of the stage asked for,
// its constant buffers in b0-b13 and a pixel shader's outputs in SV_Target0-7.
std::string ShaderProblem(const void* code, SIZE_T size, ShaderStage stage, ShaderReflection* reflection);

// The element feeds no shader input (an extra element, which the API allows).
inline constexpr std::uint32_t kNoLocation = 0xffffffffu;

// Checks the elements against the vertex inputs: every input must be fed by an element with the same
// semantic name (case-insensitive) and index; extra elements are allowed; each element must be well
// formed and no semantic may appear twice. On success writes, per element, the location it feeds (or
// kNoLocation) into locations[0..count). On failure returns false and says why in *error.
bool MatchInputLayout(const ShaderReflection& vertexShader, const D3D11_INPUT_ELEMENT_DESC* elements,
                      std::uint32_t count, std::uint32_t* locations, std::string* error);

// CreateInputLayout: at most kMaxInputElements elements, vertex-shader bytecode (reflected into
// *vertexShader), and the elements matched against its inputs into locations[0..count).
std::string InputLayoutProblem(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                               SIZE_T size, ShaderReflection* vertexShader, std::uint32_t* locations);

// --- queries ---------------------------------------------------------------------------------------

// CreateQuery's description: a query type the API defines, with misc flags it takes.
const char* QueryDescProblem(const D3D11_QUERY_DESC* desc);

// The query type as the integer the caller passed (also one that d3d11.h does not name).
UINT QueryType(const D3D11_QUERY_DESC& desc);

// GetDataSize: the bytes GetData writes for the query (0 for a type the API does not define).
UINT QueryDataSize(D3D11_QUERY query);

// Where a query is on the immediate context: never issued (or its last Begin or End refused), begun and
// not ended (a bracketing query), or ended and answering once its device is done.
enum class QueryPhase : std::uint8_t { Unissued, Building, Issued };

// Begin and End: null when the API allows the call, else why not. On the immediate context *phase becomes
// what the call leaves: a bracketing query begun twice or ended without Begin is left unissued until its
// next Begin; a Begin of a timestamp or an event (which take only End) changes nothing. On a deferred
// context the End is recorded and the phase changes when the command list is executed, so only the call
// itself is judged and *phase is left alone.
const char* BeginQueryProblem(D3D11_QUERY query, bool deferred, QueryPhase* phase);
const char* EndQueryProblem(D3D11_QUERY query, bool deferred, QueryPhase* phase);

// What GetData answers before asking the device: S_OK when the device is to answer, else E_INVALIDARG
// (no query of the device, a DataSize that is neither 0 nor the query's size, data without memory, flags
// the API does not define) or DXGI_ERROR_INVALID_CALL (a deferred context, a query not ended), with why.
struct QueryRefusal {
    HRESULT code;
    const char* why;
};
QueryRefusal GetDataProblem(const D3D11_QUERY* query, QueryPhase phase, bool deferred, const void* data,
                            UINT dataSize, UINT flags);

} // namespace rova::d3d11
