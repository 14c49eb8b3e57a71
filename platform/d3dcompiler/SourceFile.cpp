// Source files for the compiler: wide path to UTF-8, POSIX errors mapped to the codes Windows gives.
#include "SourceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace rova::d3dcompiler {
namespace {

void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        c = 0xfffd;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

// Windows tells a missing file in an existing directory from a missing directory.
HRESULT MissingFileCode(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    struct stat info {};
    bool directory = stat(path.substr(0, slash).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return HRESULT_FROM_WIN32(directory ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

HRESULT CodeForErrno(int error, const std::string& path) {
    switch (error) {
    case ENOENT:
        return MissingFileCode(path);
    case ENOTDIR:
    case ENAMETOOLONG:
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EISDIR:
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    default:
        return E_FAIL;
    }
}

HRESULT Fail(int error, const std::string& path, std::string* message) {
    *message = path + ": error: cannot open the source file: " + std::strerror(error) + "\n";
    return CodeForErrno(error, path);
}

} // namespace

std::string WidePathToUtf8(const wchar_t* path) {
    std::string out;
    for (; path && *path; ++path)
        AppendUtf8(out, *path == L'\\' ? U'/' : static_cast<char32_t>(*path));
    return out;
}

HRESULT ReadSourceFile(const std::string& path, std::string* text, std::string* error) {
    if (path.empty())
        return Fail(ENOENT, path, error);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return Fail(errno, path, error);
    if (S_ISDIR(info.st_mode))
        return Fail(EISDIR, path, error);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return Fail(errno, path, error);
    text->clear();
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text->append(chunk, got);
    bool failed = std::ferror(file) != 0;
    int readError = errno;
    std::fclose(file);
    return failed ? Fail(readError, path, error) : S_OK;
}

} // namespace rova::d3dcompiler
