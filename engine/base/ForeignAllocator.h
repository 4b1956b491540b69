#pragma once

// Sanitizer builds bring an allocator of their own: memory does not come from the C library's
// heap, so what tunes or prepares that heap has nothing to act on.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ENGINE_FOREIGN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ENGINE_FOREIGN_ALLOCATOR 1
#endif
#endif

namespace engine {

#if defined(ENGINE_FOREIGN_ALLOCATOR)
constexpr bool kForeignAllocator = true;
#else
constexpr bool kForeignAllocator = false;
#endif

} // namespace engine
