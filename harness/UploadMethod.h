// How a cube's record reaches the GPU, one value for the harness and the tools: the program's own
// setting (useMapUnmap) is written from it in one place (ApplySettings). Every method is listed once, in
// kUploadMethods, so that what walks the methods (plot, goals, soak, writers) never names them.
#pragma once

namespace rova::harness {

enum class UploadMethod { UpdateSubresource, MapUnmap };
inline constexpr UploadMethod kUploadMethods[] = {UploadMethod::UpdateSubresource, UploadMethod::MapUnmap};

// The name in tables and files ("UpdateSubresource", "Map/Unmap") and on the command line ("update",
// "map").
constexpr const char* UploadMethodName(UploadMethod method) {
    return method == UploadMethod::MapUnmap ? "Map/Unmap" : "UpdateSubresource";
}
constexpr const char* UploadMethodOption(UploadMethod method) {
    return method == UploadMethod::MapUnmap ? "map" : "update";
}

} // namespace rova::harness
