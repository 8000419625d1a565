/*
 * Overwrites a file's data in place, pass by pass, then cuts it to zero length and removes it.
 * secureDeleteFile takes an exclusive hold and passes it to secureDeleteHeld, which moves the file
 * to a fresh name, opens it again for writing and works on that descriptor. Until the content has
 * been cut to zero, a stop or failure after the rename tries to give the old name back, though
 * finished passes cannot be undone. The identity is checked again around the steps that go by
 * name, since a name can come to lead to another file.
 */
#include "core/platform/secure_delete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/platform/file.h"
#include "core/platform/file_hold.h"
#include "core/platform/paths.h"
#include "core/platform/tempfiles.h"

namespace pgr {

namespace {

constexpr unsigned char kPassBytes[kSecurePasses] = {
    0x00, 0xFF, 0x00, 0xF0, 0x0F, 0x55, 0xAA, 0x92, 0x49, 0x24, 0x6D, 0xB6, 0xDB, 0x11, 0x22, 0x33, 0x44, 0x66,
    0x77, 0x88, 0x99, 0xBB, 0xCC, 0xDD, 0xEE, 0x5A, 0xA5, 0x3C, 0xC3, 0x69, 0x96, 0x7E, 0xE7, 0xFF, 0x00};

}  // namespace

unsigned char securePassByte(int pass) {
    // Passes beyond the table begin again with its first byte.
    return kPassBytes[static_cast<std::size_t>(pass) % kSecurePasses];
}

// Offsets count from 0, so a caller working on an extent adds its start. The last block may be
// shorter: two and a half blocks give three calls, and size 0 gives none.
void forEachSecureBlock(std::int64_t size, const std::function<void(const SecureBlock&)>& fn) {
    for (std::int64_t off = 0; off < size; off += kSecureBlock) fn({off, std::min(kSecureBlock, size - off)});
}

// Lists the parts that hold data, so that holes are not filled by the overwriting. Data in bytes 0
// to 4095 and 8192 to 12287 of a 12288 byte file gives {0, 4096} and {8192, 4096}. The
// descriptor's file offset is moved.
std::vector<SecureBlock> secureDataExtents(int fd, std::int64_t size) {
    std::vector<SecureBlock> out;
    off_t at = 0;
    while (at < size) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            // The file system cannot tell: every byte counts.
            out.assign(1, SecureBlock{0, size});
            return out;
        }
        if (data >= size) break;
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        // When the end of the data cannot be found, or lies past size, everything up to size
        // counts as data.
        if (hole < 0 || hole > size) hole = static_cast<off_t>(size);
        out.push_back({data, hole - data});
        at = hole;
    }
    return out;
}

namespace {

// Gives the held file back its old name where that is still free.
void restoreName(FileHold& file, const std::string& oldName) {
    // If the old name has been taken meanwhile, the rename fails rather than replace that file,
    // and the held file keeps its fresh name.
    if (file.name() == oldName) return;
    if (sys::renameNoReplaceAt(file.folderFd(), file.name().c_str(), file.folderFd(), oldName.c_str()) == 0)
        file.renamedTo(oldName);
}

bool diskFull(int err) { return err == ENOSPC || err == EDQUOT; }

}  // namespace

SecureDeleteResult secureDeleteFile(const std::string& path, const SecurePassTick& tick, int passes,
                                    const SecureBlockTick& blockTick) {
    FileHold file;
    switch (file.take(path, FileHold::Lock::Exclusive)) {
        case FileHold::Status::Held: break;
        case FileHold::Status::Gone: return SecureDeleteResult::Vanished;
        case FileHold::Status::NotRegular: return SecureDeleteResult::NotRegular;
        case FileHold::Status::Moved: return SecureDeleteResult::Replaced;
        default: return SecureDeleteResult::Failed;
    }
    return secureDeleteHeld(file, tick, passes, blockTick);
}

