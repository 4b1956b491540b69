#pragma once

#include "engine/base/Ref.h"

namespace engine {

// Holds one reference to an object for a scope: a callback run inside may drop every other
// reference (a delegate that removes its own view) without freeing the object under its caller.
class ScopedRetain
{
public:
    explicit ScopedRetain(Ref* object) : _object(object)
    {
        if (_object)
            _object->retain();
    }
    ~ScopedRetain()
    {
        if (_object)
            _object->release();
    }

    ScopedRetain(const ScopedRetain&) = delete;
    ScopedRetain& operator=(const ScopedRetain&) = delete;

private:
    Ref* _object;
};

} // namespace engine
