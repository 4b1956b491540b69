/*
 * Wraps a std::vector of pointers to Ref-derived objects and pairs each change to it with retain
 * or release calls on the elements. A copy retains every element again, a move hands the
 * references over without touching counts, and the destructor releases them all through clear.
 * Removals take elements out of _data first and release afterwards, so a release that destroys an
 * object never runs while the vector is half changed. find, getIndex, contains and equals compare
 * pointers, not object contents.
 */
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

// An ordered sequence of engine objects that owns one reference to each element:
// every insertion retains, every removal releases.
template <class T>
class Vector
{
    // Vector<Ref*> compiles; a non-pointer type or a pointer to an unrelated class stops the build
    // here.
    static_assert(std::is_pointer<T>::value
                      && std::is_convertible<T, Ref*>::value,
                  "engine::Vector holds pointers to engine::Ref objects only");

public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    using reverse_iterator = typename std::vector<T>::reverse_iterator;
    using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;

    Vector() = default;
    // Reserves storage only; the size stays zero.
    explicit Vector(std::size_t capacity) { _data.reserve(capacity); }

    // The copy holds the same pointers, each retained once more.
    Vector(const Vector& other) : _data(other._data) { addRefForAllObjects(); }
    // The moved-from vector is left empty, so its destructor releases nothing.
    Vector(Vector&& other) noexcept : _data(std::move(other._data)) { other._data.clear(); }

    Vector& operator=(const Vector& other)
    {
        if (this != &other)
        {
            // Retain the incoming elements before dropping ours: they may overlap.
            for (T obj : other._data)
                obj->retain();
            // By this point the incoming elements hold an extra count, so releasing ours cannot
            // free any of them.
            clear();
            _data = other._data;
        }
        return *this;
    }

    // Ours are released, then other's references are taken over without a retain, since other
    // drops them.
    Vector& operator=(Vector&& other) noexcept
    {
        if (this != &other)
        {
            clear();
            _data = std::move(other._data);
            other._data.clear();
        }
        return *this;
    }

    ~Vector() { clear(); }

    void reserve(std::size_t n) { _data.reserve(n); }
    std::size_t capacity() const { return _data.capacity(); }
    std::size_t size() const { return _data.size(); }
    bool empty() const { return _data.empty(); }
    void shrinkToFit() { _data.shrink_to_fit(); }

    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }
    reverse_iterator rbegin() { return _data.rbegin(); }
    const_reverse_iterator rbegin() const { return _data.rbegin(); }
    reverse_iterator rend() { return _data.rend(); }
    const_reverse_iterator rend() const { return _data.rend(); }

    T at(std::size_t index) const
    {
        // The bound is checked only by the assert, so builds without asserts do not check it.
        assert(index < size() && "index out of range");
        return _data[index];
    }
    T front() const { return _data.front(); }
    T back() const { return _data.back(); }

    // Index of the first occurrence, or -1.
    std::ptrdiff_t getIndex(T object) const
    {
        auto it = std::find(_data.begin(), _data.end(), object);
        return it == _data.end() ? -1 : it - _data.begin();
    }
    const_iterator find(T object) const { return std::find(_data.begin(), _data.end(), object); }
    iterator find(T object) { return std::find(_data.begin(), _data.end(), object); }
    bool contains(T object) const { return find(object) != _data.end(); }

    bool equals(const Vector& other) const { return _data == other._data; }

    // Each push adds exactly one retain; a null object is caught only by the assert.
    void pushBack(T object)
    {
        assert(object != nullptr && "the object should not be null");
        _data.push_back(object);
        object->retain();
    }

    void pushBack(const Vector& other)
    {
        // Copy first: other may be this vector.
        std::vector<T> items(other._data);
        // Appending a vector to itself doubles it, and each element is retained once per added
        // copy.
        for (T obj : items)
        {
            _data.push_back(obj);
            obj->retain();
        }
    }

    void insert(std::size_t index, T object)
    {
        // An index equal to size appends.
        assert(index <= size() && "index out of range");
        assert(object != nullptr && "the object should not be null");
        _data.insert(_data.begin() + static_cast<std::ptrdiff_t>(index), object);
        object->retain();
    }

    void popBack()
    {
        assert(!_data.empty() && "no objects added");
        // The pointer is read before the pop and released only after removal.
        T last = _data.back();
        _data.pop_back();
        last->release();
    }

    // Removes the first occurrence (or every one); absent objects are ignored.
    void eraseObject(T object, bool removeAll = false)
    {
        assert(object != nullptr && "the object should not be null");
        if (removeAll)
        {
            std::size_t removed = 0;
            for (auto it = _data.begin(); it != _data.end();)
            {
                if (*it == object)
                {
                    // For [a, b, a] with removeAll, both a entries are erased here and a is then
                    // released twice below.
                    it = _data.erase(it);
                    ++removed;
                }
                else
                {
                    ++it;
                }
            }
            // Release after the vector is consistent: a destructor may look at us.
            for (std::size_t i = 0; i < removed; ++i)
                object->release();
        }
        else
        {
            auto it = std::find(_data.begin(), _data.end(), object);
            if (it != _data.end())
            {
                _data.erase(it);
                object->release();
            }
        }
    }

    iterator erase(iterator position)
    {
        assert(position >= _data.begin() && position < _data.end() && "invalid position");
        T obj = *position;
        // The offset rebuilds the returned iterator, since erase invalidates position; the release
        // may destroy the object only after the vector is consistent.
        std::ptrdiff_t offset = position - _data.begin();
        _data.erase(position);
        obj->release();
        return _data.begin() + offset;
    }

    iterator erase(iterator first, iterator last)
    {
        // The range is copied out before erasing, because erase invalidates it.
        std::vector<T> removed(first, last);
        std::ptrdiff_t offset = first - _data.begin();
        _data.erase(first, last);
        for (T obj : removed)
            obj->release();
        return _data.begin() + offset;
    }

    iterator erase(std::size_t index)
    {
        assert(index < size() && "index out of range");
        return erase(_data.begin() + static_cast<std::ptrdiff_t>(index));
    }

    // Releases the elements in order, then empties the vector.
    void clear()
    {
        // Swapping out first leaves this vector already empty while the releases run.
        std::vector<T> old;
        old.swap(_data);
        for (T obj : old)
            obj->release();
    }

    // Uses the first occurrence of each object; reference counts do not change.
    void swap(T object1, T object2)
    {
        std::ptrdiff_t i1 = getIndex(object1);
        std::ptrdiff_t i2 = getIndex(object2);
        assert(i1 >= 0 && i2 >= 0 && "invalid object");
        std::swap(_data[static_cast<std::size_t>(i1)], _data[static_cast<std::size_t>(i2)]);
    }

    void swap(std::size_t index1, std::size_t index2)
    {
        assert(index1 < size() && index2 < size() && "invalid index");
        std::swap(_data[index1], _data[index2]);
    }

    // The new element is retained before the old one is released, so replacing an element
    // with itself never frees it even when this vector is its only owner.
    void replace(std::size_t index, T object)
    {
        assert(index < size() && "index out of range");
        assert(object != nullptr && "the object should not be null");
        T old = _data[index];
        // The same pointer at that index leaves everything as it is.
        if (old == object)
            return;
        object->retain();
        _data[index] = object;
        old->release();
    }

    // Reorders in place; reference counts do not change.
    void reverse() { std::reverse(_data.begin(), _data.end()); }

private:
    void addRefForAllObjects()
    {
        // Used by the copy constructor to add one count per copied pointer.
        for (T obj : _data)
            obj->retain();
    }

    std::vector<T> _data;
};

} // namespace engine
