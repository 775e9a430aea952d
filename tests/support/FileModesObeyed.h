#pragma once

#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testenv {

// While it lives, this thread (and every thread it starts, such as a scan's) obeys file modes as a
// user outside the files' group does, even as root: the capabilities that override the modes leave
// its effective set, and access() stops granting them back to root. Both return at the end.
class FileModesObeyed {
public:
    FileModesObeyed() {
        if (::geteuid() != 0) {
            ok_ = true;  // modes apply already
            return;
        }
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        savedBits_ = ::prctl(PR_GET_SECUREBITS);
        if (savedBits_ < 0) return;
        if (savedBits_ & SECBIT_NOROOT) {
            ok_ = lowerCapabilities();
            return;
        }
        // Setting the bit needs the capabilities still in force, so it comes first.
        if (::prctl(PR_SET_SECUREBITS, savedBits_ | SECBIT_NOROOT) != 0) return;
        bitsSet_ = true;
        ok_ = lowerCapabilities();
    }
    ~FileModesObeyed() {
        if (savedBits_ < 0) return;
        ::syscall(SYS_capset, &header_, saved_);
        if (bitsSet_) ::prctl(PR_SET_SECUREBITS, savedBits_);
    }
    bool ok() const { return ok_; }

private:
    bool lowerCapabilities() {
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        return ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    int savedBits_ = -1;
    bool bitsSet_ = false;
    bool ok_ = false;
};

}  // namespace testenv
