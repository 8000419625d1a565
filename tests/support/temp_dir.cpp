/*
 * Gives a test its own uniquely named folder and the helpers to fill and inspect it. The
 * constructor creates the folder and stores its path with a trailing slash, so the other methods
 * just append a relative name. The destructor opens up permissions before deleting the tree.
 */
#include "temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace pgr::test {

TempDir::TempDir() {
    std::string base = fs::temp_directory_path().string();
    std::string tmpl = base + "/pgrtest-XXXXXX";
    // mkdtemp replaces the X's in place, so it gets the string's own writable buffer.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Adding access before the increment lets the iterator enter this folder. Links are
        // skipped because permissions follows them and could change a target outside the tree.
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
}

void TempDir::mkdir(const std::string& rel) const { fs::create_directories(path_ + rel); }

void TempDir::writeFile(const std::string& rel, const std::string& content) const {
    fs::path p(path_ + rel);
    // For "a/b.txt" this creates a first, since ofstream makes no folders.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string TempDir::readFile(const std::string& rel) const {
    // A file that cannot be opened gives an empty string, just like an empty file.
    std::ifstream in(path_ + rel, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool runningAsRoot() { return geteuid() == 0; }

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace pgr::test
