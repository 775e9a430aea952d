#pragma once

// Handing freed memory back to the system. The allocator keeps what a large piece of work freed for
// later use, per thread; after a log scan that would stay with the process while it sits idle.
namespace Platform {

// Returns the allocator's free memory, of every thread, to the system where it can.
void releaseFreeMemory();

// Calls releaseFreeMemory when the scope ends, however it ends (a killed task's scan throws).
struct ReleaseFreeMemoryOnExit {
    ReleaseFreeMemoryOnExit() = default;
    ReleaseFreeMemoryOnExit(const ReleaseFreeMemoryOnExit&) = delete;
    ReleaseFreeMemoryOnExit& operator=(const ReleaseFreeMemoryOnExit&) = delete;
    ~ReleaseFreeMemoryOnExit() { releaseFreeMemory(); }
};

}  // namespace Platform
