/*
 * Declares the keyboard listener: create takes no callback, so the caller sets onKeyPressed,
 * onKeyReleased or both, and checkAvailable needs at least one.
 */
#pragma once

#include <functional>

#include "engine/2d/events/EventKeyboard.h"
#include "engine/2d/events/EventListener.h"

namespace engine {

// Key presses and releases.
class EventListenerKeyboard : public EventListener
{
public:
    static const std::string LISTENER_ID;

    using KeyCallback = std::function<void(EventKeyboard::KeyCode, Event*)>;

    static EventListenerKeyboard* create();

    bool checkAvailable() override;
    EventListenerKeyboard* clone() override;

    KeyCallback onKeyPressed;
    KeyCallback onKeyReleased;

protected:
    EventListenerKeyboard();
    bool init();
};

} // namespace engine
