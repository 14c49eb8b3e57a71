// D3DCompileFromFile runs the front end in a compiler process within a time and a memory limit: a
// shader beyond either is refused within the limit with one line naming it, a shader within them
// compiles, and every way the compiler process can fail to answer ends in one line, never a hang or a
// fallback into the caller's process. Small limits keep each case to a few seconds.
#include "platform/d3dcompiler/CompilerProcess.h"
#include "TempDir.h"
#include "platform/d3dcompiler/Protocol.h"
#include "platform/d3dcompiler/Testing.h"

#include <d3dcompiler.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using rova::testing::kCubeShader;
using rova::testing::TempDir;
using rova::testing::Widen;

struct Outcome {
    HRESULT hr = E_FAIL;
    bool code = false;
    std::string messages;
    double seconds = 0;
};

Outcome Compile(const std::string& path, const char* entry, const char* profile) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const auto start = std::chrono::steady_clock::now();
    Outcome o;
    o.hr = D3DCompileFromFile(Widen(path).c_str(), nullptr, nullptr, entry, profile,
                              D3DCOMPILE_ENABLE_STRICTNESS, 0, &code, &errors);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.code = code != nullptr;
    if (errors)
        o.messages = static_cast<const char*>(errors->GetBufferPointer());
    if (errors)
        errors->Release();
    if (code)
        code->Release();
    return o;
}

// The cube shader whose vertex colour goes through a loop the front end unrolls `iterations` times:
// legal HLSL whose cost grows with the count (5,000: seconds and gigabytes without limits).
std::string UnrolledShader(int iterations) {
    std::string text = kCubeShader;
    const std::string from = "    output.color = color;";
    text.replace(text.find(from), from.size(),
                 "    float4 c = color;\n    [unroll] for (int i = 0; i < " + std::to_string(iterations) +
                     "; ++i) c = c * 0.999f + float4(i, i, i, i) * 1e-9f;\n    output.color = c;");
    return text;
}

