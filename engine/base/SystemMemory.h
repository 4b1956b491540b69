#pragma once

namespace engine {

// Hands the pages the allocator holds free back to the system. The C library keeps freed
// memory for reuse; after a burst of loading (a sheet decoded, a scene torn down) that is
// megabytes the process no longer needs and still counts as its own.
void returnFreeMemoryToSystem();

// How many times that was done in this process, for tests.
unsigned long freeMemoryReturns();

} // namespace engine
