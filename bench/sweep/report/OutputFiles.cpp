// The order of the steps is the guarantee; the steps themselves (exclusive creation, a rename over the old
// file, the lock) are the platform's (Platform.h), each failure with the system's reason. The temporaries
// carry the process id, so two runs on one prefix could never write the same temporary even without the
// lock.
#include "report/OutputFiles.h"

#include "base/Text.h"
#include "platform/Platform.h"

#include <filesystem>

namespace rova::bench {
namespace {

namespace fs = std::filesystem;

std::string TemporaryName(const std::string& path) {
    return path + ".tmp-" + std::to_string(platform::ProcessId());
}

// Where the earlier run's file waits while the new ones are put in place (the same length as the
// temporary, so that checking one checks both).
std::string KeptName(const std::string& path) {
    return path + ".old-" + std::to_string(platform::ProcessId());
}

struct Placing {
    std::string path, temporary, kept;
    bool hadEarlier = false; // moved to `kept`
    bool placed = false;     // the temporary is at `path`
};

// After a failed step: every new file back to its temporary, every earlier one back to its name. What
// could not be undone is said file by file.
std::string Undo(std::vector<Placing>& files) {
    std::string ignored, state, temporaries;
    bool undone = true;
    for (Placing& f : files) {
        if (f.placed && platform::ReplaceFile(f.path, f.temporary, &ignored))
            f.placed = false;
        if (!f.placed && f.hadEarlier && platform::ReplaceFile(f.kept, f.path, &ignored))
            f.hadEarlier = false;
        undone = undone && !f.placed && !f.hadEarlier;
        const std::string earlier = f.hadEarlier ? ", the earlier one kept as " + f.kept : "";
        state += (state.empty() ? "" : ", ") + f.path +
                 (f.placed       ? " is this run's" + earlier
                  : f.hadEarlier ? " is missing" + earlier
                                 : " is as it was");
        if (!f.placed)
            temporaries += (temporaries.empty() ? "" : ", ") + f.temporary;
    }
    if (undone)
        return "; the files of any earlier run there are as they were, this run's are kept as " + temporaries;
    return "; " + state;
}

// "a folder" where `path` is one, and so on; empty for a file or nothing.
std::string InTheWay(const std::string& path) {
    std::error_code failure;
    const fs::file_status status = fs::status(PathFromUtf8(path), failure);
    if (!fs::exists(status) || fs::is_regular_file(status))
        return {};
    return fs::is_directory(status) ? "a folder" : "something other than a file";
}

// The earlier files moved aside, the new ones renamed into place, the earlier ones removed: all three
// of the new run, or (Undo) none.
bool PutInPlace(std::vector<Placing>& files, std::string* error) {
    bool failed = false;
    for (Placing& f : files) {
        std::error_code failure;
        if (failed || !fs::exists(PathFromUtf8(f.path), failure))
            continue;
        if (const std::string thing = InTheWay(f.path); !thing.empty()) {
            *error = "cannot put " + f.path + " in place: " + thing + " is there";
            failed = true;
        } else {
            failed = !platform::ReplaceFile(f.path, f.kept, error);
            f.hadEarlier = !failed;
        }
    }
    for (Placing& f : files)
        if (!failed)
            f.placed = !(failed = !platform::ReplaceFile(f.temporary, f.path, error));
    if (failed) {
        *error += Undo(files);
        return false;
    }
    for (const Placing& f : files)
        if (f.hadEarlier)
            platform::RemoveFile(f.kept);
    return true;
}

} // namespace

bool ResolveOutputPrefix(const std::string& given, std::string* prefix, std::string* error) {
    if (given.empty()) {
        *error = "--out needs a path";
        return false;
    }
    std::error_code failure;
    fs::path path = fs::absolute(PathFromUtf8(given), failure);
    if (failure) {
        *error = "cannot resolve --out=" + given + ": " + failure.message();
        return false;
    }
    const char last = given.back();
    if (last == '/' || (last == '\\' && fs::path::preferred_separator == '\\') ||
        fs::is_directory(path, failure))
        path = path / "rova-bench";
    path = path.lexically_normal();
    const fs::path folder = path.parent_path();
    fs::create_directories(folder, failure);
    if (failure) {
        *error = "cannot make the folder " + PathToUtf8(folder) + " for --out: " + failure.message();
        return false;
    }
    if (!fs::is_directory(folder, failure)) {
        *error = "cannot write into " + PathToUtf8(folder) + ": it is not a folder";
        return false;
    }
    *prefix = PathToUtf8(path);
    return true;
}

OutputLock::~OutputLock() {
    if (held)
        platform::ReleaseLock(path, handle);
}

bool OutputLock::Acquire(const std::string& prefix, std::string* error) {
    path = prefix + ".lock";
    std::string reason;
    switch (platform::AcquireLock(path, &handle, &reason)) {
    case platform::LockFailure::None:
        held = true;
        return true;
    case platform::LockFailure::Open:
        *error = "cannot write to " + prefix + " (--out): " + reason;
        break;
    case platform::LockFailure::Busy:
        *error = "another rova-bench run is writing " + prefix + " (it holds " + path +
                 "); wait for it to end or choose another --out";
        break;
    case platform::LockFailure::Lock:
        *error = "cannot lock " + path + ": " + reason;
        break;
    case platform::LockFailure::Replaced:
        *error = "cannot lock " + path + ": it keeps being replaced";
        break;
    }
    return false;
}

bool CheckFileSet(const std::vector<std::string>& paths, std::string* error) {
    for (const std::string& path : paths) {
        if (const std::string thing = InTheWay(path); !thing.empty()) {
            *error = "cannot write " + path + ": " + thing + " is in its place";
            return false;
        }
        for (const std::string& name : {TemporaryName(path), KeptName(path)}) {
            platform::RemoveFile(name);
            const bool made = platform::WriteNewFile(name, "", error);
            platform::RemoveFile(name);
            if (!made)
                return false;
        }
    }
    return true;
}

bool WriteFileSet(const std::vector<std::pair<std::string, std::string>>& files, std::string* error) {
    std::vector<std::string> written;
    auto discard = [&] {
        for (const std::string& temporary : written)
            platform::RemoveFile(temporary);
    };
    for (const auto& [path, text] : files) {
        const std::string temporary = TemporaryName(path);
        platform::RemoveFile(temporary);
        if (!platform::WriteNewFile(temporary, text, error)) {
            platform::RemoveFile(temporary);
            discard();
            *error += "; the files of any earlier run there are as they were";
            return false;
        }
        written.push_back(temporary);
    }
    std::vector<Placing> placing(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        placing[i] = {files[i].first, written[i], KeptName(files[i].first)};
    return PutInPlace(placing, error);
}

} // namespace rova::bench
