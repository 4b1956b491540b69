/*
 * Manages cArray, a malloc'ed, growable array of Ref pointers whose count and capacity are kept in
 * num and max. Appending retains each object, and removal optionally releases it, with the array
 * made consistent before any release runs. Capacity only grows, by doubling, and slots beyond num
 * are kept null.
 */
#include "engine/base/CArray.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/base/Ref.h"

namespace engine {

namespace {

void resizeSlots(cArray* array, int capacity)
{
    // Running out of memory aborts, so callers never see a failed growth.
    void* slots = std::realloc(array->arr, sizeof(Ref*) * static_cast<size_t>(capacity));
    if (slots == nullptr)
    {
        log("cArray: out of memory growing to %d slots", capacity);
        std::abort();
    }
    array->arr = static_cast<Ref**>(slots);
    // Keep unused slots null like the calloc'ed ones: walks stop at the first null slot.
    if (capacity > array->max)
        std::memset(&array->arr[array->max], 0, sizeof(Ref*) * static_cast<size_t>(capacity - array->max));
    array->max = capacity;
}

} // namespace

cArray* cArrayNew(int capacity)
{
    // A non-positive request gets a capacity of 7.
    if (capacity <= 0)
        capacity = 7;
    auto* array = static_cast<cArray*>(std::malloc(sizeof(cArray)));
    if (array == nullptr)
        return nullptr;
    array->num = 0;
    array->max = capacity;
    array->arr = static_cast<Ref**>(std::calloc(static_cast<size_t>(capacity), sizeof(Ref*)));
    if (array->arr == nullptr)
    {
        std::free(array);
        return nullptr;
    }
    return array;
}

void cArrayFree(cArray*& array)
{
    // Takes the pointer by reference so the caller's variable is nulled; a null array is ignored.
    if (array == nullptr)
        return;
    cArrayRemoveAllObjects(array);
    std::free(array->arr);
    std::free(array);
    array = nullptr;
}

void cArrayRemoveAllObjects(cArray* array)
{
    // From the end, with the count lowered first, so a destructor run by a release sees
    // the array still holding exactly the earlier elements.
    while (array->num > 0)
        array->arr[--array->num]->release();
}

void cArrayDoubleCapacity(cArray* array)
{
    // A capacity of 0 becomes 1, since doubling 0 would never grow.
    resizeSlots(array, array->max > 0 ? array->max * 2 : 1);
}

void cArrayEnsureExtraCapacity(cArray* array, int extra)
{
    // e.g. num 7, max 7, extra 3: one doubling to 14 suffices.
    while (array->max < array->num + extra)
        cArrayDoubleCapacity(array);
}

std::uint32_t cArrayGetIndexOfObject(const cArray* array, const Ref* object)
{
    // Linear scan by pointer identity; the first match wins.
    for (int i = 0; i < array->num; ++i)
        if (array->arr[i] == object)
            return static_cast<std::uint32_t>(i);
    return kCArrayInvalidIndex;
}

bool cArrayContainsObject(const cArray* array, const Ref* object)
{
    return cArrayGetIndexOfObject(array, object) != kCArrayInvalidIndex;
}

void cArrayAppendObject(cArray* array, Ref* object)
{
    assert(object != nullptr && "the object should not be null");
    assert(array->num < array->max && "no room left: use cArrayAppendObjectWithResize");
    // The array owns one reference per slot, and the removal functions can give it up again.
    object->retain();
    array->arr[array->num++] = object;
}

void cArrayAppendObjectWithResize(cArray* array, Ref* object)
{
    cArrayEnsureExtraCapacity(array, 1);
    cArrayAppendObject(array, object);
}

void cArrayAppendArray(cArray* array, const cArray* plusArray)
{
    // Read the count once: plusArray may be array itself.
    const int count = plusArray->num;
    // When plusArray is the same array, n elements become 2n, and each appended copy is retained
    // again.
    for (int i = 0; i < count; ++i)
        cArrayAppendObject(array, plusArray->arr[i]);
}

void cArrayAppendArrayWithResize(cArray* array, const cArray* plusArray)
{
    // Room is made first because cArrayAppendObject does not grow the array.
    cArrayEnsureExtraCapacity(array, plusArray->num);
    cArrayAppendArray(array, plusArray);
}

void cArrayRemoveObjectAtIndex(cArray* array, int index, bool releaseObject)
{
    assert(index >= 0 && index < array->num && "index out of range");
    Ref* object = array->arr[index];
    const int tail = array->num - index - 1;
    --array->num;
    // e.g. with num 5, removing index 1 moves the 3 elements at indices 2 to 4 down by one.
    if (tail > 0)
        std::memmove(&array->arr[index], &array->arr[index + 1], sizeof(Ref*) * static_cast<size_t>(tail));
    // Clears the vacated last slot so it stays null like the other unused ones.
    array->arr[array->num] = nullptr;
    // Released after the array is consistent again: the destructor may look at it.
    if (releaseObject)
        object->release();
}

void cArrayRemoveObject(cArray* array, const Ref* object, bool releaseObject)
{
    // Only the first occurrence is removed.
    std::uint32_t index = cArrayGetIndexOfObject(array, object);
    if (index != kCArrayInvalidIndex)
        cArrayRemoveObjectAtIndex(array, static_cast<int>(index), releaseObject);
}

} // namespace engine
