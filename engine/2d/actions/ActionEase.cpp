/*
 * Each ease retains an inner interval action, takes its duration, and passes start and stop on to
 * it. Every update runs its progress through a tweenfunc curve before handing it to the inner
 * action. The two sine eases reverse into each other around the inner action's reverse, and
 * EaseBackInOut reverses into itself.
 */
#include "engine/2d/actions/ActionEase.h"

#include "engine/2d/actions/TweenFunction.h"
#include "engine/base/AutoreleaseCreate.h"

namespace engine {

// ---- ActionEase ----

ActionEase::~ActionEase()
{
    if (_inner)
        _inner->release();
}

bool ActionEase::initWithAction(ActionInterval* inner)
{
    if (inner == nullptr)
        return false;
    // The inner duration is copied so that this action's stepping covers the same time as the
    // inner action would.
    initWithDuration(inner->getDuration());
    inner->retain();
    _inner = inner;
    return true;
}

void ActionEase::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _inner->startWithTarget(target);
}

void ActionEase::stop()
{
    _inner->stop();
    ActionInterval::stop();
}

void ActionEase::update(float t)
{
    // The inner action gets only update calls, never step, so its progress comes wholly from this
    // eased value.
    _inner->update(ease(t));
}

// ---- EaseSineIn ----

EaseSineIn* EaseSineIn::create(ActionInterval* inner)
{
    auto* ease = new EaseSineIn();
    return autoreleaseIfInitialised(ease, ease->initWithAction(inner));
}

EaseSineIn* EaseSineIn::clone() const
{
    return create(_inner->clone());
}

ActionEase* EaseSineIn::reverse() const
{
    return EaseSineOut::create(_inner->reverse());
}

float EaseSineIn::ease(float t) const
{
    return tweenfunc::sineEaseIn(t);
}

// ---- EaseSineOut ----

EaseSineOut* EaseSineOut::create(ActionInterval* inner)
{
    auto* ease = new EaseSineOut();
    return autoreleaseIfInitialised(ease, ease->initWithAction(inner));
}

EaseSineOut* EaseSineOut::clone() const
{
    return create(_inner->clone());
}

ActionEase* EaseSineOut::reverse() const
{
    return EaseSineIn::create(_inner->reverse());
}

float EaseSineOut::ease(float t) const
{
    return tweenfunc::sineEaseOut(t);
}

// ---- EaseBackInOut ----

EaseBackInOut* EaseBackInOut::create(ActionInterval* inner)
{
    auto* ease = new EaseBackInOut();
    return autoreleaseIfInitialised(ease, ease->initWithAction(inner));
}

EaseBackInOut* EaseBackInOut::clone() const
{
    return create(_inner->clone());
}

EaseBackInOut* EaseBackInOut::reverse() const
{
    return create(_inner->reverse());
}

float EaseBackInOut::ease(float t) const
{
    return tweenfunc::backEaseInOut(t);
}

} // namespace engine
