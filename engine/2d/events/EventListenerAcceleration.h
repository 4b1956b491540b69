/*
 * Declares the accelerometer listener; it is built only through create, and its public
 * onAccelerationEvent callback may be replaced after creation.
 */
#pragma once

#include <functional>

#include "engine/base/Acceleration.h"
#include "engine/2d/events/EventListener.h"

namespace engine {

// Accelerometer samples.
class EventListenerAcceleration : public EventListener
{
public:
    static const std::string LISTENER_ID;

    using AccelerationCallback = std::function<void(Acceleration*, Event*)>;

    static EventListenerAcceleration* create(const AccelerationCallback& callback);

    bool checkAvailable() override;
    EventListenerAcceleration* clone() override;

    // Read at every event, so a new value takes effect on the next sample.
    AccelerationCallback onAccelerationEvent;

protected:
    EventListenerAcceleration();
    bool init(const AccelerationCallback& callback);
};

} // namespace engine
