/*
 * Keeps a list of target-handler invocations for each control event bit and sends events out to
 * them. Control also holds the enabled, selected and highlighted flags and simple touch hit tests.
 * Registering, removing and sending all split an EventType mask into its single bits and work on
 * the list stored under each bit in _dispatchTable. Each Invocation watches its target through an
 * alive flag taken when it is made, so a list is pruned of destroyed targets before it is sent to,
 * counted or added to. The flag setters end in the virtual needsLayout, which subclasses override
 * to redraw.
 */
#include "engine/widgets/Control.h"

#include <new>

#include "engine/2d/events/Touch.h"
#include "engine/base/AutoreleaseCreate.h"

namespace engine::extension {

// ---- Invocation ----

Invocation* Invocation::create(Ref* target, Control::Handler action, Control::EventType controlEvent)
{
    // Nothrow allocation: a failed new gives null, which is returned as is instead of throwing.
    auto* invocation = new (std::nothrow) Invocation(target, action, controlEvent);
    if (invocation)
        invocation->autorelease();
    return invocation;
}

Invocation::Invocation(Ref* target, Control::Handler action, Control::EventType controlEvent)
    : _action(action)
    , _target(target)
    , _controlEvent(controlEvent)
{
    // With a null target, _targetAlive stays empty and isTargetAlive reads that as alive; invoke
    // still skips the call because _target is null.
    if (target)
        _targetAlive = target->getAliveFlag();
}

void Invocation::invoke(Ref* sender)
{
    // The handler is a pointer to a member of Ref, called through the target with the sender and
    // the event stored when the invocation was made.
    if (_target && _action && isTargetAlive())
        (_target->*_action)(sender, _controlEvent);
}

// ---- Control ----

Control* Control::create()
{
    auto* control = new (std::nothrow) Control();
    return autoreleaseIfInitialised(control, control && control->init());
}

Control::~Control() = default;

bool Control::init()
{
    if (!Layer::init())
        return false;
    // Each setter below calls the virtual needsLayout, so a subclass's override runs here, before
    // that subclass's own init goes on.
    _state = State::NORMAL;
    setEnabled(true);
    setSelected(false);
    setHighlighted(false);

    // One touch at a time, and a touch the control takes reaches nothing below it.
    _touchMode = Touch::DispatchMode::ONE_BY_ONE;
    _swallowsTouches = true;
    setTouchEnabled(true);
    return true;
}

void Control::setEnabled(bool enabled)
{
    _enabled = enabled;
    _state = enabled ? State::NORMAL : State::DISABLED;
    needsLayout();
}

void Control::setSelected(bool selected)
{
    _selected = selected;
    needsLayout();
}

void Control::setHighlighted(bool highlighted)
{
    _highlighted = highlighted;
    needsLayout();
}

Vector<Invocation*>& Control::dispatchListForControlEvent(int bit)
{
    // std::map::operator[] makes an empty list the first time a bit is asked for, so callers
    // always get a list to work on.
    return _dispatchTable[bit];
}

void Control::dropDeadInvocations(Vector<Invocation*>& list)
{
    // erase returns the next iterator, so the walk only steps forward when nothing was removed.
    for (auto it = list.begin(); it != list.end();) {
        if ((*it)->isTargetAlive())
            ++it;
        else
            it = list.erase(it);
    }
}

void Control::sendActionsForControlEvents(EventType events)
{
    // A handler may release the last reference to this control.
    retain();
    // Bits are tried from 0 up to kEventCount-1. For example, TOUCH_DOWN|VALUE_CHANGED (0x101)
    // runs the TOUCH_DOWN list at i=0, then the VALUE_CHANGED list at i=8.
    const int bits = static_cast<int>(events);
    for (int i = 0; i < kEventCount; ++i) {
        const int bit = 1 << i;
        if (!(bits & bit))
            continue;
        Vector<Invocation*>& live = dispatchListForControlEvent(bit);
        dropDeadInvocations(live);
        // Handlers may change the list: walk a copy that keeps each invocation alive, and
        // skip those removed by an earlier handler.
        const Vector<Invocation*> snapshot = live;
        for (Invocation* invocation : snapshot) {
            if (dispatchListForControlEvent(bit).contains(invocation))
                invocation->invoke(this);
        }
    }
    // Balances the retain above. This may be the call that destroys the control, so nothing
    // touches members after it.
    release();
}

void Control::addTargetWithActionForControlEvents(Ref* target, Handler action, EventType events)
{
    const int bits = static_cast<int>(events);
    for (int i = 0; i < kEventCount; ++i) {
        const int bit = 1 << i;
        if (!(bits & bit))
            continue;
        Vector<Invocation*>& list = dispatchListForControlEvent(bit);
        dropDeadInvocations(list);
        // Each stored invocation carries a single bit, so a mask of three events makes three
        // invocations. Adding the same pair twice stores it twice, and it is then called twice per
        // send.
        list.pushBack(Invocation::create(target, action, static_cast<EventType>(bit)));
    }
}

void Control::removeTargetWithActionForControlEvents(Ref* target, Handler action, EventType events)
{
    const int bits = static_cast<int>(events);
    for (int i = 0; i < kEventCount; ++i) {
        const int bit = 1 << i;
        if (!(bits & bit))
            continue;
        Vector<Invocation*>& list = dispatchListForControlEvent(bit);
        if (!target && !action) {
            list.clear();
            continue;
        }
        for (auto it = list.begin(); it != list.end();) {
            // A null target or a null action acts as a wildcard: removing (t, null) drops every
            // handler of t under these events.
            const bool targetMatches = !target || (*it)->getTarget() == target;
            const bool actionMatches = !action || (*it)->getAction() == action;
            if (targetMatches && actionMatches)
                it = list.erase(it);
            else
                ++it;
        }
    }
}

size_t Control::getInvocationCount(EventType event)
{
    // The event is used directly as the map key, so it should name one event bit.
    Vector<Invocation*>& list = dispatchListForControlEvent(static_cast<int>(event));
    dropDeadInvocations(list);
    return list.size();
}

Point Control::getTouchLocation(Touch* touch)
{
    return convertToNodeSpace(touch->getLocation());
}

bool Control::isTouchInside(Touch* touch)
{
    // The touch is converted into the parent's space, where the bounding box is tested; with no
    // parent, the raw location is used.
    const Point location = getParent() ? getParent()->convertToNodeSpace(touch->getLocation()) : touch->getLocation();
    return getBoundingBox().containsPoint(location);
}

bool Control::hasVisibleParents() const
{
    for (const Node* parent = getParent(); parent; parent = parent->getParent()) {
        if (!parent->isVisible())
            return false;
    }
    return true;
}

bool Control::onTouchBegan(Touch*, Event*)
{
    // The base control takes no touches; subclasses override these to claim them.
    return false;
}

void Control::onTouchMoved(Touch*, Event*) {}
void Control::onTouchEnded(Touch*, Event*) {}
void Control::onTouchCancelled(Touch*, Event*) {}

void Control::setOpacityModifyRGB(bool modify)
{
    _isOpacityModifyRGB = modify;
    // The flag is also passed to each direct child.
    for (Node* child : _children)
        child->setOpacityModifyRGB(modify);
}

} // namespace engine::extension
