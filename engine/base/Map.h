#pragma once

#include <cassert>
#include <cstddef>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

// An unordered map from keys to engine objects that owns one reference to each value.
template <class K, class V>
class Map
{
    static_assert(std::is_pointer<V>::value
                      && std::is_convertible<V, Ref*>::value,
                  "engine::Map holds pointers to engine::Ref objects only");

    using Storage = std::unordered_map<K, V>;

public:
    using iterator = typename Storage::iterator;
    using const_iterator = typename Storage::const_iterator;

    Map() = default;
    explicit Map(std::size_t capacity) { _data.reserve(capacity); }

    Map(const Map& other) : _data(other._data) { addRefForAllObjects(); }
    Map(Map&& other) noexcept : _data(std::move(other._data)) { other._data.clear(); }

    Map& operator=(const Map& other)
    {
        if (this != &other)
        {
            // Retain the incoming values before dropping ours: they may overlap.
            for (const auto& entry : other._data)
                entry.second->retain();
            clear();
            _data = other._data;
        }
        return *this;
    }

    Map& operator=(Map&& other) noexcept
    {
        if (this != &other)
        {
            clear();
            _data = std::move(other._data);
            other._data.clear();
        }
        return *this;
    }

    ~Map() { clear(); }

    void reserve(std::size_t capacity) { _data.reserve(capacity); }
    std::size_t bucketCount() const { return _data.bucket_count(); }
    std::size_t bucketSize(std::size_t n) const { return _data.bucket_size(n); }
    std::size_t bucket(const K& key) const { return _data.bucket(key); }
    float maxLoadFactor() const { return _data.max_load_factor(); }
    void setMaxLoadFactor(float factor) { _data.max_load_factor(factor); }

    std::size_t size() const { return _data.size(); }
    bool empty() const { return _data.empty(); }

    std::vector<K> keys() const
    {
        std::vector<K> result;
        result.reserve(_data.size());
        for (const auto& entry : _data)
            result.push_back(entry.first);
        return result;
    }

    std::vector<K> keys(V object) const
    {
        std::vector<K> result;
        for (const auto& entry : _data)
            if (entry.second == object)
                result.push_back(entry.first);
        return result;
    }

    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }

    // The value under key, or null; not retained for the caller.
    V at(const K& key) const
    {
        auto it = _data.find(key);
        return it == _data.end() ? nullptr : it->second;
    }

    iterator find(const K& key) { return _data.find(key); }
    const_iterator find(const K& key) const { return _data.find(key); }

    // Replaces any value under key. The new value is retained before the old one is
    // released, so inserting the value already stored never frees it.
    void insert(const K& key, V object)
    {
        assert(object != nullptr && "the object should not be null");
        auto it = _data.find(key);
        if (it == _data.end())
        {
            _data.emplace(key, object);
            object->retain();
            return;
        }
        V old = it->second;
        if (old == object)
            return;
        object->retain();
        it->second = object;
        old->release();
    }

    iterator erase(const_iterator position)
    {
        assert(position != _data.cend() && "invalid position");
        V obj = position->second;
        iterator next = _data.erase(position);
        obj->release();
        return next;
    }

    // Removes the entry and releases its value; returns the number of entries removed.
    std::size_t erase(const K& key)
    {
        auto it = _data.find(key);
        if (it == _data.end())
            return 0;
        V obj = it->second;
        _data.erase(it);
        obj->release();
        return 1;
    }

    void erase(const std::vector<K>& keys)
    {
        for (const K& key : keys)
            erase(key);
    }

    void clear()
    {
        // Empty the map before releasing, so a destructor never sees a dangling value.
        std::vector<V> values;
        values.reserve(_data.size());
        for (const auto& entry : _data)
            values.push_back(entry.second);
        _data.clear();
        for (V obj : values)
            obj->release();
    }

private:
    void addRefForAllObjects()
    {
        for (const auto& entry : _data)
            entry.second->retain();
    }

    Storage _data;
};

} // namespace engine
