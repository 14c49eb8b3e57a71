// Source files for the compiler: wide path to UTF-8, POSIX errors mapped to the codes Windows gives.
// Only regular files are read (a FIFO or device would block or never end), opened without blocking and
// checked on the open descriptor, and never more than kMaxSourceBytes; a UTF-8 byte-order mark is dropped.
#include "SourceFile.h"

#include "Unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rova::d3dcompiler {
namespace {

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

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

HRESULT Refuse(const std::string& path, const std::string& why, HRESULT code, std::string* message) {
    *message = path + ": error: cannot read the source file: " + why + "\n";
    return code;
}

// Reads the open regular file into *text, at most kMaxSourceBytes (the size may change while reading).
HRESULT ReadAll(int fd, const std::string& path, std::string* text, std::string* message) {
    text->clear();
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got == 0)
            return S_OK;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno, path, message);
        }
        if (text->size() + static_cast<std::size_t>(got) > kMaxSourceBytes)
            break;
        text->append(chunk, static_cast<std::size_t>(got));
    }
    text->clear();
    return Refuse(path, "larger than " + std::to_string(kMaxSourceBytes >> 20) + " MiB", kSourceTooLarge,
                  message);
}

} // namespace

std::string WidePathToUtf8(const wchar_t* path) {
    std::wstring text = path ? path : L"";
    std::replace(text.begin(), text.end(), L'\\', L'/');
    return rova::text::WideToUtf8(text);
}

HRESULT ReadSourceFile(const std::string& path, std::string* text, std::string* error) {
    if (path.empty())
        return Fail(ENOENT, path, error);
    // Non-blocking, so that opening a FIFO without a writer returns at once; fstat then refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Fail(errno, path, error);
    struct stat info {};
    HRESULT hr = S_OK;
    if (fstat(fd, &info) != 0)
        hr = Fail(errno, path, error);
    else if (S_ISDIR(info.st_mode))
        hr = Fail(EISDIR, path, error);
    else if (!S_ISREG(info.st_mode))
        hr = Refuse(path, std::string(KindOf(info.st_mode)) + ", not a regular file",
                    HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), error);
    else if (static_cast<unsigned long long>(info.st_size) > kMaxSourceBytes)
        hr = Refuse(path, "larger than " + std::to_string(kMaxSourceBytes >> 20) + " MiB", kSourceTooLarge,
                    error);
    else if (fcntl(fd, F_SETFL, 0) != 0) // back to blocking reads for the regular file
        hr = Fail(errno, path, error);
    else
        hr = ReadAll(fd, path, text, error);
    close(fd);
    if (SUCCEEDED(hr) && text->compare(0, 3, "\xEF\xBB\xBF") == 0)
        text->erase(0, 3); // the platform's compiler accepts a UTF-8 byte-order mark
    return hr;
}

} // namespace rova::d3dcompiler
