// Where a run's files go, written so that a user keeps either the previous set or the new one, never a
// mix: --out resolved (a folder, "DIR/" or an existing directory, means DIR/rova-bench), its folder
// made and proven writable before anything is measured, a lock file against a second run on the same
// prefix, and every file written to a temporary beside it and renamed into place once all are complete.
// Every failure names the path and the system's reason.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rova::bench {

// The absolute prefix for --out=given (UTF-8 bytes, as given); its folder is made if missing.
bool ResolveOutputPrefix(const std::string& given, std::string* prefix, std::string* error);

// PREFIX.lock, held while this object lives (flock on Linux, an unshared handle on Windows); a second
// holder is refused at once.
class OutputLock {
public:
    OutputLock() = default;
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;
    ~OutputLock();

    bool Acquire(const std::string& prefix, std::string* error);

private:
    bool held = false;
    std::intptr_t handle = -1; // the platform's descriptor or handle
    std::string path;
};

// Every name a set of files passes through (each path, its temporary and the name the earlier file
// waits under) can be made in its folder, and nothing but a file is at a path: checked before anything
// is measured, so that a long run never ends in a name the system refuses.
bool CheckFileSet(const std::vector<std::string>& paths, std::string* error);

// All files written, or none changed: temporaries first, renamed only when every one is complete; the
// earlier files are moved aside first and put back if any rename fails, and the new ones are then kept
// under their temporary names, which the error says (or, if even that fails, which file is whose).
bool WriteFileSet(const std::vector<std::pair<std::string, std::string>>& files, std::string* error);

} // namespace rova::bench
