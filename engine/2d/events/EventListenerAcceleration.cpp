/*
 * Hands accelerometer events to one callback as an Acceleration sample plus the raw event. create
 * allocates the listener and runs init, which stores the callback and registers a dispatch lambda
 * under the ACCELERATION type and LISTENER_ID. clone builds a fresh listener from the callback
 * held at that moment.
 */
#include "engine/2d/events/EventListenerAcceleration.h"

#include <new>

#include "engine/base/AutoreleaseCreate.h"
#include "engine/2d/events/EventAcceleration.h"

namespace engine {

const std::string EventListenerAcceleration::LISTENER_ID = "__engine_acceleration";

EventListenerAcceleration::EventListenerAcceleration() = default;

EventListenerAcceleration* EventListenerAcceleration::create(const AccelerationCallback& callback)
{
    auto* listener = new (std::nothrow) EventListenerAcceleration();
    // init runs only if the allocation succeeded, and its result decides whether the listener is
    // handed back.
    return autoreleaseIfInitialised(listener, listener && listener->init(callback));
}

bool EventListenerAcceleration::init(const AccelerationCallback& callback)
{
    onAccelerationEvent = callback;
    // The lambda captures this, so it reads onAccelerationEvent at each event and uses a callback
    // assigned after create.
    auto onEvent = [this](Event* event) {
        // The listener's own copy keeps the event's record unchanged for later listeners.
        Acceleration sample = static_cast<EventAcceleration*>(event)->getAcceleration();
        if (onAccelerationEvent)
            onAccelerationEvent(&sample, event);
    };
    return EventListener::init(Type::ACCELERATION, LISTENER_ID, onEvent);
}

bool EventListenerAcceleration::checkAvailable()
{
    // Always true: the listener counts as usable even with no callback, because the lambda skips
    // an empty one.
    return true;
}

EventListenerAcceleration* EventListenerAcceleration::clone()
{
    return create(onAccelerationEvent);
}

} // namespace engine
