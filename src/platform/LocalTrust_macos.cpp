#include "platform/LocalTrust.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

// macOS, a stand-in: regular users start at 501, and no system lookup of a socket's owner is used here,
// so a port is taken as trusted, as it always was here.
namespace Platform::LocalTrust {

Accounts accounts() {
    Accounts a;
    a.self = uint(::geteuid());
    if (const passwd* server = ::getpwnam("fmserver")) a.server = uint(server->pw_uid);
    if (const group* admins = ::getgrnam("fmsadmin")) a.serverGroup = uint(admins->gr_gid);
    a.firstRegular = 501;
    return a;
}

PortCheck checkConnection(const Endpoint&, const Endpoint&) {
    PortCheck check;
    check.trusted = true;
    return check;
}

PortCheck checkPort(const QHostAddress&, quint16, int) {
    PortCheck check;
    check.trusted = true;
    return check;
}

}  // namespace Platform::LocalTrust
