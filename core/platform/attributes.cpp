/*
 * Maps Linux file metadata to the program's attribute bits, and lifts and restores write
 * protection through the mode that clearReadOnly returns and restoreMode takes back.
 */
#include "core/platform/attributes.h"

#include <cerrno>

namespace pgr {

std::uint32_t attributesOf(const struct stat& st, std::string_view name) {
    std::uint32_t a = 0;
    if (S_ISDIR(st.st_mode))
        a |= faDirectory;
    else if (S_ISREG(st.st_mode))
        a |= faArchive;
    else
        a |= faSystem;
    if ((st.st_mode & S_IWUSR) == 0) a |= faReadOnly;
    // A caller may pass a whole path; only the last name decides hiddenness.
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    // For "/home/u/.cache/" the trailing slash is already gone, so ".cache" remains and counts as
    // hidden.
    std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos && slash + 1 < name.size()) name.remove_prefix(slash + 1);
    if (isHiddenName(name) && name != "/") a |= faHidden;
    return a;
}

// A file the owner can already write is left alone, and its mode is still returned.
int clearReadOnly(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) return -1;
    int mode = static_cast<int>(st.st_mode & 07777);
    if ((st.st_mode & S_IWUSR) == 0) {
        int rc;
        do rc = ::chmod(path, static_cast<mode_t>(mode) | S_IWUSR);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) return -1;
    }
    return mode;
}

bool restoreMode(const char* path, int mode) {
    // Rejects the -1 of a failed clearReadOnly, which would otherwise be masked to 07777 and
    // applied.
    if (mode < 0) {
        errno = EINVAL;
        return false;
    }
    int rc;
    do rc = ::chmod(path, static_cast<mode_t>(mode) & 07777);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace pgr
