// Compiles the program's shader file with the platform's own HLSL compiler, as the program does ("VS"
// for vs_4_0, "PS" for ps_4_0, strictness on), and checks through reflection the interface the
// program relies on: vertex inputs POSITION and COLOR, one constant buffer in b0 of 192 bytes.
// Prints what differs and exits non-zero. Usage: rova-compile-shader.exe [FILE] (Tutorial05.fx).
#include <d3d11shader.h>
#include <d3dcompiler.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

ID3DBlob* Compile(const wchar_t* file, const char* entry, const char* profile) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT hr = D3DCompileFromFile(file, nullptr, nullptr, entry, profile, D3DCOMPILE_ENABLE_STRICTNESS, 0,
                                    &code, &errors);
    if (errors) {
        std::printf("%s %s: %.*s\n", entry, profile, static_cast<int>(errors->GetBufferSize()),
                    static_cast<const char*>(errors->GetBufferPointer()));
        errors->Release();
    }
    if (FAILED(hr)) {
        std::printf("%s %s: D3DCompileFromFile failed, 0x%08lx\n", entry, profile,
                    static_cast<unsigned long>(hr));
        return nullptr;
    }
    return code;
}

ID3D11ShaderReflection* Reflect(ID3DBlob* code) {
    ID3D11ShaderReflection* reflection = nullptr;
    if (FAILED(D3DReflect(code->GetBufferPointer(), code->GetBufferSize(), IID_ID3D11ShaderReflection,
                          reinterpret_cast<void**>(&reflection)))) {
        std::printf("D3DReflect failed\n");
        return nullptr;
    }
    return reflection;
}

bool HasInput(ID3D11ShaderReflection* reflection, const char* semantic) {
    D3D11_SHADER_DESC desc{};
    reflection->GetDesc(&desc);
    for (UINT i = 0; i < desc.InputParameters; ++i) {
        D3D11_SIGNATURE_PARAMETER_DESC input{};
        reflection->GetInputParameterDesc(i, &input);
        if (_stricmp(input.SemanticName, semantic) == 0 && input.SemanticIndex == 0)
            return true;
    }
    std::printf("VS: no input %s\n", semantic);
    return false;
}

bool HasConstantsInB0(ID3D11ShaderReflection* reflection) {
    D3D11_SHADER_INPUT_BIND_DESC bind{};
    for (UINT i = 0; SUCCEEDED(reflection->GetResourceBindingDesc(i, &bind)); ++i) {
        if (bind.Type != D3D_SIT_CBUFFER || bind.BindPoint != 0)
            continue;
        D3D11_SHADER_BUFFER_DESC buffer{};
        reflection->GetConstantBufferByName(bind.Name)->GetDesc(&buffer);
        if (buffer.Size == 192)
            return true;
        std::printf("VS: the constant buffer in b0 holds %u bytes, not 192\n", buffer.Size);
        return false;
    }
    std::printf("VS: no constant buffer in b0\n");
    return false;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const wchar_t* file = argc > 1 ? argv[1] : L"Tutorial05.fx";
    ID3DBlob* vertex = Compile(file, "VS", "vs_4_0");
    ID3DBlob* pixel = Compile(file, "PS", "ps_4_0");
    bool ok = vertex && pixel;
    if (vertex) {
        ID3D11ShaderReflection* reflection = Reflect(vertex);
        ok = reflection && HasInput(reflection, "POSITION") && HasInput(reflection, "COLOR") &&
             HasConstantsInB0(reflection) && ok;
        if (reflection)
            reflection->Release();
        vertex->Release();
    }
    if (pixel)
        pixel->Release();
    std::printf(ok ? "the shader file compiles and has the expected interface\n" : "FAILED\n");
    return ok ? 0 : 1;
}
