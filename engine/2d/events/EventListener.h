#pragma once

#include <functional>
#include <string>

#include "engine/base/Ref.h"

namespace engine {

class Event;
class Node;

// Receives the events of one listener ID. Registered with a node, it is ordered by the node's
// place in the drawn scene and paused while the node is off stage.
class EventListener : public Ref
{
public:
    enum class Type
    {
        UNKNOWN = 0,
        TOUCH_ONE_BY_ONE = 1,
        TOUCH_ALL_AT_ONCE = 2,
        KEYBOARD = 3,
        MOUSE = 4,
        ACCELERATION = 5,
        CUSTOM = 6,
    };

    using ListenerID = std::string;

    ~EventListener() override;

    // Whether the callbacks that this kind needs are set; unavailable listeners are not registered.
    virtual bool checkAvailable() = 0;
    // A new autoreleased listener of the same kind with the same callbacks.
    virtual EventListener* clone() = 0;

    // A disabled listener stays registered but is not called.
    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }

    Type getType() const { return _type; }
    const ListenerID& getListenerID() const { return _listenerID; }
    bool isRegistered() const { return _isRegistered; }
    bool isPaused() const { return _paused; }
    int getFixedPriority() const { return _fixedPriority; }
    Node* getAssociatedNode() const { return _node; }

protected:
    EventListener();

    bool init(Type type, const ListenerID& listenerID, const std::function<void(Event*)>& callback);

    // The dispatcher alone changes the registration state.
    friend class EventDispatcher;
    void setPaused(bool paused) { _paused = paused; }
    void setRegistered(bool registered) { _isRegistered = registered; }
    void setFixedPriority(int priority) { _fixedPriority = priority; }
    void setAssociatedNode(Node* node) { _node = node; }

    std::function<void(Event*)> _onEvent;
    Type _type = Type::UNKNOWN;
    ListenerID _listenerID;
    bool _isRegistered = false;
    int _fixedPriority = 0; // 0: ordered by the scene graph
    Node* _node = nullptr;  // not retained
    bool _paused = true;
    bool _isEnabled = true;
};

} // namespace engine
