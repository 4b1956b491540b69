#pragma once

#include <string>

#include "engine/2d/events/Event.h"

namespace engine {

// A named event; its listeners are the custom listeners registered under the same name.
class EventCustom : public Event
{
public:
    explicit EventCustom(const std::string& eventName);

    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }
    const std::string& getEventName() const { return _eventName; }

protected:
    void* _userData = nullptr;
    std::string _eventName;
};

} // namespace engine
