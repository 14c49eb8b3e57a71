// The Direct3D 11 contract's checks (see Contract.h). A comment on a rule gives the documented rule it
// follows, in a few words; a rule without one is what the runtime enforces beyond the reference pages.
#include "Contract.h"

#include <cctype>
#include <cstring>

namespace rova::d3d11 {
namespace {

// A caller's enum field as the integer the ABI passes: a value the shim's enum does not declare (a
// usage the API lacks, an array view dimension) is read without loading it as the enum.
template <typename Enum> UINT Raw(const Enum& field) {
    // The copy reads exactly sizeof(UINT) bytes. An enum of another size must therefore fail to
    // compile here, because the result would otherwise hold bytes beyond the field or only part of
    // it.
    static_assert(sizeof(Enum) == sizeof(UINT));
    UINT value;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

// Bind flags the API defines beyond those d3d11.h declares for the program.
constexpr UINT kBindStreamOutput = 0x10;
constexpr UINT kBindUnorderedAccess = 0x80;
constexpr UINT kBindDecoder = 0x200;
constexpr UINT kBindVideoEncoder = 0x400;
constexpr UINT kBufferBindFlags = D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER |
                                  D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_SHADER_RESOURCE |
                                  kBindStreamOutput | kBindUnorderedAccess;
constexpr UINT kTextureBindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET |
                                   D3D11_BIND_DEPTH_STENCIL | kBindUnorderedAccess | kBindDecoder |
                                   kBindVideoEncoder;
// What a pipeline stage writes: never a dynamic, immutable or staging resource.
constexpr UINT kOutputBindFlags =
    kBindStreamOutput | D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL | kBindUnorderedAccess;
constexpr UINT kCpuAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
// 4096 constants of 16 bytes each give 65536 bytes, the figure BufferProblem's message spells out.
// The two must change together.
constexpr UINT kMaxConstantBufferBytes = 4096 * 16; // D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT constants
constexpr UINT kMaxArraySize = 2048;                // D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION
constexpr UINT kDsvReadOnlyFlags = 0x1 | 0x2;       // D3D11_DSV_READ_ONLY_DEPTH, _STENCIL
// The 2D view dimensions: single-sample, array, multisampled, multisampled array.
constexpr UINT kRtvTexture2D = 4, kRtvTexture2DArray = 5, kRtvTexture2DMs = 6, kRtvTexture2DMsArray = 7;
// The numbers differ from the render-target ones above: 4 is a plain 2D view there but an array
// view here. That is why ViewDimensionProblem is handed the dimensions by its caller and compares
// with no constant of its own.
constexpr UINT kDsvTexture2D = 3, kDsvTexture2DArray = 4, kDsvTexture2DMs = 5, kDsvTexture2DMsArray = 6;

// The rules of D3D11_USAGE shared by buffers and textures.
const char* UsageProblem(UINT usage, UINT bindFlags, UINT cpuAccess, bool hasInitialData) {
    // Stray bits are refused before the switch, so the cases below see only 0, read, write, or
    // both. The staging case can then test for non-zero alone.
    if (cpuAccess & ~kCpuAccessFlags)
        return "CPU access flags the API does not define";
    switch (usage) {
    case D3D11_USAGE_DEFAULT: // the GPU's alone: no CPU access
        return cpuAccess == 0 ? nullptr : "CPU access on a default-usage resource";
    case D3D11_USAGE_IMMUTABLE: // never written after creation, so it must start with its contents
        if (cpuAccess != 0)
            return "CPU access on an immutable resource";
        if (!hasInitialData)
            return "an immutable resource without initial data";
        return bindFlags & kOutputBindFlags ? "an immutable resource bound as a pipeline output" : nullptr;
    case D3D11_USAGE_DYNAMIC: // CPU write only, and only an input of the pipeline
        // An equality, not a mask test: no access at all and read combined with write are both
        // refused, as is read alone.
        if (cpuAccess != D3D11_CPU_ACCESS_WRITE)
            return "a dynamic resource without CPU write access alone";
        return bindFlags & kOutputBindFlags ? "a dynamic resource bound as a pipeline output" : nullptr;
    case D3D11_USAGE_STAGING: // CPU copies only: never bound to the pipeline
        if (bindFlags != 0)
            return "a staging resource with bind flags";
        return cpuAccess == 0 ? "a staging resource without CPU access" : nullptr;
    // Reachable with any integer, because callers pass the field through Raw and the value may
    // match no enumerator.
    default:
        return "a usage the API does not define";
    }
}

// Relies on the feature-level constants growing with the level, so each test also covers the
// levels above it: 11_1 takes the first branch, 10_1 the second, and 9_1 and 9_2 fall through to
// 2048.
UINT MaxTextureSize(D3D_FEATURE_LEVEL level) {
    if (level >= D3D_FEATURE_LEVEL_11_0) // D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION
        return 16384;
    if (level >= D3D_FEATURE_LEVEL_10_0) // the feature level bounds it: D3D10_REQ_TEXTURE2D_U_OR_V_DIMENSION
        return 8192;
    return level >= D3D_FEATURE_LEVEL_9_3 ? 4096 : 2048;
}

// Counts the halvings of the larger side, rounding down, until it reaches 1. For 300 x 200 the
// sizes are 300, 150, 75, 37, 18, 9, 4, 2, 1, so the result is 9. The smaller side never matters.
// A size of 0 would answer 1, but Texture2DProblem refuses it before calling.
UINT FullMipChain(UINT width, UINT height) {
    UINT levels = 1;
    for (UINT size = width > height ? width : height; size > 1; size /= 2)
        ++levels;
    return levels;
}

// A view's dimension and subresources against the texture. `single`, `array`, `ms` and `msArray` are the
// view kind's 2D dimensions; `u` the union after the dimension: MipSlice, FirstArraySlice, ArraySize for
// an array view, FirstArraySlice, ArraySize for a multisampled array view.
const char* ViewDimensionProblem(const D3D11_TEXTURE2D_DESC& texture, UINT dimension, UINT single, UINT array,
                                 UINT ms, UINT msArray, const UINT* u) {
    const bool multisampled = texture.SampleDesc.Count > 1;
    // The description may still hold the 0 the caller passed for a full chain. It has to be
    // resolved first, or every mip slice would be refused.
    const UINT mips = texture.MipLevels ? texture.MipLevels : FullMipChain(texture.Width, texture.Height);
    // The defaults describe slice 0 alone. The non-array dimensions keep them, so they pass the
    // range check at the end for any texture with an ArraySize of at least 1.
    UINT first = 0, slices = 1;
    if (dimension == single || dimension == array) {
        if (multisampled)
            return "a single-sample view of a multisampled texture";
        if (u[0] >= mips) // MipSlice: 0 to MipLevels - 1
            return "a mip slice the texture does not have";
        if (dimension == array)
            first = u[1], slices = u[2];
    } else if (dimension == ms || dimension == msArray) {
        // No mip slice is checked on this branch: the multisampled views carry none, and
        // Texture2DProblem lets a multisampled texture have one mip level only.
        if (!multisampled)
            return "a multisampled view of a single-sample texture";
        if (dimension == msArray)
            first = u[0], slices = u[1];
    } else {
        return "a view dimension other than a 2D texture's";
    }
    // The order of the tests matters: the subtraction runs only once first is known to be below
    // ArraySize, so it cannot wrap, whereas first + slices could. With an ArraySize of 6 and first
    // = 4, two slices pass (2 > 2 is false) and three are refused.
    if (slices == 0 || first >= texture.ArraySize || slices > texture.ArraySize - first)
        return "array slices the texture does not have";
    return nullptr;
}

// Only `a` is raised to upper case; `b` is compared as it stands and must already be upper case,
// or names that differ only in case will not match. CheckElements passes it through Upper for this
// reason, and MatchInputLayout passes the reflected name directly.
bool SameName(const char* a, const std::string& b) {
    std::size_t n = std::strlen(a);
    if (n != b.size())
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
            return false;
    return true;
}

std::string Upper(const char* text) {
    std::string s(text);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can be.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The answers are sentence endings. CheckElements puts the element in front, giving for example
// "input element 2 (COLOR0) has no vertex format", so a new message must read on from there.
const char* ElementProblem(const D3D11_INPUT_ELEMENT_DESC& e) {
    if (e.Format == DXGI_FORMAT_UNKNOWN ||
        IsDepthFormat(e.Format)) // no depth format feeds the input assembler
        return "has no vertex format";
    if (e.InputSlot >= kInputSlots) // D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT slots
        return "uses an input slot the API does not have";
    const UINT slotClass = Raw(e.InputSlotClass);
    if (slotClass != D3D11_INPUT_PER_VERTEX_DATA && slotClass != D3D11_INPUT_PER_INSTANCE_DATA)
        return "has an input class the API does not define";
    if (slotClass == D3D11_INPUT_PER_VERTEX_DATA && e.InstanceDataStepRate != 0) // 0 for per-vertex data
        return "steps per instance but holds per-vertex data";
    return nullptr;
}

bool CheckElements(const D3D11_INPUT_ELEMENT_DESC* elements, std::uint32_t count, std::string* error) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
        std::string where = "input element " + std::to_string(i);
        // Must come before Upper and ElementProblem: building the label already reads the name,
        // and a null pointer would be dereferenced there.
        if (!e.SemanticName || !*e.SemanticName) {
            *error = where + " has no semantic name";
            return false;
        }
        where += " (" + Upper(e.SemanticName) + std::to_string(e.SemanticIndex) + ")";
        if (const char* problem = ElementProblem(e)) {
            *error = where + " " + problem;
            return false;
        }
        // Compares with the earlier elements only, which covers each pair once. Their names are
        // known to be non-null because their own pass through the outer loop checked them. The
        // cost grows with the square of count, which InputLayoutProblem limits to 32.
        for (std::uint32_t j = 0; j < i; ++j) {
            if (elements[j].SemanticIndex == e.SemanticIndex &&
                SameName(elements[j].SemanticName, Upper(e.SemanticName))) {
                *error = where + " repeats the semantic of element " + std::to_string(j);
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool IsDepthFormat(DXGI_FORMAT format) {
    // Switching on the integer allows case labels for formats that have no enumerator to name.
    // Anything not listed, typeless formats included, counts as a colour format.
    switch (static_cast<UINT>(format)) {
    case 20: // DXGI_FORMAT_D32_FLOAT_S8X24_UINT
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case 55: // DXGI_FORMAT_D16_UNORM
        return true;
    default:
        return false;
    }
}

const char* BufferProblem(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData) {
    if (!desc)
        return "no description";
    if (desc->ByteWidth == 0)
        return "ByteWidth 0";
    // A null initialData is fine and means no contents. What is refused is a structure that is
    // present but points nowhere, since UsageProblem below takes its presence as proof of
    // contents.
    if (initialData && !initialData->pSysMem)
        return "initial data without memory";
    if (desc->BindFlags & ~kBufferBindFlags)
        return "bind flags a buffer cannot have";
    if ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) && desc->BindFlags != D3D11_BIND_CONSTANT_BUFFER)
        return "a constant buffer with other bind flags"; // D3D11_BIND_CONSTANT_BUFFER combines with no other
    // ByteWidth of a constant buffer: a multiple of 16, at most D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT x 16.
    if ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) &&
        (desc->ByteWidth % 16 != 0 || desc->ByteWidth > kMaxConstantBufferBytes))
        return "a constant buffer whose size is not a multiple of 16 up to 65536";
    // Usage is judged last, on flags already known to suit a buffer. For example, a 256-byte
    // constant buffer with dynamic usage and CPU write access passes everything, while the same
    // buffer with CPU read added is refused here.
    return UsageProblem(Raw(desc->Usage), desc->BindFlags, desc->CPUAccessFlags, initialData != nullptr);
}

const char* Texture2DProblem(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                             D3D_FEATURE_LEVEL level) {
    if (!desc)
        return "no description";
    const UINT maxSize = MaxTextureSize(level); // Width and Height: 1 to the feature level's limit
    if (desc->Width == 0 || desc->Height == 0 || desc->Width > maxSize || desc->Height > maxSize)
        return "a size outside 1 to the feature level's limit";
    if (desc->ArraySize == 0 || desc->ArraySize > kMaxArraySize) // ArraySize: 1 to 2048
        return "an array size outside 1 to 2048";
    // The size was checked just above, so the chain length is meaningful here. A 256 x 256 texture
    // may ask for up to 9 levels, and 0 passes as the request for all of them.
    if (desc->MipLevels > FullMipChain(desc->Width, desc->Height)) // 0 asks for the full chain
        return "more mip levels than the full chain of its size";
    // For counts above 1 the quality level is let through unjudged.
    if (desc->SampleDesc.Count == 0 || (desc->SampleDesc.Count == 1 && desc->SampleDesc.Quality != 0))
        return "a sample count of 0, or a quality level without multisampling";
    // A MipLevels of 0 is refused here too, because it asks for the full chain; a multisampled
    // texture must say 1 explicitly.
    if (desc->SampleDesc.Count > 1 && desc->MipLevels != 1) // MipLevels is 1 for a multisampled texture
        return "a multisampled texture with a mip chain";
    if (desc->Format == DXGI_FORMAT_UNKNOWN)
        return "no format";
    if (desc->BindFlags & ~kTextureBindFlags)
        return "bind flags a 2D texture cannot have";
    const bool depth = IsDepthFormat(desc->Format);
    if ((desc->BindFlags & D3D11_BIND_DEPTH_STENCIL) && !depth)
        return "a depth-stencil binding on a colour format";
    if (depth &&
        (desc->BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE | kBindUnorderedAccess)))
        return "a colour binding on a depth format";
    if (initialData && !initialData->pSysMem)
        return "initial data without memory";
    if (const char* problem =
            UsageProblem(Raw(desc->Usage), desc->BindFlags, desc->CPUAccessFlags, initialData != nullptr))
        return problem;
    // Resolving 0 matters for the dynamic check below. A 64 x 64 dynamic texture with MipLevels 0
    // has 7 levels and is refused, though the field itself shows no mip chain; only a 1 x 1
    // texture may leave it at 0.
    const UINT mips = desc->MipLevels ? desc->MipLevels : FullMipChain(desc->Width, desc->Height);
    if (Raw(desc->Usage) == D3D11_USAGE_DYNAMIC &&
        (mips != 1 || desc->ArraySize != 1)) // one subresource only
        return "a dynamic texture with more than one subresource";
    // Staging resources cannot be depth-stencil buffers or multisampled.
    if (Raw(desc->Usage) == D3D11_USAGE_STAGING && (depth || desc->SampleDesc.Count > 1))
        return "a staging texture of a depth format or multisampled";
    return nullptr;
}

const char* RenderTargetViewProblem(const D3D11_TEXTURE2D_DESC* texture,
                                    const D3D11_RENDER_TARGET_VIEW_DESC* desc) {
    if (!texture)
        return "no 2D texture of this device";
    if (!(texture->BindFlags & D3D11_BIND_RENDER_TARGET))
        return "a texture without the render-target bind flag";
    // A null description selects the default view, so there is nothing more to judge. The return
    // comes after the bind-flag test because that rule holds for the default view as well.
    if (!desc)
        return nullptr;
    if (desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != texture->Format)
        return "a view format other than the texture's";
    const D3D11_TEX2D_ARRAY_RTV& a = desc->Texture2DArray;
    // The union is read through its array member whatever the dimension, since that one covers all
    // three integers. For a multisampled array view the first two hold FirstArraySlice and
    // ArraySize instead, and for a plain 2D view only the first has meaning. ViewDimensionProblem
    // picks by dimension and ignores the rest.
    const UINT u[3] = {a.MipSlice, a.FirstArraySlice, a.ArraySize};
    return ViewDimensionProblem(*texture, Raw(desc->ViewDimension), kRtvTexture2D, kRtvTexture2DArray,
                                kRtvTexture2DMs, kRtvTexture2DMsArray, u);
}

const char* DepthStencilViewProblem(const D3D11_TEXTURE2D_DESC* texture,
                                    const D3D11_DEPTH_STENCIL_VIEW_DESC* desc) {
    if (!texture)
        return "no 2D texture of this device";
    if (!(texture->BindFlags & D3D11_BIND_DEPTH_STENCIL))
        return "a texture without the depth-stencil bind flag";
    if (!desc)
        return nullptr;
    if (desc->Flags & ~kDsvReadOnlyFlags) // only the read-only depth and stencil flags exist
        return "view flags the API does not define";
    if (desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != texture->Format)
        return "a view format other than the texture's";
    const D3D11_TEX2D_ARRAY_DSV& a = desc->Texture2DArray;
    const UINT u[3] = {a.MipSlice, a.FirstArraySlice, a.ArraySize};
    return ViewDimensionProblem(*texture, Raw(desc->ViewDimension), kDsvTexture2D, kDsvTexture2DArray,
                                kDsvTexture2DMs, kDsvTexture2DMsArray, u);
}

// Checks that hold for every map type come first, then the switch weighs the type against usage
// and CPU access. A default or immutable buffer is refused by every case, because each one asks
// for dynamic or staging usage.
const char* MapProblem(const D3D11_BUFFER_DESC* buffer, UINT subresource, D3D11_MAP type, UINT flags,
                       bool deferred, bool hasOutput) {
    if (!buffer)
        return "no buffer of this device";
    if (!hasOutput)
        return "no D3D11_MAPPED_SUBRESOURCE to fill";
    if (subresource != 0)
        return "a subresource a buffer does not have";
    if (flags & ~kMapFlagDoNotWait)
        return "map flags the API does not define";
    const bool discard = type == D3D11_MAP_WRITE_DISCARD, noOverwrite = type == D3D11_MAP_WRITE_NO_OVERWRITE;
    if ((flags & kMapFlagDoNotWait) &&
        (discard || noOverwrite)) // DO_NOT_WAIT: neither DISCARD nor NO_OVERWRITE
        return "D3D11_MAP_FLAG_DO_NOT_WAIT with a discarding or no-overwrite map";
    // Leaves a deferred context only the two dynamic map types; the switch still has to accept the
    // buffer for them.
    if (deferred && !discard && !noOverwrite) // a deferred context maps for DISCARD or NO_OVERWRITE only
        return "a map type a deferred context does not take";
    const bool read = buffer->CPUAccessFlags & D3D11_CPU_ACCESS_READ;
    const bool write = buffer->CPUAccessFlags & D3D11_CPU_ACCESS_WRITE;
    const bool dynamic = Raw(buffer->Usage) == D3D11_USAGE_DYNAMIC;
    const bool staging = Raw(buffer->Usage) == D3D11_USAGE_STAGING;
    switch (type) {
    case D3D11_MAP_WRITE_DISCARD: // write access and dynamic usage
        // In a description that passed BufferProblem, dynamic usage already implies write access
        // alone, so for such a buffer the usage decides.
        return dynamic && write ? nullptr
                                : "WRITE_DISCARD of a buffer that is not dynamic with CPU write access";
    case D3D11_MAP_WRITE_NO_OVERWRITE:
        // Vertex and index buffers only; constant buffers and shader resources need the 11.1 options
        // (MapNoOverwriteOnDynamicConstantBuffer, ...), which no device of this layer reports.
        if (!dynamic || !write)
            return "WRITE_NO_OVERWRITE of a buffer that is not dynamic with CPU write access";
        // One of these bits is enough to refuse: a buffer bound both as vertex buffer and shader
        // resource cannot be mapped this way, though it can be mapped with WRITE_DISCARD.
        return buffer->BindFlags & (D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_SHADER_RESOURCE)
                   ? "WRITE_NO_OVERWRITE of a constant buffer or shader resource"
                   : nullptr;
    case D3D11_MAP_READ: // read access; only staging resources have it
        return staging && read ? nullptr : "READ of a buffer without CPU read access";
    case D3D11_MAP_WRITE: // write access; a dynamic resource is written by DISCARD and NO_OVERWRITE only
        return staging && write ? nullptr : "WRITE of a buffer that is not staging with CPU write access";
    case D3D11_MAP_READ_WRITE:
        return staging && read && write ? nullptr
                                        : "READ_WRITE of a buffer without CPU read and write access";
    default:
        return "a map type the API does not define";
    }
}

// Answers an empty string when the bytecode is acceptable. *reflection is handed over for filling
// before the stage and slot rules are judged, so a caller must not use it after a non-empty
// answer. The pointer itself must not be null.
std::string ShaderProblem(const void* code, SIZE_T size, ShaderStage stage, ShaderReflection* reflection) {
    std::string error;
    if (!ReflectShader(code, size, reflection, &error))
        return "bytecode: " + error;
    // InputLayoutProblem compares its result with this exact text to reword it, so a change here
    // must be made there too.
    if (reflection->stage != stage)
        return "bytecode of another shader stage";
    // Slots count from 0: a binding of 13 passes and 14 is refused.
    for (const UniformBuffer& ub : reflection->uniformBuffers)
        if (ub.binding >= kConstantBufferApiSlots)
            return "bytecode: constant buffer b" + std::to_string(ub.binding) +
                   " is past b13, the last of the 14 constant-buffer slots";
    // Only a pixel shader's output locations are render-target indices. Those of a vertex shader
    // are not, so the limit of eight must not be applied to them.
    if (stage == ShaderStage::Pixel)
        for (const ShaderInput& output : reflection->outputs)
            if (output.location >= kRenderTargetApiSlots)
                return "bytecode: the pixel shader writes SV_Target" + std::to_string(output.location) +
                       ", past SV_Target7, the last of the eight render targets";
    return {};
}

bool MatchInputLayout(const ShaderReflection& vertexShader, const D3D11_INPUT_ELEMENT_DESC* elements,
                      std::uint32_t count, std::uint32_t* locations, std::string* error) {
    // Stands in when the caller passes no error string, so the code below can write its message
    // without testing for null each time.
    std::string ignored;
    std::string* message = error ? error : &ignored;
    // With a count of 0 both pointers may be null, as neither is then read. Such a layout matches
    // only a vertex shader without inputs.
    if (count > 0 && (!elements || !locations)) {
        *message = "no input elements given";
        return false;
    }
    // Has to precede the matching loop, which reads every semantic name without a null test and
    // takes the first match as the only one. Both hold only for elements that passed here.
    if (!CheckElements(elements, count, message))
        return false;
    // Every entry starts as feeding nothing, so extra elements need no handling later. With
    // elements POSITION0, NORMAL0, TEXCOORD0 and shader inputs POSITION0 at location 0 and
    // TEXCOORD0 at 1, the result is 0, kNoLocation, 1. A failure further down leaves the array
    // partly filled.
    for (std::uint32_t i = 0; i < count; ++i)
        locations[i] = kNoLocation;
    for (const ShaderInput& input : vertexShader.inputs) {
        std::uint32_t i = 0;
        // The bound is tested before the element is read. Ending with i equal to count means that
        // no element matched.
        while (i < count && !(elements[i].SemanticIndex == input.semanticIndex &&
                              SameName(elements[i].SemanticName, input.semanticName)))
            ++i;
        if (i == count) {
            *message = "the vertex shader's input " +
                       (input.semanticName.empty() ? std::string("without a semantic") : input.semanticName) +
                       std::to_string(input.semanticIndex) + " (location " + std::to_string(input.location) +
                       ") is fed by no input element";
            return false;
        }
        locations[i] = input.location;
    }
    return true;
}

std::string InputLayoutProblem(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                               SIZE_T size, ShaderReflection* vertexShader, std::uint32_t* locations) {
    // Tested before any bytecode is parsed, which also bounds the pairwise comparison in
    // CheckElements. The locations array must have room for count entries.
    if (count > kMaxInputElements) // at most D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT elements
        return "more than 32 elements";
    std::string problem = ShaderProblem(code, size, ShaderStage::Vertex, vertexShader);
    if (!problem.empty())
        return problem == "bytecode of another shader stage"
                   ? "bytecode of a shader other than a vertex shader"
                   : problem;
    // The returned bool can be dropped: problem is empty at this point, and MatchInputLayout
    // writes to it on each failing path and on no other, so the string alone tells success from
    // failure.
    MatchInputLayout(*vertexShader, elements, count, locations, &problem);
    return problem;
}

// --- queries ---------------------------------------------------------------------------------------

namespace {
constexpr UINT kQueryTypes = 16;          // D3D11_QUERY_EVENT to D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM3
constexpr UINT kQueryPredicateHint = 0x1; // D3D11_QUERY_MISC_PREDICATEHINT

bool IsPredicate(UINT query) {
    // The predicates are the odd values from 5 to 15. QueryDataSize reaches the same six through
    // its default branch, so a type added to one must be considered in the other.
    return query == 5 || query == 7 || query == 9 || query == 11 || query == 13 || query == 15;
}

// These two mark a single moment and have no bracket to open. The disjoint timestamp is not among
// them and does need a Begin.
bool TakesBegin(D3D11_QUERY query) {
    return Raw(query) != D3D11_QUERY_EVENT && Raw(query) != D3D11_QUERY_TIMESTAMP;
}
} // namespace

const char* QueryDescProblem(const D3D11_QUERY_DESC* desc) {
    if (!desc)
        return "no description";
    const UINT query = Raw(desc->Query);
    if (query >= kQueryTypes)
        return "a query type the API does not define";
    if (desc->MiscFlags & ~kQueryPredicateHint)
        return "query flags the API does not define";
    if (desc->MiscFlags && !IsPredicate(query)) // the hint is a predicate's
        return "D3D11_QUERY_MISC_PREDICATEHINT on a query that is no predicate";
    return nullptr;
}

UINT QueryType(const D3D11_QUERY_DESC& desc) {
    return Raw(desc.Query);
}

// GetDataProblem compares the caller's DataSize with this result, so a wrong size here would
// refuse correct calls or let a backend write past the caller's memory.
UINT QueryDataSize(D3D11_QUERY query) {
    switch (Raw(query)) {
    case D3D11_QUERY_EVENT:
        return sizeof(BOOL);
    case D3D11_QUERY_TIMESTAMP:
        return sizeof(UINT64);
    case D3D11_QUERY_TIMESTAMP_DISJOINT:
        return sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT);
    case 1: // occlusion
        return sizeof(UINT64);
    case 4: // D3D11_QUERY_DATA_PIPELINE_STATISTICS: eleven UINT64
        return 11 * sizeof(UINT64);
    case 6:
    case 8:
    case 10:
    case 12:
    case 14: // D3D11_QUERY_DATA_SO_STATISTICS: two UINT64
        return 2 * sizeof(UINT64);
    default:
        // After the cases above, the values left below 16 are 5, 7, 9, 11, 13 and 15.
        return Raw(query) < kQueryTypes ? sizeof(BOOL) : 0; // the predicates answer a BOOL
    }
}

