/*
 * Stores the event's kind; the destructor has nothing of its own to free.
 */
#include "engine/2d/events/Event.h"

namespace engine {

Event::Event(Type type)
    : _type(type)
{
}

Event::~Event() = default;

} // namespace engine
