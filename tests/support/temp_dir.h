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

private:
    std::string path_;
};

bool runningAsRoot();

// Whether anything is at path, a dangling link too (it is not followed).
bool exists(const std::string& path);

}  // namespace pgr::test
