// What the compiler library and its compiler process (CompilerMain.cpp) exchange: one request, one
// response, each a flat record of fixed-width numbers and length-prefixed byte strings in one file that
// both processes share. Layer-side only; no HLSL or Windows types, so the compiler process needs neither.
// Not a general serialisation: both ends are built from the same tree, so a record of another build is
// simply refused.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rova::d3dcompiler {

enum class Stage : std::uint32_t { Vertex = 0, Pixel = 1 };

struct CompileRequest {
    Stage stage = Stage::Vertex;
    bool optimize = true;
    bool debugInfo = false;
    std::string path; // the file's name as the messages give it
    std::string entry;
    std::string source;
    std::vector<std::pair<std::string, std::string>> macros; // name, definition
};

struct CompileResponse {
    bool compiled = false;
    std::string code;     // SPIR-V words, when compiled
    std::string messages; // the front end's errors and warnings, as it wrote them
};

// How the compiler process ends; any other exit code or a signal is a fault of the process itself.
inline constexpr int kExitCompiled = 0;             // a response was written (compiled or not)
inline constexpr int kExitOutOfMemory = 3;          // an allocation failed under the memory limit
inline constexpr int kExitBadRequest = 4;           // the request could not be read or decoded
inline constexpr int kExitWriteFailed = 5;          // the response could not be written
inline constexpr int kExitOutOfInheritedMemory = 6; // as 3, under a lower limit the process inherited
inline constexpr int kExitTooDeep = 7;              // the front end's recursion ran out of stack

std::string EncodeRequest(const CompileRequest& request);
bool DecodeRequest(const std::string& bytes, CompileRequest* request);
std::string EncodeResponse(const CompileResponse& response);
bool DecodeResponse(const std::string& bytes, CompileResponse* response);

} // namespace rova::d3dcompiler
