#include "engine/base/SystemMemory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/ForeignAllocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__GLIBC__) && !defined(ENGINE_FOREIGN_ALLOCATOR)
#define ENGINE_HEAP_PREFAULT 1
#endif

namespace engine {

namespace {

std::atomic<unsigned long> s_returns{0};

#if defined(ENGINE_HEAP_PREFAULT)
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// The C library's default size from which a block is mapped on its own; put back fixed, as a
// moving threshold carves ever larger blocks from the heap, whose holes then stay resident.
constexpr int kMapThreshold = 128 * 1024;
// The largest threshold the C library accepts on 64-bit systems.
constexpr size_t kLargest = size_t{32} << 20;
// Large enough to come from the heap's top rather than from a free block below the stretch.
constexpr size_t kPlugBytes = 256 * 1024;

struct StartUpHeap
{
    std::mutex lock;
    bool largeFromHeap = false;
    std::vector<std::thread> threads;
    std::vector<void*> plugs;

    void end()
    {
        for (std::thread& t : threads)
            if (t.joinable())
                t.join();
        threads.clear();
        for (void* plug : plugs)
            std::free(plug);
        plugs.clear();
        if (largeFromHeap) {
            mallopt(M_MMAP_THRESHOLD, kMapThreshold);
            largeFromHeap = false;
        }
    }
};

// Never destroyed: a trim may come late in the program's exit, and a prefault still running
// then simply ends with the process.
StartUpHeap& startUpHeap()
{
    static auto* heap = new StartUpHeap();
    return *heap;
}

void bringIn(uintptr_t start, uintptr_t end)
{
    // In whole huge pages where the system gives them when asked: one fault a 2 MB page instead
    // of one a 4 kB page (each a costly one on a virtual machine).
    constexpr uintptr_t kHugePage = 2 * 1024 * 1024;
    const uintptr_t hugeStart = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t hugeEnd = end & ~(kHugePage - 1);
    if (hugeEnd > hugeStart)
        madvise(reinterpret_cast<void*>(hugeStart), hugeEnd - hugeStart, MADV_HUGEPAGE);
    // A slice at a time, so that the address space is never held long by this thread.
    constexpr uintptr_t kSlice = 256 * 1024;
    for (uintptr_t at = start; at < end; at += kSlice) {
        const uintptr_t length = end - at < kSlice ? end - at : kSlice;
        if (madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) != 0)
            return; // an older kernel: the pages come in as they are first written
    }
}
#endif

} // namespace

void returnFreeMemoryToSystem()
{
    ++s_returns;
#if defined(ENGINE_HEAP_PREFAULT)
    {
        StartUpHeap& heap = startUpHeap();
        std::lock_guard<std::mutex> hold(heap.lock);
        heap.end();
    }
#endif
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

unsigned long freeMemoryReturns()
{
    return s_returns;
}

bool takeLargeBlocksFromHeap()
{
#if defined(ENGINE_HEAP_PREFAULT)
    StartUpHeap& heap = startUpHeap();
    std::lock_guard<std::mutex> hold(heap.lock);
    if (!heap.largeFromHeap)
        heap.largeFromHeap = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargest)) == 1;
    return heap.largeFromHeap;
#else
    return false;
#endif
}

bool prefaultHeap(size_t bytes, bool inBackground)
{
#if defined(ENGINE_HEAP_PREFAULT)
    const long page = sysconf(_SC_PAGESIZE);
    if (bytes == 0 || bytes >= kLargest || page <= 0)
        return false;
    StartUpHeap& heap = startUpHeap();
    std::lock_guard<std::mutex> hold(heap.lock);
    if (!heap.largeFromHeap)
        return false;

    // The stretch, then a block above it; the stretch freed stays a free block of this heap,
    // which later allocations are carved from. Without the block above it would join the
    // heap's free top, which the allocator gives back to the system at once.
    void* stretch = std::malloc(bytes);
    void* plug = stretch ? std::malloc(kPlugBytes) : nullptr;
    const auto from = reinterpret_cast<uintptr_t>(stretch);
    const auto above = reinterpret_cast<uintptr_t>(plug);
    if (!plug || above <= from || above - from > bytes + static_cast<uintptr_t>(page)) {
        std::free(plug);
        std::free(stretch);
        return false;
    }
    std::free(stretch);
    heap.plugs.push_back(plug);

    // Bringing a page in writes nothing: blocks carved from the stretch meanwhile keep what
    // they are given.
    const uintptr_t size = static_cast<uintptr_t>(page);
    const uintptr_t start = (from + size - 1) & ~(size - 1);
    const uintptr_t end = (from + bytes) & ~(size - 1);
    if (inBackground)
        heap.threads.emplace_back(bringIn, start, end);
    else
        bringIn(start, end);
    return true;
#else
    (void)bytes;
    (void)inBackground;
    return false;
#endif
}

} // namespace engine
