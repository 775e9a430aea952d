#include "platform/MemoryRelease.h"

#include <malloc.h>

namespace Platform {

void releaseFreeMemory() {
    // glibc trims the free pages of all its arenas, not only the main one.
    malloc_trim(0);
}

}  // namespace Platform
