#include "platform/MemoryRelease.h"

#include <malloc/malloc.h>

namespace Platform {

void releaseFreeMemory() {
    // Every zone gives back as much as it can.
    malloc_zone_pressure_relief(nullptr, 0);
}

}  // namespace Platform
