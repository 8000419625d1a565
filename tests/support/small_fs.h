#pragma once
// A small file system of a test's own (a tmpfs of a given size mounted on a
// folder), where the machine allows mounting; unmounted in the destructor.
// Also a bind mount, for a mount root that is a file.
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

// A file or folder bound on another one (a bind mount), where the machine
// allows mounting; unmounted in the destructor. The target then is the root
// of a mount of its own.
class BindMount {
public:
    // Binds source on target (both must exist, of the same kind).
    BindMount(const std::string& source, const std::string& target);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string target_;
    bool mounted_ = false;
};

// A btrfs file system of a test's own: an image file made by mkfs.btrfs,
// loop-mounted on a folder (by mount(8), which frees the loop device again
// at the unmount); unmounted in the destructor. Needs root, btrfs-progs and
// a machine that allows loop mounts.
class BtrfsImage {
public:
    // image: the image file to make (sparse, 128 MiB); folder must exist.
    BtrfsImage(const std::string& image, const std::string& folder);
    ~BtrfsImage();
    BtrfsImage(const BtrfsImage&) = delete;
    BtrfsImage& operator=(const BtrfsImage&) = delete;
    bool mounted() const { return mounted_; }
    // Why it is not mounted.
    const std::string& why() const { return why_; }

private:
    std::string folder_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace pgr::test
