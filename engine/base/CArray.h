#pragma once

#include <cstdint>

namespace engine {

class Ref;

// A growable C array of engine objects; it holds one reference to each element.
struct cArray
{
    int num;   // elements in use
    int max;   // slots allocated
    Ref** arr; // calloc'ed, grown with realloc
};

// Returned by cArrayGetIndexOfObject when the object is absent.
constexpr std::uint32_t kCArrayInvalidIndex = 0xFFFFFFFFu;

// A capacity of 0 gives 7 slots.
cArray* cArrayNew(int capacity);
// Releases every element, frees the array and nulls the caller's pointer; null does nothing.
void cArrayFree(cArray*& array);
// Releases from the last element to the first; the capacity stays.
void cArrayRemoveAllObjects(cArray* array);
void cArrayDoubleCapacity(cArray* array);
// Doubles the capacity until count + extra elements fit.
void cArrayEnsureExtraCapacity(cArray* array, int extra);

std::uint32_t cArrayGetIndexOfObject(const cArray* array, const Ref* object);
bool cArrayContainsObject(const cArray* array, const Ref* object);

// Retains and appends; the caller has made room.
void cArrayAppendObject(cArray* array, Ref* object);
void cArrayAppendObjectWithResize(cArray* array, Ref* object);
void cArrayAppendArray(cArray* array, const cArray* plusArray);
void cArrayAppendArrayWithResize(cArray* array, const cArray* plusArray);

void cArrayRemoveObjectAtIndex(cArray* array, int index, bool releaseObject = true);
// Removes the first occurrence; absent objects are ignored.
void cArrayRemoveObject(cArray* array, const Ref* object, bool releaseObject = true);

} // namespace engine
