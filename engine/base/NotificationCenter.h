#pragma once

#include <string>

#include "engine/base/Ref.h"

namespace engine {

class __Array;

// A member function of an observer's target, called with the posted object.
using SEL_CallFuncO = void (Ref::*)(Ref*);
#define callfuncO_selector(_SELECTOR) static_cast<engine::SEL_CallFuncO>(&_SELECTOR)

// One registration: a target's member function under a notification name, optionally bound
// to one sender. The target is not retained: it must remove its observers before it dies.
class NotificationObserver : public Ref
{
public:
    NotificationObserver(Ref* target, SEL_CallFuncO selector, const std::string& name, Ref* sender);

    // Calls the selector with `object`, or with the bound sender when `object` is null.
    void performSelector(Ref* object);

    Ref* getTarget() const { return _target; }
    SEL_CallFuncO getSelector() const { return _selector; }
    const std::string& getName() const { return _name; }
    Ref* getSender() const { return _sender; }
    int getHandler() const { return _handler; }

    // Set once the observer is removed: a post that is still walking its copy of the
    // observers skips it, since its target may already be gone.
    bool isRemoved() const { return _removed; }
    void markRemoved() { _removed = true; }

private:
    Ref* _target;
    SEL_CallFuncO _selector;
    std::string _name;
    Ref* _sender;
    int _handler = 0; // reserved for a script engine; always 0
    bool _removed = false;
};

// Process-wide registry of named notifications, delivered synchronously in registration
// order. Main thread only.
class __NotificationCenter : public Ref
{
public:
    static __NotificationCenter* getInstance();

    // Ignored when the same target already observes `name` with the same sender (the
    // selector is neither compared nor replaced).
    void addObserver(Ref* target, SEL_CallFuncO selector, const std::string& name, Ref* sender);
    // Removes the first observer of `target` under `name`, whatever its sender.
    void removeObserver(Ref* target, const std::string& name);

    void postNotification(const std::string& name, Ref* object);
    void postNotificationByName(const std::string& name) { postNotification(name, nullptr); }

    bool observerExisted(Ref* target, const std::string& name, Ref* sender) const;

private:
    __NotificationCenter();
    ~__NotificationCenter() override;

    __Array* _observers;
    int _scriptHandler = 0;
};

} // namespace engine
