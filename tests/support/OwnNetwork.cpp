/*
 * Moves the calling process into a network namespace of its own and brings up its loopback
 * interface. As root it unshares the network alone. Otherwise it also unshares a user namespace,
 * maps the user's own uid and gid to themselves, and drops every capability the new namespace
 * gave. On any failure it returns false with the failing step and errno's text in `why`.
 */
#include "OwnNetwork.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testenv {

namespace {

std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

bool loopbackUp(std::string* why) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = failed("socket");
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first, so setting UP and RUNNING keeps the others.
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!ok) *why = failed("bringing up the loopback");
    ::close(fd);
    return ok;
}

// The capabilities a new user namespace gives its first process would let the tests past file modes that
// they check; none is kept.
bool dropCapabilities(std::string* why) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capset, &header, data) == 0) return true;
    *why = failed("dropping the namespace's capabilities");
    return false;
}

}  // namespace

bool enterOwnNetwork(std::string* why) {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNET) != 0) {
            *why = failed("unshare(CLONE_NEWNET)");
            return false;
        }
        return loopbackUp(why);
    }
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        *why = failed("unshare(CLONE_NEWUSER | CLONE_NEWNET)");
        return false;
    }
    // The kernel refuses an unprivileged gid_map until setgroups is denied, so that write comes
    // first. Each map sends the one id to itself, e.g. "1000 1000 1" for uid 1000.
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
        *why = failed("mapping the user's ids");
        return false;
    }
    // The loopback is brought up before the capabilities go, since changing its flags needs the
    // namespace's network capability.
    return loopbackUp(why) && dropCapabilities(why);
}

}  // namespace testenv
