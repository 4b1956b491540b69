#pragma once

#include "engine/base/Acceleration.h"
#include "engine/2d/events/Event.h"

namespace engine {

// An accelerometer sample; the record is copied so the event outlives the sampler's buffer.
class EventAcceleration : public Event
{
public:
    explicit EventAcceleration(const Acceleration& acc);

    const Acceleration& getAcceleration() const { return _acc; }

private:
    Acceleration _acc;
};

} // namespace engine
