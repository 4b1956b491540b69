/*
 * Holds Ref objects in a uthash table threaded through DictElement, each element owning its key
 * bytes and one retained reference to its object. Every insertion goes through insertElement,
 * which retains. Every removal goes through removeElement, which unlinks, frees the element and
 * then releases. The key kind is fixed by the first setObject and checked on each lookup by
 * findElement. Conversion from Value maps and vectors builds nested dictionaries, arrays and
 * strings with a single owned reference each.
 */
#include "engine/base/RefDictionary.h"

#include <cassert>
#include <new>

#include "engine/base/FileUtils.h"
#include "engine/base/RefArray.h"
#include "engine/base/RefString.h"

namespace engine {

__Dictionary::~__Dictionary()
{
    removeAllObjects();
}

__Dictionary* __Dictionary::create()
{
    auto* dictionary = new (std::nothrow) __Dictionary();
    if (dictionary)
        dictionary->autorelease();
    return dictionary;
}

namespace {

Ref* newRefFromValue(const Value& value);

__Array* newArrayWithValueVector(const ValueVector& vector)
{
    auto* array = new __Array();
    array->init();
    for (const Value& element : vector)
    {
        Ref* object = newRefFromValue(element);
        array->addObject(object);
        // The array's retain is now the only hold on the object: 1 after new, 2 after addObject, 1
        // after this release.
        object->release();
    }
    return array;
}

// Each conversion returns an object the caller owns once.
Ref* newRefFromValue(const Value& value)
{
    switch (value.getType())
    {
    case Value::Type::VECTOR:
        return newArrayWithValueVector(value.asValueVector());
    case Value::Type::MAP:
        return __Dictionary::newWithValueMap(value.asValueMap());
    default:
        return new __String(value.asString());
    }
}

} // namespace

__Dictionary* __Dictionary::createWithContentsOfFile(const std::string& path)
{
    __Dictionary* dictionary = createWithContentsOfFileThreadSafe(path);
    if (dictionary)
        dictionary->autorelease();
    return dictionary;
}

__Dictionary* __Dictionary::createWithContentsOfFileThreadSafe(const std::string& path)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    // Without a FileUtils instance an empty map is converted, so the caller still gets an empty
    // dictionary.
    return newWithValueMap(fileUtils ? fileUtils->getValueMapFromFile(path) : ValueMap());
}

__Dictionary* __Dictionary::newWithValueMap(const ValueMap& map)
{
    auto* dictionary = new __Dictionary();
    for (const auto& entry : map)
    {
        Ref* object = newRefFromValue(entry.second);
        dictionary->setObject(object, entry.first);
        object->release();
    }
    return dictionary;
}

unsigned int __Dictionary::count() const
{
    // HASH_COUNT yields 0 for a null table, so an empty dictionary needs no special case.
    return HASH_COUNT(_elements);
}

DictElement* __Dictionary::findElement(DictType type, const void* key, unsigned keyLength) const
{
    // A lookup with the other key kind, or into an empty table, finds nothing instead of hashing
    // bytes of the wrong shape.
    if (_dictType != type || _elements == nullptr)
        return nullptr;
    DictElement* element = nullptr;
    HASH_FIND(hh, _elements, key, keyLength, element);
    return element;
}

Ref* __Dictionary::objectForKey(const std::string& key) const
{
    assert(_dictType != DictType::INT && "this dictionary does not use string keys");
    DictElement* element = findElement(DictType::STRING, key.data(), static_cast<unsigned>(key.size()));
    return element ? element->_object : nullptr;
}

Ref* __Dictionary::objectForKey(std::intptr_t key) const
{
    assert(_dictType != DictType::STRING && "this dictionary does not use integer keys");
    DictElement* element = findElement(DictType::INT, &key, static_cast<unsigned>(sizeof(key)));
    return element ? element->_object : nullptr;
}

