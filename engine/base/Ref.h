#pragma once

#include <cstdint>

namespace engine {

// Intrusive reference count shared by every engine object. Counts are plain
// integers: engine objects are touched on the main thread only.
class Ref
{
public:
    virtual ~Ref();

    void retain();
    void release();
    Ref* autorelease();

    unsigned int getReferenceCount() const { return _referenceCount; }
    unsigned int getObjectId() const { return _id; }

protected:
    Ref();

    unsigned int _referenceCount;
    unsigned int _id;
    int _scriptObjectId;
};

} // namespace engine
