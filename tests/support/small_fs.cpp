/*
 * Mounts file systems for tests and unmounts them in the destructors: a tmpfs of a chosen size, a
 * bind mount and a Btrfs image. A refused mount throws nothing; mounted_ stays false and the
 * destructor leaves the folder alone.
 */
#include "small_fs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace pgr::test {

SmallFs::SmallFs(const std::string& folder, std::size_t bytes) : folder_(folder) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallFs::~SmallFs() {
    // MNT_DETACH takes the mount out of the tree at once, even while a file in it is still open.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

BindMount::BindMount(const std::string& source, const std::string& target) : target_(target) {
    mounted_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

BindMount::~BindMount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
}

namespace {

// Runs a program with its output dropped; true when it exited with 0.
bool runQuietly(std::vector<std::string> argv) {
    std::vector<char*> args;
    // The pointers lead into argv's own strings, so argv must not change before the spawn.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A child killed by a signal counts as a failure too, since WIFEXITED is false for it.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

BtrfsImage::BtrfsImage(const std::string& image, const std::string& folder) : folder_(folder) {
    if (::geteuid() != 0) {
        why_ = "not root";
        return;
    }
    // An existing image is emptied; if there is none, truncate fails and open creates it, so the
    // next truncate has a file to grow.
    if (::truncate(image.c_str(), 0) != 0) {
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    // 128 << 20 is 134217728 bytes. Growing an empty file leaves a hole, so disk space is used
    // only as blocks are written.
    if (::truncate(image.c_str(), 128 << 20) != 0) {
        why_ = "no image file";
        return;
    }
    if (!runQuietly({"mkfs.btrfs", "-q", "-f", image})) {
        why_ = "mkfs.btrfs failed or is not installed";
        return;
    }
    mounted_ = runQuietly({"mount", "-o", "loop", image, folder});
    if (!mounted_) why_ = "the machine does not allow a loop mount";
}

BtrfsImage::~BtrfsImage() {
    // A plain unmount is tried first; only when it is refused, as with a file still open, is the
    // mount detached.
    if (mounted_ && ::umount2(folder_.c_str(), 0) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace pgr::test
