/*
 * Holds the one shared animation cache, made and initialised on the first getInstance call.
 */
#include "engine/2d/AnimationCache.h"

namespace engine {

namespace {
AnimationCache* s_sharedAnimationCache = nullptr;
}

AnimationCache* AnimationCache::getInstance()
{
    if (!s_sharedAnimationCache) {
        s_sharedAnimationCache = new AnimationCache();
        s_sharedAnimationCache->init();
    }
    return s_sharedAnimationCache;
}

void AnimationCache::destroyInstance()
{
    if (s_sharedAnimationCache)
        s_sharedAnimationCache->release();
    // Cleared even when no cache exists, so the next getInstance builds a fresh cache.
    s_sharedAnimationCache = nullptr;
}

} // namespace engine
