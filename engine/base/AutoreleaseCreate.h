#pragma once

namespace engine {

// The tail of a class's create(): the new object autoreleased when its init succeeded,
// otherwise deleted and null. Call as `autoreleaseIfInitialised(p, p && p->init(...))`.
template <typename T>
T* autoreleaseIfInitialised(T* object, bool initialised)
{
    if (object && initialised) {
        object->autorelease();
        return object;
    }
    delete object;
    return nullptr;
}

} // namespace engine
