/*
 * Declares the custom-event listener; it is built through create, and its callback sits in a
 * protected field that only init and clone set.
 */
#pragma once

#include <functional>

#include "engine/2d/events/EventListener.h"

namespace engine {

class EventCustom;

// Listens to the custom events of one name.
class EventListenerCustom : public EventListener
{
public:
    using CustomCallback = std::function<void(EventCustom*)>;

    static EventListenerCustom* create(const std::string& eventName, const CustomCallback& callback);

    bool checkAvailable() override;
    EventListenerCustom* clone() override;

protected:
    EventListenerCustom();
    bool init(const ListenerID& listenerID, const CustomCallback& callback);

    CustomCallback _onCustomEvent;
};

} // namespace engine
