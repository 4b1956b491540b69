/*
 * Routes custom events of one name to a callback that takes an EventCustom. The event name passed
 * to create becomes the base listener ID, which clone reuses, and the dispatch lambda casts each
 * event before it calls the stored callback.
 */
#include "engine/2d/events/EventListenerCustom.h"

#include <new>

#include "engine/base/AutoreleaseCreate.h"
#include "engine/2d/events/EventCustom.h"

namespace engine {

EventListenerCustom::EventListenerCustom() = default;

EventListenerCustom* EventListenerCustom::create(const std::string& eventName, const CustomCallback& callback)
{
    auto* listener = new (std::nothrow) EventListenerCustom();
    return autoreleaseIfInitialised(listener, listener && listener->init(eventName, callback));
}

bool EventListenerCustom::init(const ListenerID& listenerID, const CustomCallback& callback)
{
    _onCustomEvent = callback;
    // Capturing this lets the lambda see the listener's current _onCustomEvent at each dispatch.
    auto onEvent = [this](Event* event) {
        if (_onCustomEvent)
            _onCustomEvent(static_cast<EventCustom*>(event));
    };
    return EventListener::init(Type::CUSTOM, listenerID, onEvent);
}

bool EventListenerCustom::checkAvailable()
{
    // Usable only when both the base dispatch callback set by init and the custom callback are
    // present.
    return _onEvent && _onCustomEvent;
}

EventListenerCustom* EventListenerCustom::clone()
{
    return create(_listenerID, _onCustomEvent);
}

} // namespace engine