const char* BeginQueryProblem(D3D11_QUERY query, bool deferred, QueryPhase* phase) {
    // Returns before the phase is touched, so a mistaken Begin does not spoil an event or
    // timestamp that was already ended.
    if (!TakesBegin(query)) // Begin is not valid for D3D11_QUERY_EVENT and D3D11_QUERY_TIMESTAMP
        return "Begin of a query that takes only End";
    // Only Building is refused. A query that has been ended may be begun again, which gives up its
    // earlier result.
    const char* problem =
        !deferred && *phase == QueryPhase::Building ? "Begin of a query already begun" : nullptr;
    // The phase is overwritten only after it was judged. For Begin, Begin, End the second Begin is
    // refused and leaves Unissued, so the End is refused as well; the next Begin returns the query
    // to Building.
    if (!deferred)
        *phase = problem ? QueryPhase::Unissued : QueryPhase::Building;
    return problem;
}

const char* EndQueryProblem(D3D11_QUERY query, bool deferred, QueryPhase* phase) {
    const char* problem = nullptr;
    // Events and timestamps skip this test and become Issued from any phase. A bracketing query
    // ended twice fails the second time, and the refusal drops it to Unissued, so GetData no
    // longer answers for the first End.
    if (TakesBegin(query) && !deferred && *phase != QueryPhase::Building)
        problem = "End of a query not begun";
    if (!deferred)
        *phase = problem ? QueryPhase::Unissued : QueryPhase::Issued;
    return problem;
}

