#include "engine/base/RefDictionary.h"

#include <cassert>
#include <new>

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

unsigned int __Dictionary::count() const
{
    return HASH_COUNT(_elements);
}

Ref* __Dictionary::objectForKey(const std::string& key) const
{
    if (_dictType == DictType::UNDEFINED || _elements == nullptr)
        return nullptr;
    assert(_dictType == DictType::STRING && "this dictionary does not use string keys");
    if (_dictType != DictType::STRING)
        return nullptr;
    DictElement* element = nullptr;
    HASH_FIND(hh, _elements, key.data(), static_cast<unsigned>(key.size()), element);
    return element ? element->_object : nullptr;
}

Ref* __Dictionary::objectForKey(std::intptr_t key) const
{
    if (_dictType == DictType::UNDEFINED || _elements == nullptr)
        return nullptr;
    assert(_dictType == DictType::INT && "this dictionary does not use integer keys");
    if (_dictType != DictType::INT)
        return nullptr;
    DictElement* element = nullptr;
    HASH_FIND(hh, _elements, &key, static_cast<unsigned>(sizeof(key)), element);
    return element ? element->_object : nullptr;
}

void __Dictionary::setObject(Ref* object, const std::string& key)
{
    assert(object != nullptr && "the object should not be null");
    if (_dictType == DictType::UNDEFINED)
        _dictType = DictType::STRING;
    assert(_dictType == DictType::STRING && "this dictionary does not use string keys");
    if (_dictType != DictType::STRING)
        return;

    DictElement* element = nullptr;
    HASH_FIND(hh, _elements, key.data(), static_cast<unsigned>(key.size()), element);
    if (element != nullptr && element->_object == object)
        return;
    // Keep the old object alive across the swap: it may be referenced only by us.
    Ref* old = element ? element->_object : nullptr;
    if (old)
    {
        old->retain();
        removeElement(element);
    }
    insertElement(new DictElement(key, object));
    if (old)
        old->release();
}

void __Dictionary::setObject(Ref* object, std::intptr_t key)
{
    assert(object != nullptr && "the object should not be null");
    if (_dictType == DictType::UNDEFINED)
        _dictType = DictType::INT;
    assert(_dictType == DictType::INT && "this dictionary does not use integer keys");
    if (_dictType != DictType::INT)
        return;

    DictElement* element = nullptr;
    HASH_FIND(hh, _elements, &key, static_cast<unsigned>(sizeof(key)), element);
    if (element != nullptr && element->_object == object)
        return;
    Ref* old = element ? element->_object : nullptr;
    if (old)
    {
        old->retain();
        removeElement(element);
    }
    insertElement(new DictElement(key, object));
    if (old)
        old->release();
}

void __Dictionary::removeObjectForKey(const std::string& key)
{
    if (_dictType != DictType::STRING || _elements == nullptr)
        return;
    DictElement* element = nullptr;
    HASH_FIND(hh, _elements, key.data(), static_cast<unsigned>(key.size()), element);
    if (element)
        removeElement(element);
}

void __Dictionary::removeObjectForKey(std::intptr_t key)
{
    if (_dictType != DictType::INT || _elements == nullptr)
        return;
    DictElement* element = nullptr;
    HASH_FIND(hh, _elements, &key, static_cast<unsigned>(sizeof(key)), element);
    if (element)
        removeElement(element);
}

void __Dictionary::removeAllObjects()
{
    while (_elements != nullptr)
        removeElement(_elements);
}

void __Dictionary::insertElement(DictElement* element)
{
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
