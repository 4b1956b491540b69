#pragma once

#include <cstddef>

namespace engine {

// Hands the pages the allocator holds free back to the system. The C library keeps freed
// memory for reuse; after a burst of loading (a sheet decoded, a scene torn down) that is
// megabytes the process no longer needs and still counts as its own. It also ends the start-up
// heap below: large blocks are mapped on their own again and what prefaults left over goes back.
void returnFreeMemoryToSystem();

// How many times that was done in this process, for tests.
unsigned long freeMemoryReturns();

// Start-up of a program that is about to start a software GL driver. The driver allocates its
// compiler's state and its textures' storage, in small blocks and large, and each new page of
// them is a fault taken by the thread that first writes it (a costly one on a virtual machine).
//
// From this call until the next returnFreeMemoryToSystem(), blocks of up to 32 MB come from the
// heap of the thread that asks rather than from mappings of their own, so that they can land on
// memory a prefault made ready. False where the allocator is not the C library's.
bool takeLargeBlocksFromHeap();

// Makes `bytes` (up to 32 MB) of free memory in the calling thread's heap and brings its pages
// in at once, without a fault each (in huge pages where the system gives them when asked): on a
// thread of its own (`inBackground`) or before returning.
// Allocations that follow on this thread are carved from it; the next returnFreeMemoryToSystem()
// gives back what they left. Only while takeLargeBlocksFromHeap() holds; false, having changed
// nothing, otherwise or where the memory could not be set aside.
bool prefaultHeap(size_t bytes, bool inBackground);

} // namespace engine
