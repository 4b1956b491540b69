/*
 * Builds a keyboard event tagged KEYBOARD, storing the key and whether it went down.
 */
#include "engine/2d/events/EventKeyboard.h"

namespace engine {

EventKeyboard::EventKeyboard(KeyCode keyCode, bool isPressed)
    : Event(Type::KEYBOARD)
    , _keyCode(keyCode)
    , _isPressed(isPressed)
{
}

} // namespace engine
