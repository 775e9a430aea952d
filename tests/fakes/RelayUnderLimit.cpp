// The relay of a console whose user has no thread left to give: it runs as the user its first argument
// names, that user's tasks limited to those it has, either before the relay starts ("before") or once it
// has ("after"). It says what became of the start on its standard output ("started PORT", or "no relay:
// WHY"), then answers each line of its standard input with the same line, until its input ends. A test
// connects to the relay meanwhile, and sees whether it still answers.
#include "platform/CheckedRelay.h"

#include <QByteArray>
#include <QDir>

#include <cstdio>
#include <cstring>
#include <grp.h>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The tasks (threads) of this process, which are all of the user's: the user is this program's own.
rlim_t tasks() { return rlim_t(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// The soft limit alone, so that the end can lift it again (a sanitizer's leak check at exit needs a task).
bool limitTasks(bool lifted = false) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NPROC, &limit) != 0) return false;
    limit.rlim_cur = lifted ? limit.rlim_max : tasks();
    return ::setrlimit(RLIMIT_NPROC, &limit) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const uid_t uid = uid_t(std::stoul(argv[1]));
    const bool before = std::strcmp(argv[2], "before") == 0;
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(uid)) != 0 || ::setuid(uid) != 0) {
        std::printf("cannot become %u: %s\n", unsigned(uid), std::strerror(errno));
        return 3;
    }
    if (before && !limitTasks()) return 4;
    Platform::CheckedRelay relay;
    QString why;
    if (!relay.start(&why)) {
        std::printf("no relay: %s\n", why.toLocal8Bit().constData());
        std::fflush(stdout);
    } else {
        if (!before && !limitTasks()) return 4;
        std::printf("started %u\n", unsigned(relay.port()));
        std::fflush(stdout);
    }
    for (std::string line; std::getline(std::cin, line);) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    return limitTasks(true) ? 0 : 4;
}
