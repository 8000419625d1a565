#include "file_rights.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pgr::test {

namespace {

// The rights that pass over permission bits: reading and writing any file,
// searching and reading any folder, acting as any file's owner.
constexpr unsigned kOverrides =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// capget/capset of the calling thread alone (the C library has no wrapper).
bool getRights(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}
bool setRights(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

WithoutOverrideRights::WithoutOverrideRights() {
    __user_cap_data_struct data[2]{};
    if (!getRights(data)) {
        ADD_FAILURE() << "the thread's rights cannot be read";
        return;
    }
    effective_[0] = data[0].effective;
    effective_[1] = data[1].effective;
    if ((data[0].effective & kOverrides) == 0) return;  // none to take: an ordinary user
    data[0].effective &= ~kOverrides;
    if (!setRights(data)) {
        ADD_FAILURE() << "the thread's rights cannot be lowered";
        return;
    }
    dropped_ = true;
}

WithoutOverrideRights::~WithoutOverrideRights() {
    if (!dropped_) return;
    __user_cap_data_struct data[2]{};
    if (!getRights(data)) return;
    data[0].effective = effective_[0];
    data[1].effective = effective_[1];
    (void)setRights(data);
}

}  // namespace pgr::test
