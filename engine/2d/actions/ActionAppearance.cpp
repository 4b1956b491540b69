/*
 * Blink sets visibility from where t falls within each slice and restores the node's visibility on
 * stop. FadeTo interpolates opacity from the node's value at start to an end value, which FadeIn
 * and FadeOut fix at 255 and 0. Their reverse builds the opposite fade paired with the original,
 * and that fade ends at the original's starting opacity once the original has started.
 */
#include "engine/2d/actions/ActionAppearance.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/Node.h"

namespace engine {

// ---- Blink ----

Blink* Blink::create(float d, int blinks)
{
    auto* action = new Blink();
    action->initWithDuration(d, blinks);
    action->autorelease();
    return action;
}

bool Blink::initWithDuration(float d, int blinks)
{
    ActionInterval::initWithDuration(d);
    // A negative count becomes 0, which update shows as hidden throughout.
    _times = blinks >= 0 ? blinks : 0;
    return true;
}

Blink* Blink::clone() const
{
    return create(_duration, _times);
}

Blink* Blink::reverse() const
{
    return create(_duration, _times);
}

void Blink::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _originalState = target->isVisible();
}

void Blink::stop()
{
    if (_target)
        _target->setVisible(_originalState);
    ActionInterval::stop();
}

void Blink::update(float t)
{
    if (_target == nullptr || isDone())
        return;
    if (_times <= 0) {
        _target->setVisible(false);
        return;
    }
    // Example: 3 blinks give slices of 1/3; t of 0.1 has a remainder under 1/6, so the node is
    // hidden, while t of 0.2 is past half a slice, so it is shown.
    const float slice = 1.0f / static_cast<float>(_times);
    const float m = std::fmod(t, slice);
    _target->setVisible(m > slice / 2);
}

// ---- FadeTo ----

FadeTo::~FadeTo()
{
    if (_reverseAction)
        _reverseAction->release();
}

bool FadeTo::initWithDuration(float d, uint8_t opacity)
{
    ActionInterval::initWithDuration(d);
    _toOpacity = _ownOpacity = opacity;
    return true;
}

void FadeTo::setReverseAction(const FadeTo* pair)
{
    // The new pair is retained before the old one is released, so passing the current pair again
    // does not free it.
    auto* held = const_cast<FadeTo*>(pair);
    if (held)
        held->retain();
    if (_reverseAction)
        _reverseAction->release();
    _reverseAction = held;
}

void FadeTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Picked anew at each start: the pair's starting opacity once the pair has run, else this
    // fade's fixed end.
    _toOpacity = _reverseAction && _reverseAction->_started ? _reverseAction->_fromOpacity : _ownOpacity;
    _fromOpacity = target->getOpacity();
    _started = true;
}

void FadeTo::update(float t)
{
    if (_target == nullptr)
        return;
    const float value = _fromOpacity + (static_cast<float>(_toOpacity) - _fromOpacity) * t;
    // Eases may overshoot past either end.
    const int opacity = std::max(0, std::min(255, static_cast<int>(std::max(-1.0f, std::min(256.0f, value)))));
    _target->setOpacity(static_cast<uint8_t>(opacity));
}

// ---- FadeIn / FadeOut ----

FadeIn* FadeIn::create(float d)
{
    auto* action = new FadeIn();
    action->initWithDuration(d, 255);
    action->autorelease();
    return action;
}

FadeIn* FadeIn::clone() const
{
    return create(_duration);
}

FadeTo* FadeIn::reverse() const
{
    FadeOut* out = FadeOut::create(_duration);
    out->setReverseAction(this);
    return out;
}

FadeOut* FadeOut::create(float d)
{
    auto* action = new FadeOut();
    action->initWithDuration(d, 0);
    action->autorelease();
    return action;
}

FadeOut* FadeOut::clone() const
{
    return create(_duration);
}

FadeTo* FadeOut::reverse() const
{
    FadeIn* in = FadeIn::create(_duration);
    in->setReverseAction(this);
    return in;
}

} // namespace engine
