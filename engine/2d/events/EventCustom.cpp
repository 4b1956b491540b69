/*
 * Marks the event as custom and copies the name that selects its listeners.
 */
#include "engine/2d/events/EventCustom.h"

namespace engine {

EventCustom::EventCustom(const std::string& eventName)
    : Event(Type::CUSTOM)
    , _eventName(eventName)
{
}

} // namespace engine
