#include "engine/base/SystemMemory.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace engine {

namespace {
std::atomic<unsigned long> s_returns{0};
} // namespace

void returnFreeMemoryToSystem()
{
    ++s_returns;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

unsigned long freeMemoryReturns()
{
    return s_returns;
}

} // namespace engine
