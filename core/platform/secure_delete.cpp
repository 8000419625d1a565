/*
 * Overwrites a regular file in place, pass after pass, then empties, renames and unlinks it.
 * secureDeleteFile examines the path first and the open descriptor again, so that it writes only
 * to the file it examined. In each pass securePassByte gives the fill value and forEachSecureBlock
 * the ranges to write. The two callbacks can stop the work between passes or blocks, which leaves
 * the file under its own name.
 */
#include "core/platform/secure_delete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/platform/file.h"
#include "core/platform/tempfiles.h"

namespace pgr {

namespace {

constexpr unsigned char kPassBytes[kSecurePasses] = {
    0x00, 0xFF, 0x00, 0xF0, 0x0F, 0x55, 0xAA, 0x92, 0x49, 0x24, 0x6D, 0xB6, 0xDB, 0x11, 0x22, 0x33, 0x44, 0x66,
    0x77, 0x88, 0x99, 0xBB, 0xCC, 0xDD, 0xEE, 0x5A, 0xA5, 0x3C, 0xC3, 0x69, 0x96, 0x7E, 0xE7, 0xFF, 0x00};

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

// The index wraps, so a caller asking for more than kSecurePasses passes starts the table again:
// pass 35 takes entry 0.
unsigned char securePassByte(int pass) {
    return kPassBytes[static_cast<std::size_t>(pass) % kSecurePasses];
}

// A size of 1000000 gives 409600 bytes at 0, 409600 at 409600 and the last 180800 at 819200; a
// size of 0 gives no call.
void forEachSecureBlock(std::int64_t size, const std::function<void(const SecureBlock&)>& fn) {
    for (std::int64_t off = 0; off < size; off += kSecureBlock) fn({off, std::min(kSecureBlock, size - off)});
}

SecureDeleteResult secureDeleteFile(const std::string& path, const SecurePassTick& tick, int passes,
                                    const SecureBlockTick& blockTick) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? SecureDeleteResult::Vanished : SecureDeleteResult::Failed;
    if (!S_ISREG(st.st_mode)) return SecureDeleteResult::NotRegular;
    if (st.st_nlink > 1) return SecureDeleteResult::HardLinked;
    // Opening a read-only file for writing would normally fail, even for its owner. The result is
    // not checked here because the open below shows whether it helped.
    if ((st.st_mode & S_IWUSR) == 0) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
    FileHandle f = FileHandle::open(path, O_WRONLY | O_NOFOLLOW);
    struct stat fst {};
    // The name must still lead to the file looked at (no swap in between).
    if (!f.valid() || ::fstat(f.get(), &fst) != 0) return SecureDeleteResult::Failed;
    if (fst.st_dev != st.st_dev || fst.st_ino != st.st_ino || !S_ISREG(fst.st_mode)) return SecureDeleteResult::Failed;
    // Another name may have been linked since the lstat, so the count is read again before the
    // first write.
    if (fst.st_nlink > 1) return SecureDeleteResult::HardLinked;

    const std::int64_t size = fst.st_size;
    // One buffer serves every block, so it is as long as the longest one; the minimum of 1 keeps
    // it non-empty for an empty file.
    std::vector<unsigned char> block(static_cast<std::size_t>(std::min<std::int64_t>(kSecureBlock, std::max<std::int64_t>(size, 1))));
    for (int pass = 0; pass < passes; ++pass) {
        if (tick && !tick(pass)) return SecureDeleteResult::Cancelled;
        std::fill(block.begin(), block.end(), securePassByte(pass));
        bool ok = true, stopped = false;
        forEachSecureBlock(size, [&](const SecureBlock& b) {
            // forEachSecureBlock cannot be broken off, so the remaining calls do nothing after an
            // error or a stop.
            if (!ok || stopped) return;
            if (!f.pwriteAll(block.data(), static_cast<std::size_t>(b.length), static_cast<off_t>(b.offset)))
                ok = false;
            else if (blockTick && !blockTick())
                stopped = true;
        });
        if (!ok) return SecureDeleteResult::Failed;
        if (stopped) return SecureDeleteResult::Cancelled;
        // Without a flush here the passes could merge in the page cache, and only the last would
        // reach the disk.
        if (sys::fsync(f.get()) != 0) return SecureDeleteResult::Failed;
    }
    if (::ftruncate(f.get(), 0) != 0 || sys::fsync(f.get()) != 0) return SecureDeleteResult::Failed;
    if (!f.close()) return SecureDeleteResult::Failed;

    // The old name goes first, so not even it is left in the folder.
    const std::string folder = folderOf(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string fresh = folder + ".pgr-" + uniqueHex() + ".del";
        if (sys::renameNoReplace(path.c_str(), fresh.c_str()) == 0) {
            if (::unlink(fresh.c_str()) != 0) return SecureDeleteResult::Failed;
            return SecureDeleteResult::Deleted;
        }
        // Only a name clash is worth another name; any other error would likely repeat.
        if (errno != EEXIST) break;
    }
    // No fresh name could be had: the overwritten, emptied file goes by its own.
    return ::unlink(path.c_str()) == 0 ? SecureDeleteResult::Deleted : SecureDeleteResult::Failed;
}

}  // namespace pgr