template <class MakeElement>
void __Dictionary::replaceElement(DictElement* existing, Ref* object, MakeElement makeElement)
{
    assert(object != nullptr && "the object should not be null");
    // Storing the object already under this key changes nothing and leaves its count as it is.
    if (existing != nullptr && existing->_object == object)
        return;
    // Keep the old object alive across the swap: we may be its only owner.
    Ref* old = existing ? existing->_object : nullptr;
    if (old)
    {
        old->retain();
        removeElement(existing);
    }
    // The factory runs only after the old element is gone, so the key never has two elements in
    // the table. For example, an old object held only here goes from 1 to 2 by the retain and back
    // to 1 when removed. It reaches 0 at the final release, after the new element is in.
    insertElement(makeElement());
    if (old)
        old->release();
}

void __Dictionary::setObject(Ref* object, const std::string& key)
{
    if (_dictType == DictType::UNDEFINED)
        _dictType = DictType::STRING;
    assert(_dictType == DictType::STRING && "this dictionary does not use string keys");
    // Without assertions, a key of the other kind is silently ignored.
    if (_dictType != DictType::STRING)
        return;
    replaceElement(findElement(DictType::STRING, key.data(), static_cast<unsigned>(key.size())), object,
                   [&] { return new DictElement(key, object); });
}

void __Dictionary::setObject(Ref* object, std::intptr_t key)
{
    if (_dictType == DictType::UNDEFINED)
        _dictType = DictType::INT;
    assert(_dictType == DictType::INT && "this dictionary does not use integer keys");
    if (_dictType != DictType::INT)
        return;
    replaceElement(findElement(DictType::INT, &key, static_cast<unsigned>(sizeof(key))), object,
                   [&] { return new DictElement(key, object); });
}

void __Dictionary::removeObjectForKey(const std::string& key)
{
    // There is no assertion here: removing with the wrong key kind simply finds nothing.
    if (DictElement* element = findElement(DictType::STRING, key.data(), static_cast<unsigned>(key.size())))
        removeElement(element);
}

void __Dictionary::removeObjectForKey(std::intptr_t key)
{
    if (DictElement* element = findElement(DictType::INT, &key, static_cast<unsigned>(sizeof(key))))
        removeElement(element);
}

void __Dictionary::removeAllObjects()
{
    // HASH_DEL moves the head to the next element, so this empties the table; the key kind stays
    // as it was.
    while (_elements != nullptr)
        removeElement(_elements);
}

void __Dictionary::insertElement(DictElement* element)
{
    // The table's reference is taken here; removeElement gives it back.
    element->_object->retain();
    if (_dictType == DictType::STRING)
    {
        // The key bytes live in the element, which never moves while it is in the table.
        const std::string& key = element->_strKey;
        HASH_ADD_KEYPTR(hh, _elements, key.data(), static_cast<unsigned>(key.size()), element);
    }
    else
    {
        HASH_ADD_KEYPTR(hh, _elements, &element->_intKey, static_cast<unsigned>(sizeof(element->_intKey)), element);
    }
}

void __Dictionary::removeElement(DictElement* element)
{
    // Unlink before releasing, so a destructor run by the release sees a consistent table.
    HASH_DEL(_elements, element);
    Ref* object = element->_object;
    // Deleting the element also frees its key bytes, which the table no longer points to.
    delete element;
    object->release();
}

__Dictionary* __Dictionary::clone() const
{
    __Dictionary* result = create();
    for (DictElement* element = _elements; element != nullptr; element = element->getNext())
    {
        auto* clonable = dynamic_cast<Clonable*>(element->_object);
        if (clonable == nullptr)
            continue;
        auto* copy = dynamic_cast<Ref*>(clonable->clone());
        if (copy == nullptr)
            continue;
        if (_dictType == DictType::STRING)
            result->setObject(copy, element->_strKey);
        else
            result->setObject(copy, element->_intKey);
    }
    return result;
}

} // namespace engine
