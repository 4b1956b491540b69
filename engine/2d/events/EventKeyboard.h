/*
 * Keyboard event type: the constructor fixes the base type to KEYBOARD, and the key code and
 * pressed flag are set once there and only read afterwards.
 */
#pragma once

#include "engine/2d/events/Event.h"

namespace engine {

// A key going down or up.
class EventKeyboard : public Event
{
public:
    enum class KeyCode
    {
        // Zero; the later keys number upward in the listed order.
        KEY_NONE = 0,
        KEY_BACK,
        KEY_MENU,
        KEY_ESCAPE,
        KEY_ENTER,
        KEY_SPACE,
        KEY_BACKSPACE,
        KEY_LEFT_ARROW,
        KEY_RIGHT_ARROW,
        KEY_UP_ARROW,
        KEY_DOWN_ARROW,
    };

    EventKeyboard(KeyCode keyCode, bool isPressed);

    KeyCode getKeyCode() const { return _keyCode; }
    bool isPressed() const { return _isPressed; }

private:
    KeyCode _keyCode;
    bool _isPressed;
};

} // namespace engine