// Sets or unsets an environment variable for the life of the object.
class Variable {
public:
    Variable(const char* name, const char* value) : name(name) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Variable() { unsetenv(name); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* name;
};

TEST(CompilerLimits, ShadersBeyondALimitAreRefusedWithinItWithOneLineNamingIt) {
    TempDir dir;
    const std::string cube = dir.Write("cube.fx", kCubeShader);
    const std::string endless = dir.Write("endless.fx", UnrolledShader(100000));
    const std::string large = dir.Write("large.fx", UnrolledShader(5000));
    struct Case {
        const char* what;
        std::string path;
        const char* seconds;   // ROVA_SHADER_TIME_LIMIT, nullptr: unset
        const char* mebibytes; // ROVA_SHADER_MEMORY_LIMIT, nullptr: unset
        const char* message;   // part of the one line; empty: compiles
        double within;         // seconds the refusal may take
    } cases[] = {
        {"a real shader, small limits", cube, "5", "256", "", 5},
        {"a real shader, the default limits", cube, nullptr, nullptr, "", 30},
        {"beyond the time limit", endless, "1", "4096",
         "error: compiling took longer than 1 s, the limit for one shader (ROVA_SHADER_TIME_LIMIT=SECONDS "
         "sets it)",
         1.9}, // before the compiler process's own CPU limit, a second later
        {"beyond the memory limit", large, "60", "200",
         "error: compiling needed more than 200 MiB of memory, the limit for one shader "
         "(ROVA_SHADER_MEMORY_LIMIT=MIB sets it)",
         30},
        {"a limit too small to start in", cube, "5", "4", "error: compiling needed more than 4 MiB of memory",
         5},
        {"time limit zero", cube, "0", nullptr,
         "error: ROVA_SHADER_TIME_LIMIT=0 is not a whole number of seconds from 1 to 86400", 1},
        {"time limit in hexadecimal", cube, "0x10", nullptr,
         "ROVA_SHADER_TIME_LIMIT=0x10 is not a whole number", 1},
        {"time limit with a fraction", cube, "1.5", nullptr,
         "ROVA_SHADER_TIME_LIMIT=1.5 is not a whole number", 1},
        {"memory limit negative", cube, nullptr, "-1",
         "ROVA_SHADER_MEMORY_LIMIT=-1 is not a whole number of MiB", 1},
        {"memory limit empty", cube, nullptr, "", "ROVA_SHADER_MEMORY_LIMIT= is not a whole number of MiB",
         1},
    };
    for (const Case& c : cases) {
        Variable seconds("ROVA_SHADER_TIME_LIMIT", c.seconds);
        Variable mebibytes("ROVA_SHADER_MEMORY_LIMIT", c.mebibytes);
        const Outcome o = Compile(c.path, "VS", "vs_4_0");
        EXPECT_LT(o.seconds, c.within) << c.what;
        if (!*c.message) {
            EXPECT_EQ(o.hr, S_OK) << c.what << ": " << o.messages;
            EXPECT_TRUE(o.code) << c.what;
            continue;
        }
        EXPECT_EQ(o.hr, E_FAIL) << c.what;
        EXPECT_FALSE(o.code) << c.what;
        EXPECT_EQ(o.messages.rfind(c.path + ": ", 0), 0u) << c.what << ": " << o.messages;
        EXPECT_NE(o.messages.find(c.message), std::string::npos) << c.what << ": " << o.messages;
        EXPECT_EQ(o.messages.find('\n'), o.messages.size() - 1) << c.what << ": one line: " << o.messages;
    }
}

// Stand-ins for the compiler process, each failing to answer in one way.
TEST(CompilerLimits, ACompilerProcessThatGivesNoAnswerRefusesTheShaderWithOneLine) {
    TempDir dir;
    const std::string shader = dir.Write("cube.fx", kCubeShader);
    auto script = [&](const char* name, const std::string& body) {
        const std::string path = dir.Write(name, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    };
    struct Case {
        std::string executable;
        std::string message;
    } cases[] = {
        {dir.Path() + "/absent",
         "error: cannot start the HLSL compiler " + dir.Path() + "/absent: No such file or directory"},
        {shader, "error: cannot start the HLSL compiler " + shader + ": Permission denied"},
        {script("crashes", "kill -SEGV $$"), "stopped on signal 11 (Segmentation fault)"},
        {script("over-cpu", "kill -XCPU $$"),
         "error: compiling took longer than 30 s, the limit for one shader"},
        {script("out-of-memory", "exit 3"), "error: compiling needed more than"},
        {script("fails", "exit 1"), "ended with exit code 1 and no answer"},
        {script("silent", "exit 0"), "gave no readable answer"},
        {script("garbles", "printf 'RHS1 and then nothing' >&0"), "gave no readable answer"},
    };
    for (const Case& c : cases) {
        rova::d3dcompiler::SetCompilerExecutableForTesting(c.executable);
        const Outcome o = Compile(shader, "VS", "vs_4_0");
        EXPECT_EQ(o.hr, E_FAIL) << c.executable;
        EXPECT_FALSE(o.code) << c.executable;
        EXPECT_EQ(o.messages.rfind(shader + ": error: ", 0), 0u) << o.messages;
        EXPECT_NE(o.messages.find(c.message), std::string::npos) << c.executable << ": " << o.messages;
        EXPECT_EQ(o.messages.find('\n'), o.messages.size() - 1) << "one line: " << o.messages;
    }
    rova::d3dcompiler::SetCompilerExecutableForTesting("");
    EXPECT_EQ(Compile(shader, "VS", "vs_4_0").hr, S_OK);
}

// The compiler process under limits it inherited (a user's ulimit, set here by a wrapper before it
// starts the real one): it never raises them, so a lower address-space limit than its own default still
// compiles real shaders, and a shader beyond it, or nested past what the stack holds, is refused in one
// line naming the limit and what sets it.
TEST(CompilerLimits, LimitsTheProcessInheritedAreKeptAndNamedWhenReached) {
    TempDir dir;
    const std::string cube = dir.Write("cube.fx", kCubeShader);
    const std::string large = dir.Write("large.fx", UnrolledShader(5000));
    const std::string deep =
        dir.Write("deep.fx", "float4 VS(float4 p : POSITION) : SV_Position { return " +
                                 std::string(10000, '(') + "p" + std::string(10000, ')') + "; }\n");
    auto wrapper = [&](const char* name, const char* limit) {
        const std::string path = dir.Write(name, std::string("#!/bin/sh\n") + limit + " || exit 9\nexec " +
                                                     rova::d3dcompiler::CompilerExecutable() + " \"$@\"\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    };
    struct Case {
        const char* what;
        std::string executable, shader;
        const char* message; // part of the one line; empty: compiles
    } cases[] = {
        {"below the default memory limit", wrapper("as-3500000", "ulimit -v 3500000"), cube, ""},
        {"a large shader beyond the inherited one", wrapper("as-150000", "ulimit -v 150000"), large,
         "error: compiling needed more memory than the address-space limit this program runs under allows"
         ": ulimit -v sets it, below the 4096 MiB for one shader that ROVA_SHADER_MEMORY_LIMIT=MIB sets"},
        {"a lower processor-time limit", wrapper("cpu-5", "ulimit -t 5"), cube, ""},
        {"nested parentheses", wrapper("stack", "true"), deep,
         "error: the shader is nested too deeply for the HLSL compiler, which ran out of its "},
    };
    Variable mebibytes("ROVA_SHADER_MEMORY_LIMIT", "4096");
    for (const Case& c : cases) {
        rova::d3dcompiler::SetCompilerExecutableForTesting(c.executable);
        const Outcome o = Compile(c.shader, "VS", "vs_4_0");
        if (!*c.message) {
            EXPECT_EQ(o.hr, S_OK) << c.what << ": " << o.messages;
            continue;
        }
        EXPECT_EQ(o.hr, E_FAIL) << c.what;
        EXPECT_EQ(o.messages.rfind(c.shader + ": error: ", 0), 0u) << c.what << ": " << o.messages;
        EXPECT_NE(o.messages.find(c.message), std::string::npos) << c.what << ": " << o.messages;
        EXPECT_EQ(o.messages.find('\n'), o.messages.size() - 1) << c.what << ": one line: " << o.messages;
    }
    rova::d3dcompiler::SetCompilerExecutableForTesting("");
}

// The response is read from a file the compiler process may have left half written.
TEST(CompilerProtocol, RecordsRoundTripAndEveryTruncationIsRefused) {
    using namespace rova::d3dcompiler;
    CompileRequest request;
    request.stage = Stage::Pixel;
    request.optimize = false;
    request.path = "shaders/a b.fx";
    request.entry = "PS";
    request.source = std::string("float4 PS() : SV_Target { return 1; }\0// after a NUL\r\n", 52);
    request.macros = {{"A", "1"}, {"EMPTY", ""}};
    CompileRequest decoded;
    ASSERT_TRUE(DecodeRequest(EncodeRequest(request), &decoded));
    EXPECT_EQ(decoded.stage, Stage::Pixel);
    EXPECT_FALSE(decoded.optimize);
    EXPECT_EQ(decoded.source, request.source);
    EXPECT_EQ(decoded.macros, request.macros);

    const std::string bytes = EncodeResponse({true, std::string("\x03\x02\x23\x07", 4), "warning: w\n"});
    CompileResponse response;
    ASSERT_TRUE(DecodeResponse(bytes, &response));
    EXPECT_EQ(response.code.size(), 4u);
    EXPECT_EQ(response.messages, "warning: w\n");
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(DecodeResponse(bytes.substr(0, size), &response)) << size;
    EXPECT_FALSE(DecodeResponse(bytes + "x", &response));
    EXPECT_FALSE(DecodeResponse(EncodeRequest(request), &response));
}

} // namespace
