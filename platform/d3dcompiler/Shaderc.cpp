// shaderc's HLSL front end with the options the Direct3D 11 layer's reflection relies on: HLSL
// offsets and IO mapping, semantics kept, locations assigned, optimisation unless skipped.
#include "Shaderc.h"

#include "Bindings.h"

#include <shaderc/shaderc.h>

#include <string>

namespace rova::d3dcompiler {
namespace {

shaderc_compile_options_t MakeOptions(const CompileRequest& request) {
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
    shaderc_compile_options_set_optimization_level(
        options, request.optimize ? shaderc_optimization_level_performance : shaderc_optimization_level_zero);
    if (request.debugInfo)
        shaderc_compile_options_set_generate_debug_info(options);
    for (const auto& [name, definition] : request.macros)
        shaderc_compile_options_add_macro_definition(options, name.data(), name.size(), definition.data(),
                                                     definition.size());
    return options;
}

shaderc_shader_kind Kind(const CompileRequest& request) {
    return request.stage == Stage::Vertex ? shaderc_vertex_shader : shaderc_fragment_shader;
}

// What Bindings.h refuses of the preprocessed source; empty when it passes or does not preprocess
// (the compile then says why).
std::string RefusedBinding(shaderc_compiler_t compiler, const CompileRequest& request,
                           shaderc_compile_options_t options) {
    shaderc_compilation_result_t result = shaderc_compile_into_preprocessed_text(
        compiler, request.source.data(), request.source.size(), Kind(request), request.path.c_str(),
        request.entry.c_str(), options);
    std::string problem;
    if (result && shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success)
        problem = BindingProblem(
            std::string(shaderc_result_get_bytes(result), shaderc_result_get_length(result)), request.path);
    if (result)
        shaderc_result_release(result);
    return problem;
}

void Compile(shaderc_compiler_t compiler, const CompileRequest& request, shaderc_compile_options_t options,
             CompileResponse* response, bool* ran) {
    if (std::string refused = RefusedBinding(compiler, request, options); !refused.empty()) {
        response->messages = refused + "\n";
        *ran = true;
        return;
    }
    shaderc_compilation_result_t result =
        shaderc_compile_into_spv(compiler, request.source.data(), request.source.size(), Kind(request),
                                 request.path.c_str(), request.entry.c_str(), options);
    *ran = result != nullptr;
    if (!result)
        return;
    response->messages = shaderc_result_get_error_message(result);
    response->compiled = shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success;
    if (response->compiled)
        response->code.assign(shaderc_result_get_bytes(result), shaderc_result_get_length(result));
    shaderc_result_release(result);
    if (std::string refused = response->compiled && request.stage == Stage::Pixel
                                  ? PixelOutputProblem(response->code, request.path)
                                  : std::string();
        !refused.empty()) {
        response->compiled = false;
        response->code.clear();
        response->messages = refused + "\n";
    }
}

} // namespace

bool CompileWithShaderc(const CompileRequest& request, CompileResponse* response) {
    shaderc_compiler_t compiler = shaderc_compiler_initialize();
    shaderc_compile_options_t options = compiler ? MakeOptions(request) : nullptr;
    bool ran = false;
    if (options)
        Compile(compiler, request, options, response, &ran);
    if (options)
        shaderc_compile_options_release(options);
    if (compiler)
        shaderc_compiler_release(compiler);
    return ran;
}

} // namespace rova::d3dcompiler
