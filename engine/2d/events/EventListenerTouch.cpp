/*
 * Builds the two touch listener types, one-by-one and all-at-once. Both register a null generic
 * callback under their own type and ID, so what they do rests entirely on the public callbacks set
 * after create. clone creates a fresh listener and copies the callbacks field by field; the
 * one-by-one copy also takes the claimed-touch list and the swallow flag.
 */
#include "engine/2d/events/EventListenerTouch.h"

#include <new>

#include "engine/base/AutoreleaseCreate.h"

namespace engine {

const std::string EventListenerTouchOneByOne::LISTENER_ID = "__engine_touch_one_by_one";
const std::string EventListenerTouchAllAtOnce::LISTENER_ID = "__engine_touch_all_at_once";

EventListenerTouchOneByOne::EventListenerTouchOneByOne() = default;

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create()
{
    auto* listener = new (std::nothrow) EventListenerTouchOneByOne();
    return autoreleaseIfInitialised(listener, listener && listener->init());
}

bool EventListenerTouchOneByOne::init()
{
    // The dispatcher calls the touch callbacks itself, so the generic callback stays empty.
    return EventListener::init(Type::TOUCH_ONE_BY_ONE, LISTENER_ID, nullptr);
}

bool EventListenerTouchOneByOne::checkAvailable()
{
    // Only onTouchBegan counts; a listener that has only moved, ended or cancelled callbacks
    // reports itself unavailable.
    return static_cast<bool>(onTouchBegan);
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone()
{
    auto* copy = create();
    if (!copy)
        return nullptr;
    copy->onTouchBegan = onTouchBegan;
    copy->onTouchMoved = onTouchMoved;
    copy->onTouchEnded = onTouchEnded;
    copy->onTouchCancelled = onTouchCancelled;
    // The claimed-touch pointers are copied as they stand, so the copy starts out holding the same
    // touches as the original.
    copy->_claimedTouches = _claimedTouches;
    copy->_needSwallow = _needSwallow;
    return copy;
}

EventListenerTouchAllAtOnce::EventListenerTouchAllAtOnce() = default;

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create()
{
    auto* listener = new (std::nothrow) EventListenerTouchAllAtOnce();
    return autoreleaseIfInitialised(listener, listener && listener->init());
}

bool EventListenerTouchAllAtOnce::init()
{
    return EventListener::init(Type::TOUCH_ALL_AT_ONCE, LISTENER_ID, nullptr);
}

bool EventListenerTouchAllAtOnce::checkAvailable()
{
    // Any one of the four phase callbacks is enough.
    return onTouchesBegan || onTouchesMoved || onTouchesEnded || onTouchesCancelled;
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::clone()
{
    auto* copy = create();
    if (!copy)
        return nullptr;
    copy->onTouchesBegan = onTouchesBegan;
    copy->onTouchesMoved = onTouchesMoved;
    copy->onTouchesEnded = onTouchesEnded;
    copy->onTouchesCancelled = onTouchesCancelled;
    return copy;
}

} // namespace engine
