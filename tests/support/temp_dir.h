#pragma once
// A per-test temporary folder, removed with everything below it (permissions
// restored first, so unreadable fixture folders go too).
#include <string>

namespace pgr::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path, ending with "/".
    const std::string& path() const { return path_; }
    // path() + rel; creates the parent folders of a file written with writeFile.
    std::string at(const std::string& rel) const { return path_ + rel; }
    void mkdir(const std::string& rel) const;
    void writeFile(const std::string& rel, const std::string& content) const;
    std::string readFile(const std::string& rel) const;
    // Writes a file below `depth` new folders of `width` bytes each under
    // path() + rel (an existing folder), made one at a time relative to the
    // last (mkdirat), so the path may exceed what one system call takes.
    // The file's whole path.
    std::string writeDeepFile(const std::string& rel, int depth, std::size_t width, const std::string& name,
                              const std::string& content) const;

private:
    std::string path_;
};

bool runningAsRoot();

// Whether anything is at path, a dangling link too (it is not followed).
bool exists(const std::string& path);

}  // namespace pgr::test
