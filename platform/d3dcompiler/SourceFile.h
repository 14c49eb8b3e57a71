// Reading a shader source file named by a wide path, with Windows' error codes. Layer-side only.
#pragma once

#include <windows.h>

#include <string>

namespace rova::d3dcompiler {

// UTF-8 form of a wide (UTF-32 on this platform) string; backslashes become slashes.
std::string WidePathToUtf8(const wchar_t* path);

// Reads the whole file at path (relative to the working directory). On failure returns
// HRESULT_FROM_WIN32 of ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or ERROR_ACCESS_DENIED (E_FAIL for
// other errors) and puts a one-line explanation into *error.
HRESULT ReadSourceFile(const std::string& path, std::string* text, std::string* error);

} // namespace rova::d3dcompiler
