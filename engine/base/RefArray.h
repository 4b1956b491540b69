#pragma once

#include <cstdint>

#include "engine/base/CArray.h"
#include "engine/base/Clonable.h"
#include "engine/base/Ref.h"

namespace engine {

// A reference-counted array of engine objects over a cArray; it retains its elements.
class __Array : public Ref, public Clonable
{
public:
    __Array() = default;
    ~__Array() override;

    static __Array* create();
    // A capacity of 0 gives 7 slots.
    static __Array* createWithCapacity(int capacity);

    bool init();
    bool initWithCapacity(int capacity);

    int count() const { return data ? data->num : 0; }
    int capacity() const { return data ? data->max : 0; }
    Ref* getObjectAtIndex(int index) const;
    Ref* getLastObject() const;
    std::uint32_t getIndexOfObject(const Ref* object) const;
    bool containsObject(const Ref* object) const;

    void addObject(Ref* object);
    void addObjectsFromArray(const __Array* other);
    // Removes the first occurrence; absent objects are ignored.
    void removeObject(Ref* object, bool releaseObject = true);
    void removeObjectAtIndex(int index, bool releaseObject = true);
    void removeAllObjects();

    // Clones every clonable element in order; other elements are skipped.
    __Array* clone() const override;

    cArray* data = nullptr;
};

} // namespace engine