// The order decides which code a call with several mistakes gets: the deferred context first, then
// the arguments, then the phase. The null test on query must stay ahead of the size check, which
// dereferences it.
QueryRefusal GetDataProblem(const D3D11_QUERY* query, QueryPhase phase, bool deferred, const void* data,
                            UINT dataSize, UINT flags) {
    if (deferred) // data is read on the immediate context only
        return {DXGI_ERROR_INVALID_CALL, "GetData on a deferred context"};
    if (!query)
        return {E_INVALIDARG, "no query of this device"};
    if (flags & ~static_cast<UINT>(D3D11_ASYNC_GETDATA_DONOTFLUSH))
        return {E_INVALIDARG, "GetData flags the API does not define"};
    // A size of 0 only asks whether the query is done; data is then not looked at and may be null.
    if (dataSize != 0 && dataSize != QueryDataSize(*query)) // 0, or the size GetDataSize gives
        return {E_INVALIDARG, "a DataSize other than 0 or the query's size"};
    if (dataSize != 0 && !data)
        return {E_INVALIDARG, "a DataSize without memory to write"};
    // Covers both a query never issued and one still being built. After a refused Begin or End the
    // phase is Unissued, so this refusal lasts until an End succeeds.
    if (phase != QueryPhase::Issued)
        return {DXGI_ERROR_INVALID_CALL, "GetData of a query not ended"};
    return {S_OK, nullptr};
}

} // namespace rova::d3d11
