/*
 * Turns stat results into file identities and compares them later, to tell whether a path still
 * leads to the file once seen there. Failure travels in the known flag: a path that cannot be
 * examined gives an all-zero identity, and that matches nothing, not even another unknown one.
 */
#include "core/store/file_id.h"

#include <cstring>

#include "core/platform/file.h"
#include "core/store/vlm.h"

namespace pgr {

TFileId unknownFileId() {
    TFileId id;
    std::memset(&id, 0, sizeof id);
    return id;
}

TFileId fileIdOf(const struct stat& st) {
    TFileId id = unknownFileId();
    id.dev = static_cast<std::uint64_t>(st.st_dev);
    id.ino = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.mtimeSec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    id.mtimeNsec = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    id.known = 1;
    return id;
}

TFileId fileIdOfPath(const std::string& path) {
    struct stat st {};
    if (sys::stat(path.c_str(), &st) != 0) return unknownFileId();
    return fileIdOf(st);
}

bool sameFile(const TFileId& a, const TFileId& b) {
    return a.known && b.known && a.dev == b.dev && a.ino == b.ino;
}

FileCheck checkFileId(const std::string& path, const TFileId& id) {
    if (!id.known) return FileCheck::Unknown;
    const TFileId now = fileIdOfPath(path);
    if (!now.known) return FileCheck::Gone;
    if (!sameFile(now, id)) return FileCheck::Other;
    // Reached only for the same device and inode, so a new file renamed over the path has already
    // been reported as Other, even with equal size and time.
    if (now.size != id.size || now.mtimeSec != id.mtimeSec || now.mtimeNsec != id.mtimeNsec)
        return FileCheck::Changed;
    return FileCheck::Same;
}

TFileId fileIdAt(TVLM& list, std::int64_t index) {
    TFileId id = unknownFileId();
    if (list.sideSize() != kFileIdSize) return id;
    const unsigned char* p = list.getSide(index);
    if (p) std::memcpy(&id, p, sizeof id);
    return id;
}

}  // namespace pgr
