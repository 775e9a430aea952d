/*
 * Mode bits alone give the writers: others' write bit means everyone, and the group write bit
 * names the file's group.
 */
#include "platform/FileWriters.h"

#include <sys/stat.h>

namespace Platform::FileWriters {

Writers fromMode(uint mode, uint gid) {
    Writers w;
    w.everyone = (mode & S_IWOTH) != 0;
    if (mode & S_IWGRP) w.groups << gid;
    return w;
}

}  // namespace Platform::FileWriters
