#include "platform/MemoryRelease.h"

#include "platform/Sanitizers.h"

#ifdef QC_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace Platform {

void releaseFreeMemory() {
#ifdef QC_ADDRESS_SANITIZER
    // The sanitizer's allocator holds the memory; glibc's arenas were never set up, and trimming them
    // reads their empty bins as chunks.
    __sanitizer_purge_allocator();
#else
    // glibc trims the free pages of all its arenas, not only the main one.
    malloc_trim(0);
#endif
}

}  // namespace Platform
