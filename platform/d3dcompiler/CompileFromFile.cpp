// D3DCompileFromFile on shaderc's HLSL front end: the result is a SPIR-V module for Vulkan 1.1 whose
// register(bN) constant buffers sit at set 0, binding N and whose vertex inputs keep their HLSL
// semantics (UserSemantic decorations), which is what CreateInputLayout checks a layout against.
// Not supported: include handlers (E_NOTIMPL), effect profiles and the other shader stages
// (E_INVALIDARG), secondary flags. Inputs that a shader never reads are dropped by the front end, so
// a layout that omits them is accepted. The source is read by SourceFile (regular files of at most
// 16 MiB, a UTF-8 byte-order mark dropped); a missing entry point is named with the file.
#include "Blob.h"
#include "SourceFile.h"

#include <d3dcompiler.h>
#include <shaderc/shaderc.h>

#include <cstring>
#include <string>

namespace {

using rova::d3dcompiler::CreateBlob;
using rova::d3dcompiler::CreateTextBlob;

struct Profile {
    const char* name;
    shaderc_shader_kind kind;
};

constexpr Profile kProfiles[] = {
    {"vs_4_0", shaderc_vertex_shader}, {"ps_4_0", shaderc_fragment_shader},
    {"vs_4_1", shaderc_vertex_shader}, {"ps_4_1", shaderc_fragment_shader},
    {"vs_5_0", shaderc_vertex_shader}, {"ps_5_0", shaderc_fragment_shader},
};

const Profile* FindProfile(const char* target) {
    for (const Profile& p : kProfiles)
        if (std::strcmp(p.name, target) == 0)
            return &p;
    return nullptr;
}

HRESULT Refuse(HRESULT code, const std::string& text, ID3DBlob** ppErrorMsgs) {
    if (ppErrorMsgs)
        *ppErrorMsgs = CreateTextBlob(text);
    return code;
}

shaderc_compile_options_t MakeOptions(const D3D_SHADER_MACRO* pDefines, UINT flags) {
    shaderc_compile_options_t options = shaderc_compile_options_initialize();
    if (!options)
        return nullptr;
    shaderc_compile_options_set_source_language(options, shaderc_source_language_hlsl);
    shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan,
                                           shaderc_env_version_vulkan_1_1);
    shaderc_compile_options_set_target_spirv(options, shaderc_spirv_version_1_3);
    shaderc_compile_options_set_hlsl_io_mapping(options, true);
    shaderc_compile_options_set_hlsl_offsets(options, true);
    shaderc_compile_options_set_hlsl_functionality1(options, true);
    shaderc_compile_options_set_auto_map_locations(options, true);
    shaderc_compile_options_set_optimization_level(options, (flags & D3DCOMPILE_SKIP_OPTIMIZATION)
                                                                ? shaderc_optimization_level_zero
                                                                : shaderc_optimization_level_performance);
    if (flags & D3DCOMPILE_DEBUG)
        shaderc_compile_options_set_generate_debug_info(options);
    for (const D3D_SHADER_MACRO* m = pDefines; m && m->Name; ++m) {
        const char* value = m->Definition ? m->Definition : "";
        shaderc_compile_options_add_macro_definition(options, m->Name, std::strlen(m->Name), value,
                                                     std::strlen(value));
    }
    return options;
}

// The front end reports a missing entry point as a link warning; say which one and where instead.
std::string ExplainMessages(std::string messages, const std::string& path, const char* entry) {
    if (messages.find("Entry point not found") == std::string::npos)
        return messages;
    return "error: entry point " + std::string(entry) + " not found in " + path + "\n";
}

// Compiles source; on success the code blob goes to *ppCode and any warnings to *ppErrorMsgs.
HRESULT Compile(const std::string& source, const std::string& path, const char* entry, const Profile& profile,
                shaderc_compile_options_t options, ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs) {
    shaderc_compiler_t compiler = shaderc_compiler_initialize();
    if (!compiler)
        return Refuse(E_OUTOFMEMORY, "cannot start the HLSL compiler\n", ppErrorMsgs);
    shaderc_compilation_result_t result = shaderc_compile_into_spv(
        compiler, source.data(), source.size(), profile.kind, path.c_str(), entry, options);
    HRESULT hr = S_OK;
    std::string messages = result ? shaderc_result_get_error_message(result) : "out of memory\n";
    if (!result || shaderc_result_get_compilation_status(result) != shaderc_compilation_status_success) {
        hr = E_FAIL;
        messages = ExplainMessages(std::move(messages), path, entry);
    } else {
        std::size_t size = shaderc_result_get_length(result);
        *ppCode = size % 4 == 0 ? CreateBlob(shaderc_result_get_bytes(result), size) : nullptr;
        if (!*ppCode)
            hr = E_OUTOFMEMORY;
    }
    if (ppErrorMsgs && !messages.empty())
        *ppErrorMsgs = CreateTextBlob(messages);
    shaderc_result_release(result);
    shaderc_compiler_release(compiler);
    return hr;
}

} // namespace

extern "C" HRESULT WINAPI D3DCompileFromFile(LPCWSTR pFileName, const D3D_SHADER_MACRO* pDefines,
                                             ID3DInclude* pInclude, LPCSTR pEntrypoint, LPCSTR pTarget,
                                             UINT Flags1, UINT /*Flags2*/, ID3DBlob** ppCode,
                                             ID3DBlob** ppErrorMsgs) {
    if (ppCode)
        *ppCode = nullptr;
    if (ppErrorMsgs)
        *ppErrorMsgs = nullptr;
    if (!pFileName || !pEntrypoint || !pTarget || !ppCode)
        return E_INVALIDARG;
    if (pInclude)
        return Refuse(E_NOTIMPL, "include handlers are not supported by this compiler\n", ppErrorMsgs);
    const Profile* profile = FindProfile(pTarget);
    if (!profile)
        return Refuse(E_INVALIDARG, std::string("unsupported target profile '") + pTarget + "'\n",
                      ppErrorMsgs);
    std::string path = rova::d3dcompiler::WidePathToUtf8(pFileName);
    std::string source;
    std::string error;
    HRESULT hr = rova::d3dcompiler::ReadSourceFile(path, &source, &error);
    if (FAILED(hr))
        return Refuse(hr, error, ppErrorMsgs);
    shaderc_compile_options_t options = MakeOptions(pDefines, Flags1);
    if (!options)
        return Refuse(E_OUTOFMEMORY, "cannot start the HLSL compiler\n", ppErrorMsgs);
    hr = Compile(source, path, pEntrypoint, *profile, options, ppCode, ppErrorMsgs);
    shaderc_compile_options_release(options);
    return hr;
}
