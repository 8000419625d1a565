/*
 * Deletes a tree depth first. Each folder's names are collected before the first unlink, so its
 * stream is not read while entries vanish.
 */
#include "walk_fixture.h"

#include <dirent.h>

namespace pgr::test {

void removeTreeAt(int dirFd, const char* name) {
    // O_NOFOLLOW makes a link fail to open, so the link itself is unlinked and its target stays.
    int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(dirFd, name, 0);
        return;
    }
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    for (const auto& n : names) {
        if (::unlinkat(::dirfd(d), n.c_str(), 0) != 0) removeTreeAt(::dirfd(d), n.c_str());
    }
    ::closedir(d);
    ::unlinkat(dirFd, name, AT_REMOVEDIR);
}

}  // namespace pgr::test
