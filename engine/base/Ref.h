#pragma once

#include <cstdint>
#include <memory>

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

    // A flag that reads true while this object lives and false once it is destroyed, for
    // holders of a plain pointer that must not keep the object alive. Main thread only.
    std::shared_ptr<const bool> getAliveFlag();

protected:
    Ref();

    unsigned int _referenceCount;
    unsigned int _id;
    int _scriptObjectId;

private:
    bool _aliveFlagIssued = false;
};

} // namespace engine
