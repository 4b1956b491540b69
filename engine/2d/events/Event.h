#pragma once

#include "engine/base/Ref.h"

namespace engine {

class Node;

// Something that happened, handed to the listeners of its kind by the event dispatcher.
class Event : public Ref
{
public:
    enum class Type
    {
        TOUCH = 0,
        KEYBOARD = 1,
        ACCELERATION = 2,
        MOUSE = 3,
        CUSTOM = 4,
    };

    explicit Event(Type type);
    ~Event() override;

    Type getType() const { return _type; }

    // A listener stops the event here: later listeners do not see it.
    void stopPropagation() { _isStopped = true; }
    bool isStopped() const { return _isStopped; }

    // The node of the listener being called (not retained).
    Node* getCurrentTarget() const { return _currentTarget; }

protected:
    friend class EventDispatcher;
    void setCurrentTarget(Node* target) { _currentTarget = target; }

    Type _type;
    bool _isStopped = false;
    Node* _currentTarget = nullptr;
};

} // namespace engine
