// Reading a shader source file named by a wide path, with Windows' error codes. Layer-side only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace rova::d3dcompiler {

// UTF-8 form of a wide (UTF-32 on this platform) string; backslashes become slashes.
std::string WidePathToUtf8(const wchar_t* path);

// Far above any real shader; a larger file (or one that never ends) is refused.
inline constexpr std::size_t kMaxSourceBytes = std::size_t{16} << 20;
// HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE).
inline constexpr HRESULT kSourceTooLarge = static_cast<HRESULT>(0x800700DFu);

// Reads the whole regular file at path (relative to the working directory), without a leading UTF-8
// byte-order mark. On failure returns HRESULT_FROM_WIN32 of ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED (also for anything not a regular file), kSourceTooLarge beyond kMaxSourceBytes, or
// E_FAIL for other errors, and puts a one-line explanation naming the file into *error.
HRESULT ReadSourceFile(const std::string& path, std::string* text, std::string* error);

} // namespace rova::d3dcompiler
