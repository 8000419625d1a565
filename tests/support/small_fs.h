#pragma once
// A small file system of a test's own (a tmpfs of a given size mounted on a
// folder), where the machine allows mounting; unmounted in the destructor.
#include <cstddef>
#include <string>

namespace pgr::test {

class SmallFs {
public:
    // Mounts a tmpfs of `bytes` on folder (which must exist).
    SmallFs(const std::string& folder, std::size_t bytes);
    ~SmallFs();
    SmallFs(const SmallFs&) = delete;
    SmallFs& operator=(const SmallFs&) = delete;
    // False when the machine did not allow the mount (the test then takes
    // another way or skips).
    bool mounted() const { return mounted_; }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace pgr::test
