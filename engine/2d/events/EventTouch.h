#pragma once

#include <vector>

#include "engine/2d/events/Event.h"

namespace engine {

class Touch;

// One phase of one or more touches; the touches are not retained and live for the call.
class EventTouch : public Event
{
public:
    static const int MAX_TOUCHES = 5;

    enum class EventCode
    {
        BEGAN = 0,
        MOVED = 1,
        ENDED = 2,
        CANCELLED = 3,
    };

    EventTouch();

    EventCode getEventCode() const { return _eventCode; }
    void setEventCode(EventCode code) { _eventCode = code; }
    const std::vector<Touch*>& getTouches() const { return _touches; }
    void setTouches(const std::vector<Touch*>& touches) { _touches = touches; }

private:
    EventCode _eventCode = EventCode::BEGAN;
    std::vector<Touch*> _touches;
};

} // namespace engine
