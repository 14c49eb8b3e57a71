// What D3DCompileFromFile does with each kind of file a user may leave under the shader's name: only
// regular files of at most 16 MiB are read, at once and with a message naming the file and the cause;
// a UTF-8 byte-order mark is accepted; a file without the entry point says which one is missing.
#include "TempDir.h"

#include <d3dcompiler.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using rova::testing::kCubeShader;
using rova::testing::TempDir;
using rova::testing::Widen;

constexpr HRESULT kTooLarge = static_cast<HRESULT>(0x800700DFu); // HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)

struct Outcome {
    HRESULT hr;
    std::string messages;
};

Outcome Compile(const std::string& path, const char* entry) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    Outcome o{D3DCompileFromFile(Widen(path).c_str(), nullptr, nullptr, entry, "vs_4_0",
                                 D3DCOMPILE_ENABLE_STRICTNESS, 0, &code, &errors),
              {}};
    if (errors)
        o.messages = static_cast<const char*>(errors->GetBufferPointer());
    if (errors)
        errors->Release();
    if (code)
        code->Release();
    return o;
}

TEST(SourceFiles, EveryKindOfFileIsReadOrRefusedAtOnceWithItsCause) {
    TempDir dir;
    const std::string base = dir.Path() + "/";
    ASSERT_EQ(mkfifo((base + "fifo.fx").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", base + "zero.fx");
    std::filesystem::create_symlink("/dev/null", base + "null.fx");
    std::filesystem::create_directory(base + "folder.fx");
    dir.Write("large.fx", "");
    std::filesystem::resize_file(base + "large.fx", (std::uintmax_t{16} << 20) + 1);
    dir.Write("bom.fx", std::string("\xEF\xBB\xBF") + kCubeShader);
    dir.Write("empty.fx", "");
    dir.Write("no-vs.fx", "float4 PS() : SV_Target { return 1; }\n");
    dir.Write("shader.fx", kCubeShader);

    struct Case {
        const char* file;
        HRESULT expected;
        const char* message; // a part of the messages (empty: none expected)
    } cases[] = {
        {"fifo.fx", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "a FIFO, not a regular file"},
        {"zero.fx", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "a character device, not a regular file"},
        {"null.fx", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "a character device, not a regular file"},
        {"folder.fx", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "Is a directory"},
        {"large.fx", kTooLarge, "larger than 16 MiB"},
        {"bom.fx", S_OK, ""},
        {"empty.fx", E_FAIL, "error: entry point VS not found in "},
        {"no-vs.fx", E_FAIL, "error: entry point VS not found in "},
        {"shader.fx", S_OK, ""},
    };
    for (const Case& c : cases) {
        const std::string path = base + c.file;
        const Outcome o = Compile(path, "VS");
        EXPECT_EQ(o.hr, c.expected) << c.file << ": " << o.messages;
        if (*c.message) {
            EXPECT_NE(o.messages.find(c.message), std::string::npos) << c.file << ": " << o.messages;
            EXPECT_NE(o.messages.find(path), std::string::npos) << c.file << ": " << o.messages;
            EXPECT_EQ(o.messages.find('\n'), o.messages.size() - 1) << c.file << ": one line: " << o.messages;
        }
    }
}

} // namespace
