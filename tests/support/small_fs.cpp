#include "small_fs.h"

#include <sys/mount.h>

#include <string>

namespace pgr::test {

SmallFs::SmallFs(const std::string& folder, std::size_t bytes) : folder_(folder) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallFs::~SmallFs() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

BindMount::BindMount(const std::string& source, const std::string& target) : target_(target) {
    mounted_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

BindMount::~BindMount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
}

}  // namespace pgr::test
