#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace pgr {

// Deletes one file: the owner write bit is given first, up to three attempts.
// Never a folder, never a mount root or "/" (errno EISDIR or EBUSY). True when
// the file is gone; false with errno set when it is not (ENOENT when there was
// no such file). A symbolic link is removed itself, its target left alone. On
// failure the file keeps its old mode.
bool deleteFileForced(const std::string& path);

class FileHold;
// Deletes a held file the same way, by its name in its held folder, and only
// while that name still leads to the held file: false with errno ESTALE when
// another file has taken the name (that file is left alone).
bool deleteHeldFile(const FileHold& file);

// What deleting a folder tree did.
struct TreeDeleteOutcome {
    bool gone = false;              // nothing of it is left (also when nothing was there)
    std::int64_t deletedFiles = 0;  // files, links, FIFOs, ... removed
    std::int64_t deletedBytes = 0;  // the sizes of the regular files among them
    std::int64_t removedFolders = 0;
    std::int64_t failed = 0;        // entries that could not be removed (a mount point among them)
    std::int64_t unreached = 0;     // folders that could not be opened or read wholly
    bool stopped = false;           // the stop flag ended it; what was not reached is there still
    int firstError = 0;             // the first error met (0: none)
};

struct TreeDeleteControl {
    // Set: the delete ends before the next entry; folders stay.
    const std::atomic<bool>* stop = nullptr;
    // Entries removed so far (files and folders), for a progress window on another thread.
    std::atomic<std::int64_t>* removed = nullptr;
    // Set: the path must still be the folder dev/ino when it is opened,
    // else nothing is touched (firstError ESTALE).
    bool onlyFolder = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

// Deletes a folder tree without following symbolic links: walked through
// descriptors to any depth (walkFolderTree), each entry removed by its name
// in its folder, each folder once it is empty. A link, even one to a folder,
// is removed as a link. Folders of another mounted file system (a bind mount
// too) are never entered and stay, as do "/" and mount roots (EBUSY).
// Folders of ours without permissions get them first.
TreeDeleteOutcome deleteFolderTree(const std::string& path, const TreeDeleteControl& control = {});

// The same, true when everything is gone (also when nothing was there);
// false with errno set (the first error met) otherwise.
bool deleteTree(const std::string& path);

}  // namespace pgr
