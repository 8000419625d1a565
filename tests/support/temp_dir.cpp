/*
 * Gives a test its own scratch folder: the constructor makes a uniquely named one, the helpers
 * build and read files below it, and the destructor takes the whole tree away. Paths are formed by
 * appending a relative name to the stored folder path, which ends in a slash. Cleanup first widens
 * permissions, then removes, and falls back to deleteTree when the ordinary removal reports an
 * error.
 */
#include "temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/platform/delete.h"

namespace fs = std::filesystem;

namespace pgr::test {

TempDir::TempDir() {
    std::string base = fs::temp_directory_path().string();
    std::string tmpl = base + "/pgrtest-XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Changing permissions follows links, so a symlink is passed over; otherwise its target
        // outside the tree would be changed.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // A second pass catches folders that were unreadable during the first.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (int pass = 0; pass < 3; ++pass) {
        for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        ec.clear();
    }
    fs::remove_all(path_, ec);
    // A tree deeper than one path takes: removed through folder descriptors.
    if (ec) deleteTree(path_);
}

// With depth 20 and width 250 the folders alone add 20 * 251 = 5020 bytes, more than Linux's
// 4096-byte path limit, so each step goes through the parent's descriptor.
std::string TempDir::writeDeepFile(const std::string& rel, int depth, std::size_t width, const std::string& name,
                                   const std::string& content) const {
    std::string whole = path_ + rel;
    int dir = ::open(whole.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) throw std::runtime_error("cannot open " + whole);
    for (int i = 0; i < depth; ++i) {
        // For i = 27 and width 5 this gives "bbbbb", then "7bbbb". Width must be at least 1, as
        // the first byte is overwritten.
        std::string part(width, static_cast<char>('a' + i % 26));
        part[0] = static_cast<char>('0' + i % 10);
        // An existing folder is accepted, so several deep files can share the same chain.
        if (::mkdirat(dir, part.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdirat " + part);
        const int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        if (next < 0) throw std::runtime_error("cannot open " + part);
        dir = next;
        if (!whole.empty() && whole.back() != '/') whole += '/';
        whole += part + "/";
    }
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::close(dir);
    if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        throw std::runtime_error("cannot write " + name);
    ::close(fd);
    return whole + name;
}

void TempDir::mkdir(const std::string& rel) const { fs::create_directories(path_ + rel); }

void TempDir::writeFile(const std::string& rel, const std::string& content) const {
    fs::path p(path_ + rel);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string TempDir::readFile(const std::string& rel) const {
    std::ifstream in(path_ + rel, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened yields an empty string, just as an empty file does.
    s << in.rdbuf();
    return s.str();
}

bool runningAsRoot() { return geteuid() == 0; }

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace pgr::test
