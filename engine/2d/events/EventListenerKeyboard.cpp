/*
 * Turns keyboard events into calls to onKeyPressed or onKeyReleased, chosen by each event's
 * pressed flag. create registers the dispatch lambda under the KEYBOARD type, and the callbacks
 * are assigned afterwards. clone copies them onto a freshly created listener.
 */
#include "engine/2d/events/EventListenerKeyboard.h"

#include <new>

#include "engine/base/AutoreleaseCreate.h"

namespace engine {

const std::string EventListenerKeyboard::LISTENER_ID = "__engine_keyboard";

EventListenerKeyboard::EventListenerKeyboard() = default;

EventListenerKeyboard* EventListenerKeyboard::create()
{
    auto* listener = new (std::nothrow) EventListenerKeyboard();
    return autoreleaseIfInitialised(listener, listener && listener->init());
}

bool EventListenerKeyboard::init()
{
    auto onEvent = [this](Event* event) {
        auto* keyEvent = static_cast<EventKeyboard*>(event);
        // A press with no onKeyPressed is dropped; it never falls through to onKeyReleased.
        if (keyEvent->isPressed()) {
            if (onKeyPressed)
                onKeyPressed(keyEvent->getKeyCode(), event);
        } else if (onKeyReleased) {
            onKeyReleased(keyEvent->getKeyCode(), event);
        }
    };
    return EventListener::init(Type::KEYBOARD, LISTENER_ID, onEvent);
}

bool EventListenerKeyboard::checkAvailable()
{
    return onKeyPressed || onKeyReleased;
}

EventListenerKeyboard* EventListenerKeyboard::clone()
{
    auto* copy = create();
    // A failed create yields null here, and no callbacks are copied.
    if (!copy)
        return nullptr;
    copy->onKeyPressed = onKeyPressed;
    copy->onKeyReleased = onKeyReleased;
    return copy;
}

} // namespace engine
