#pragma once
#include "platform/PrivateFolder.h"

#include <QByteArray>

#include <grp.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace testenv {

// This user's primary group when it is the user's own by its name and members (named after the user,
// no other member), as on most systems; nothing elsewhere.
inline std::optional<gid_t> ownNamedGroup() {
    const struct passwd* user = ::getpwuid(::geteuid());
    if (!user) return std::nullopt;
    const QByteArray name(user->pw_name);
    const gid_t gid = user->pw_gid;
    const struct group* found = ::getgrgid(gid);
    if (!found || name != found->gr_name) return std::nullopt;
    for (char** member = found->gr_mem; member && *member; ++member)
        if (name != *member) return std::nullopt;
    return gid;
}

// While it lives, the accounts the private folders' rule on groups reads are this user and another
// account whose primary group is `gid`.
class AnotherAccountInGroup {
public:
    explicit AnotherAccountInGroup(gid_t gid) {
        const struct passwd* user = ::getpwuid(::geteuid());
        Platform::PrivateFolder::setAccountsForTests(QList<Platform::PrivateFolder::Account>{
            {uint(::geteuid()), user ? uint(user->pw_gid) : uint(gid)}, {kOther, uint(gid)}});
    }
    ~AnotherAccountInGroup() { Platform::PrivateFolder::setAccountsForTests(std::nullopt); }
    AnotherAccountInGroup(const AnotherAccountInGroup&) = delete;
    AnotherAccountInGroup& operator=(const AnotherAccountInGroup&) = delete;

    static constexpr uint kOther = 4243;
};

}  // namespace testenv
