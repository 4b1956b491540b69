/*
 * Wraps a cArray in a Ref so an array of engine objects can be reference counted and autoreleased.
 * The create functions allocate without throwing, initialise the storage and autorelease the
 * result. Every accessor then reads or edits the cArray held in data, and the read-only ones treat
 * a null data as an empty array.
 */
#include "engine/base/RefArray.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace engine {

__Array::~__Array()
{
    cArrayFree(data);
}

__Array* __Array::create()
{
    auto* array = new (std::nothrow) __Array();
    if (array && array->init())
    {
        array->autorelease();
        return array;
    }
    // Reached on allocation or init failure; deleting a null pointer does nothing.
    delete array;
    return nullptr;
}

__Array* __Array::createWithCapacity(int capacity)
{
    auto* array = new (std::nothrow) __Array();
    if (array && array->initWithCapacity(capacity))
    {
        array->autorelease();
        return array;
    }
    delete array;
    return nullptr;
}

bool __Array::init()
{
    return initWithCapacity(7);
}

bool __Array::initWithCapacity(int capacity)
{
    // Any storage from an earlier init is freed first, so calling init twice does not keep the old
    // block.
    cArrayFree(data);
    data = cArrayNew(capacity);
    return data != nullptr;
}

Ref* __Array::getObjectAtIndex(int index) const
{
    assert(data && index >= 0 && index < data->num && "index out of range");
    return data->arr[index];
}

Ref* __Array::getLastObject() const
{
    return count() > 0 ? data->arr[data->num - 1] : nullptr;
}

std::uint32_t __Array::getIndexOfObject(const Ref* object) const
{
    return data ? cArrayGetIndexOfObject(data, object) : kCArrayInvalidIndex;
}

bool __Array::containsObject(const Ref* object) const
{
    return data && cArrayContainsObject(data, object);
}

void __Array::addObject(Ref* object)
{
    assert(data && "the array is not initialised");
    cArrayAppendObjectWithResize(data, object);
}

void __Array::addObjectsFromArray(const __Array* other)
{
    assert(data && other && other->data && "the arrays are not initialised");
    cArrayAppendArrayWithResize(data, other->data);
}

void __Array::removeObject(Ref* object, bool releaseObject)
{
    if (data)
        cArrayRemoveObject(data, object, releaseObject);
}

void __Array::removeObjectAtIndex(int index, bool releaseObject)
{
    assert(data && "the array is not initialised");
    cArrayRemoveObjectAtIndex(data, index, releaseObject);
}

void __Array::removeAllObjects()
{
    if (data)
        cArrayRemoveAllObjects(data);
}

__Array* __Array::clone() const
{
    // An empty array asks for one slot rather than zero, which would give the default seven.
    __Array* result = createWithCapacity(std::max(count(), 1));
    // Copying stops at the first null slot. Clones come back through Clonable and are added only
    // if they are Refs.
    for (int i = 0; i < count() && data->arr[i] != nullptr; ++i)
    {
        auto* clonable = dynamic_cast<Clonable*>(data->arr[i]);
        if (clonable == nullptr)
            continue;
        if (auto* copy = dynamic_cast<Ref*>(clonable->clone()))
            result->addObject(copy);
    }
    return result;
}

} // namespace engine
