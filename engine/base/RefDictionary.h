#pragma once

#include <cstdint>
#include <string>

#include <uthash.h>

#include "engine/base/Clonable.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"

namespace engine {

class __Dictionary;

// One entry of a __Dictionary: a string or an integer key and the retained object.
class DictElement
{
public:
    const char* getStrKey() const { return _strKey.c_str(); }
    std::intptr_t getIntKey() const { return _intKey; }
    Ref* getObject() const { return _object; }
    // The next element in insertion order, or null.
    DictElement* getNext() const { return static_cast<DictElement*>(hh.next); }

    UT_hash_handle hh;

private:
    friend class __Dictionary;

    DictElement(const std::string& key, Ref* object) : _strKey(key), _object(object) {}
    DictElement(std::intptr_t key, Ref* object) : _intKey(key), _object(object) {}

    std::string _strKey; // the whole key: a shortened key could never be found again
    std::intptr_t _intKey = 0;
    Ref* _object = nullptr;
};

// A reference-counted hash dictionary keyed by strings or by integers (one kind per
// dictionary, fixed by the first insertion); iteration follows insertion order.
class __Dictionary : public Ref, public Clonable
{
public:
    enum class DictType
    {
        UNDEFINED = 0,
        STRING,
        INT
    };

    __Dictionary() = default;
    ~__Dictionary() override;

    static __Dictionary* create();
    // Reads a property list; a file that cannot be read gives an empty dictionary.
    static __Dictionary* createWithContentsOfFile(const std::string& path);
    // The same, not autoreleased: the caller owns one reference (usable off the main thread).
    static __Dictionary* createWithContentsOfFileThreadSafe(const std::string& path);
    // A new dictionary (count 1, not autoreleased): arrays become __Array, maps nested
    // dictionaries, every other value the __String of its text.
    static __Dictionary* newWithValueMap(const ValueMap& map);

    unsigned int count() const;
    DictType getType() const { return _dictType; }

    // Null when absent; the object is not retained for the caller.
    Ref* objectForKey(const std::string& key) const;
    Ref* objectForKey(std::intptr_t key) const;

    void setObject(Ref* object, const std::string& key);
    void setObject(Ref* object, std::intptr_t key);

    void removeObjectForKey(const std::string& key);
    void removeObjectForKey(std::intptr_t key);
    void removeAllObjects();

    // The first element in insertion order (null when empty); walk on with getNext.
    DictElement* getFirstElement() const { return _elements; }

    // Clones every clonable object under the same key; other objects are skipped.
    __Dictionary* clone() const override;

private:
    DictElement* findElement(DictType type, const void* key, unsigned keyLength) const;
    template <class MakeElement>
    void replaceElement(DictElement* existing, Ref* object, MakeElement makeElement);
    void insertElement(DictElement* element);
    void removeElement(DictElement* element);

    DictElement* _elements = nullptr;
    DictType _dictType = DictType::UNDEFINED;
};

} // namespace engine
