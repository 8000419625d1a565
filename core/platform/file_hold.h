#pragma once
// Holding a file while it is acted on. The file is opened through its
// folder (both stay open), never following a link and never waiting on a
// FIFO, and locked with flock without waiting: shared on a file that must
// stay as it is (the kept copy of a duplicate group, a source being read),
// exclusive on one about to be deleted, moved or replaced. Every run of the
// program takes these locks the same way, so two runs acting on the same
// files at once never take one file's last copies from each other: what one
// run holds, the other skips. A file that cannot be opened or locked is
// never acted on.
//
// The act itself then goes through the folder's descriptor on the held
// name, after stillNamed() has shown that the name still leads to the held
// file, so a file swapped in under the name (or a folder swapped above it)
// is never the one acted on.
#include <string>

#include "core/platform/file.h"
#include "core/platform/file_ops.h"

namespace pgr {

class FileHold {
public:
    enum class Lock { None, Shared, Exclusive };
    enum class Status {
        Held,        // open, locked, and its name leads to it
        Gone,        // nothing has that name (or its folder is gone)
        NotRegular,  // a link, a folder, a FIFO, a device or a socket has the name
        Moved,       // the name led to another file by the time the lock was had
        NotOpened,   // the file or its folder could not be opened (permissions)
        Busy,        // another run holds a lock that excludes this one
        NoLock,      // the file system refused the lock
    };

    FileHold() = default;
    FileHold(FileHold&&) = default;
    FileHold& operator=(FileHold&&) = default;

    // Opens and locks path (a file's full path); anything held before is
    // released first. Held, or why not (nothing is then held).
    Status take(const std::string& path, Lock lock);
    void release();

    bool held() const { return file_.valid(); }
    int fd() const { return file_.get(); }
    int folderFd() const { return folder_.get(); }
    const std::string& path() const { return path_; }
    // Its name in the folder (changed by renamedTo).
    const std::string& name() const { return name_; }
    // What the held file is now (its descriptor looked at); exists is false
    // when nothing is held.
    FileIdentity identity() const;
    // Whether its name in the folder still leads to the held file: nothing
    // was renamed over it and it was neither moved away nor removed.
    bool stillNamed() const;
    // What its name in the folder leads to now.
    enum class Name { Held, Free, Other };
    Name nameNow() const;
    // Whether it was renamed within its folder: the new name is then the
    // one stillNamed() looks at.
    void renamedTo(std::string name) { name_ = std::move(name); }

private:
    FileHandle folder_, file_;
    std::string path_, name_;
};

// A short text of why a file could not be held ("in use by another run", ...).
const char* holdStatusText(FileHold::Status status);

}  // namespace pgr