SecureDeleteResult secureDeleteHeld(FileHold& file, const SecurePassTick& tick, int passes,
                                    const SecureBlockTick& blockTick) {
    const FileIdentity held = file.identity();
    if (!held.exists) return SecureDeleteResult::Vanished;
    if (!held.regular) return SecureDeleteResult::NotRegular;
    // The names of a hard-linked file share one content, so overwriting it here would destroy it
    // under the others too.
    if (held.links > 1) return SecureDeleteResult::HardLinked;
    if (!file.stillNamed()) return SecureDeleteResult::Replaced;

    // The fresh name first: what cannot be renamed here cannot be removed
    // either, and is then left as it is.
    const std::string oldName = file.name();
    bool renamed = false;
    int renameErr = 0;
    // Only a clash with an existing name is worth another try with a new one; other errors end the
    // loop at once.
    for (int attempt = 0; attempt < 100 && !renamed; ++attempt) {
        const std::string fresh = ".pgr-" + uniqueHex() + ".del";
        if (sys::renameNoReplaceAt(file.folderFd(), oldName.c_str(), file.folderFd(), fresh.c_str()) == 0) {
            file.renamedTo(fresh);
            renamed = true;
        } else if ((renameErr = errno) != EEXIST) {
            break;
        }
    }
    if (!renamed) return renameErr == ENOENT ? SecureDeleteResult::Vanished : SecureDeleteResult::NotRemovable;
    if (!file.stillNamed()) {
        // Another file took the name between the check and the rename: it
        // gets its name back, untouched.
        restoreName(file, oldName);
        return SecureDeleteResult::Replaced;
    }

    struct stat st {};
    if (sys::fstat(file.fd(), &st) != 0) {
        restoreName(file, oldName);
        return SecureDeleteResult::Failed;
    }
    // O_NOFOLLOW refuses a link put under the name, and O_NONBLOCK keeps the open from waiting if
    // a pipe is there.
    const int writeFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK;
    FileHandle f = FileHandle::openAt(file.folderFd(), file.name().c_str(), writeFlags);
    // A file its owner may not write gets the owner's write bit through the held descriptor, and
    // the open is tried once more.
    if (!f.valid() && errno == EACCES && (st.st_mode & S_IWUSR) == 0 &&
        sys::fchmod(file.fd(), (st.st_mode & 07777) | S_IWUSR) == 0)
        f = FileHandle::openAt(file.folderFd(), file.name().c_str(), writeFlags);
    struct stat fst {};
    // The second open went by name, so device and inode must show that it reached the held file
    // before anything is written.
    if (!f.valid() || sys::fstat(f.get(), &fst) != 0 || fst.st_dev != st.st_dev || fst.st_ino != st.st_ino) {
        restoreName(file, oldName);
        return f.valid() ? SecureDeleteResult::Replaced : SecureDeleteResult::NotRemovable;
    }
    auto stay = [&](SecureDeleteResult r) {
        f.close();
        restoreName(file, oldName);
        return r;
    };
    // errno is read while the argument is worked out, before stay closes and renames, which could
    // change it.
    auto failure = [&] { return stay(diskFull(errno) ? SecureDeleteResult::DiskFull : SecureDeleteResult::Failed); };

    const std::int64_t size = fst.st_size;
    const std::vector<SecureBlock> extents = secureDataExtents(f.get(), size);
    // Extents lie within size, so no block is longer than this buffer; an empty file still gets
    // one byte.
    std::vector<unsigned char> block(static_cast<std::size_t>(std::min<std::int64_t>(kSecureBlock, std::max<std::int64_t>(size, 1))));
    for (int pass = 0; pass < passes; ++pass) {
        // Asked before each pass, so a stop here leaves the earlier passes complete.
        if (tick && !tick(pass)) return stay(SecureDeleteResult::Cancelled);
        std::fill(block.begin(), block.end(), securePassByte(pass));
        for (const SecureBlock& extent : extents) {
            bool ok = true, stopped = false;
            forEachSecureBlock(extent.length, [&](const SecureBlock& b) {
                // forEachSecureBlock cannot be ended early, so the remaining blocks are passed
                // over here.
                if (!ok || stopped) return;
                if (!f.pwriteAll(block.data(), static_cast<std::size_t>(b.length),
                                 static_cast<off_t>(extent.offset + b.offset)))
                    ok = false;
                else if (blockTick && !blockTick())
                    stopped = true;
            });
            if (!ok) return failure();
            if (stopped) return stay(SecureDeleteResult::Cancelled);
        }
        // Each pass is flushed before the next; otherwise a later pass could replace it in the
        // cache and only the last would reach the disk.
        if (sys::fsync(f.get()) != 0) return failure();
    }
    if (sys::ftruncate(f.get(), 0) != 0 || sys::fsync(f.get()) != 0) return failure();
    if (!f.close()) return failure();

    // Removed by its fresh name, and only while that still leads to it.
    if (!file.stillNamed()) return SecureDeleteResult::Failed;
    if (sys::unlinkat(file.folderFd(), file.name().c_str(), 0) != 0) return SecureDeleteResult::Failed;
    return SecureDeleteResult::Deleted;
}

}  // namespace pgr
