/*
 * Marks the event as an acceleration and keeps its own copy of the sample.
 */
#include "engine/2d/events/EventAcceleration.h"

namespace engine {

EventAcceleration::EventAcceleration(const Acceleration& acc)
    : Event(Type::ACCELERATION)
    , _acc(acc)
{
}

} // namespace engine
