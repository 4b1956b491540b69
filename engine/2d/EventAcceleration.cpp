/*
 * Wraps one accelerometer sample in an event of the acceleration type.
 */
#include "engine/2d/EventAcceleration.h"

namespace engine {

EventAcceleration::EventAcceleration(const Acceleration& acc)
    : Event(Type::ACCELERATION)
    , _acc(acc)
{
}

} // namespace engine
