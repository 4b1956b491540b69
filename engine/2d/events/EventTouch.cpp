/*
 * Makes a TOUCH event whose touch list already has room for five.
 */
#include "engine/2d/events/EventTouch.h"

namespace engine {

EventTouch::EventTouch()
    : Event(Type::TOUCH)
{
    _touches.reserve(MAX_TOUCHES);
}

} // namespace engine
