/*
 * Keeps every observer in a retained __Array in registration order. addObserver appends unless a
 * match on target, name and sender exists. removeObserver marks and drops the first match on
 * target and name. postNotification calls matching observers from a snapshot of the array, so
 * callbacks may add or remove observers mid-post.
 */
#include "engine/base/NotificationCenter.h"

#include "engine/base/RefArray.h"

namespace engine {

NotificationObserver::NotificationObserver(Ref* target, SEL_CallFuncO selector, const std::string& name,
                                           Ref* sender)
    : _target(target)
    , _selector(selector)
    , _name(name)
    , _sender(sender)
{
}

void NotificationObserver::performSelector(Ref* object)
{
    if (!_target || !_selector)
        return;
    (_target->*_selector)(object ? object : _sender);
}

__NotificationCenter* __NotificationCenter::getInstance()
{
    // Lives for the whole process.
    static __NotificationCenter* instance = new __NotificationCenter();
    return instance;
}

__NotificationCenter::__NotificationCenter()
    : _observers(__Array::createWithCapacity(3))
{
    // Balanced by the release in the destructor.
    _observers->retain();
}

__NotificationCenter::~__NotificationCenter()
{
    _observers->release();
}

bool __NotificationCenter::observerExisted(Ref* target, const std::string& name, Ref* sender) const
{
    for (int i = 0; i < _observers->count(); ++i) {
        auto* observer = static_cast<NotificationObserver*>(_observers->getObjectAtIndex(i));
        if (observer->getName() == name && observer->getTarget() == target && observer->getSender() == sender)
            return true;
    }
    return false;
}

void __NotificationCenter::addObserver(Ref* target, SEL_CallFuncO selector, const std::string& name, Ref* sender)
{
    if (observerExisted(target, name, sender))
        return;

    auto* observer = new NotificationObserver(target, selector, name, sender);
    observer->autorelease();
    _observers->addObject(observer);
}

void __NotificationCenter::removeObserver(Ref* target, const std::string& name)
{
    for (int i = 0; i < _observers->count(); ++i) {
        auto* observer = static_cast<NotificationObserver*>(_observers->getObjectAtIndex(i));
        if (observer->getName() == name && observer->getTarget() == target) {
            // Marked before it leaves the array, so a post already walking a snapshot that still
            // holds it skips it.
            observer->markRemoved();
            _observers->removeObjectAtIndex(i, true);
            return;
        }
    }
}

void __NotificationCenter::postNotification(const std::string& name, Ref* object)
{
    // Walk a copy: callbacks add and remove observers. The copy keeps removed observers
    // alive until the pool is cleared; their removed mark keeps them from being called.
    __Array* observers = __Array::createWithCapacity(_observers->count());
    observers->addObjectsFromArray(_observers);

    for (int i = 0; i < observers->count(); ++i) {
        auto* observer = static_cast<NotificationObserver*>(observers->getObjectAtIndex(i));
        if (!observer)
            break;
        if (observer->isRemoved() || observer->getName() != name)
            continue;
        // A post reaches an observer whose sender equals the object, an observer bound to no
        // sender, or any observer when the object is null. For an observer bound to A, a post of B
        // is skipped, while a post of null is delivered and performSelector passes A.
        if (observer->getSender() == object || observer->getSender() == nullptr || object == nullptr) {
            // _handler is never set away from 0, so this always holds.
            if (observer->getHandler() == 0)
                observer->performSelector(object);
        }
    }
}

} // namespace engine
