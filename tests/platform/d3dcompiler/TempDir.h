// A scratch directory for test files, removed with its contents when the object goes.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace rova::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "rova-test-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Writes text to name inside the directory and returns the file's full path.
    std::string Write(const std::string& name, const std::string& text) const {
        std::string file = path + "/" + name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    const std::string& Path() const { return path; }

private:
    std::string path;
};

inline std::wstring Widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// An HLSL source meeting the program's shader interface (the same as shaders/Tutorial05.fx).
inline const char* kCubeShader = R"(cbuffer CubeConstants : register(b0)
{
    matrix World;
    matrix View;
    matrix Projection;
};
struct VertexOutput
{
    float4 position : SV_POSITION;
    float4 color : COLOR0;
};
VertexOutput VS(float4 position : POSITION, float4 color : COLOR)
{
    VertexOutput output;
    output.position = mul(position, World);
    output.position = mul(output.position, View);
    output.position = mul(output.position, Projection);
    output.color = color;
    return output;
}
float4 PS(VertexOutput input) : SV_Target
{
    return input.color;
}
)";

} // namespace rova::testing
