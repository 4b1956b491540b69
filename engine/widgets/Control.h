#pragma once

#include <map>
#include <memory>

#include "engine/2d/Layer.h"
#include "engine/base/Vector.h"

namespace engine {
class Touch;
class Event;
} // namespace engine

namespace engine::extension {

class Invocation;

// A touch control: enabled, selected and highlighted states, and a table that sends control
// events to the target-handler pairs registered for them.
class Control : public Layer
{
public:
    // Event bits; several may be combined with `|`.
    enum class EventType
    {
        TOUCH_DOWN = 1 << 0,
        DRAG_INSIDE = 1 << 1,
        DRAG_OUTSIDE = 1 << 2,
        DRAG_ENTER = 1 << 3,
        DRAG_EXIT = 1 << 4,
        TOUCH_UP_INSIDE = 1 << 5,
        TOUCH_UP_OUTSIDE = 1 << 6,
        TOUCH_CANCEL = 1 << 7,
        VALUE_CHANGED = 1 << 8,
    };
    static constexpr int kEventCount = 9;

    enum class State
    {
        NORMAL = 1 << 0,
        HIGH_LIGHTED = 1 << 1,
        DISABLED = 1 << 2,
        SELECTED = 1 << 3,
    };

    // A member function of a target, called with the sender and the event.
    using Handler = void (Ref::*)(Ref*, EventType);

    static Control* create();

    ~Control() override;
    bool init() override;

    virtual void setEnabled(bool enabled);
    virtual bool isEnabled() const { return _enabled; }
    virtual void setSelected(bool selected);
    virtual bool isSelected() const { return _selected; }
    virtual void setHighlighted(bool highlighted);
    virtual bool isHighlighted() const { return _highlighted; }
    virtual void needsLayout() {}
    // Calls the handlers of every event in `events`, lowest bit first. Handlers may add and
    // remove targets meanwhile: the ones they add wait for the next send, and the ones they
    // remove are not called any more.
    virtual void sendActionsForControlEvents(EventType events);
    virtual void addTargetWithActionForControlEvents(Ref* target, Handler action, EventType events);
    // A null target and a null action together empty the events' lists; otherwise only the
    // given ones are matched.
    virtual void removeTargetWithActionForControlEvents(Ref* target, Handler action, EventType events);
    virtual Point getTouchLocation(Touch* touch);
    virtual bool isTouchInside(Touch* touch);
    virtual State getState() const { return _state; }

    // False when any ancestor is hidden.
    bool hasVisibleParents() const;
    // Invocations registered for one event, after dropping those whose target is gone.
    size_t getInvocationCount(EventType event);

    // ---- Layer / Node ----
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    void setOpacityModifyRGB(bool modify) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }

protected:
    Control() = default;

    Vector<Invocation*>& dispatchListForControlEvent(int bit);
    void dropDeadInvocations(Vector<Invocation*>& list);

    bool _enabled = false;
    bool _selected = false;
    bool _highlighted = false;
    bool _hasVisibleParents = false;
    // By event bit; each list is made on first use.
    std::map<int, Vector<Invocation*>> _dispatchTable;
    bool _isOpacityModifyRGB = false;
    State _state = State::NORMAL;
};

inline Control::EventType operator|(Control::EventType a, Control::EventType b)
{
    return static_cast<Control::EventType>(static_cast<int>(a) | static_cast<int>(b));
}

#define control_selector(_SELECTOR) static_cast<engine::extension::Control::Handler>(&_SELECTOR)

// One registered target-handler pair for one event. The target is not retained; a target
// that has been destroyed is never called.
class Invocation : public Ref
{
public:
    static Invocation* create(Ref* target, Control::Handler action, Control::EventType controlEvent);

    virtual Control::Handler getAction() const { return _action; }
    virtual Ref* getTarget() const { return _target; }
    virtual Control::EventType getControlEvent() const { return _controlEvent; }

    // Calls the action on the target with the sender and the event, when both are set and
    // the target still lives.
    void invoke(Ref* sender);
    bool isTargetAlive() const { return !_targetAlive || *_targetAlive; }

protected:
    Invocation(Ref* target, Control::Handler action, Control::EventType controlEvent);

    Control::Handler _action;
    Ref* _target; // not retained
    std::shared_ptr<const bool> _targetAlive;
    Control::EventType _controlEvent;
};

} // namespace engine::extension
