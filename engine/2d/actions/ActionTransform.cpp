/*
 * Implements four interval actions that all work the same way: startWithTarget records the node's
 * starting state, and update(t) writes start + delta × t back to the node. Each create allocates
 * the action, initialises it and autoreleases it. MoveTo reuses MoveBy's update and only measures
 * its delta when it starts. MoveBy keeps the last position it wrote so that moves made by others
 * between frames shift its start point.
 */
#include "engine/2d/actions/ActionTransform.h"

#include "engine/2d/Node.h"

namespace engine {

// ---- MoveBy ----

MoveBy* MoveBy::create(float d, const Point& delta)
{
    auto* action = new MoveBy();
    // The init result is ignored because it always returns true.
    action->initWithDuration(d, delta);
    action->autorelease();
    return action;
}

bool MoveBy::initWithDuration(float d, const Point& delta)
{
    ActionInterval::initWithDuration(d);
    _positionDelta = delta;
    return true;
}

MoveBy* MoveBy::clone() const
{
    // Copies only the duration and the delta; start positions are set again when the copy starts.
    return create(_duration, _positionDelta);
}

MoveBy* MoveBy::reverse() const
{
    return create(_duration, -_positionDelta);
}

void MoveBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _startPosition = _previousPosition = target->getPosition();
}

void MoveBy::update(float t)
{
    if (_target == nullptr)
        return;
    const Point current = _target->getPosition();
    // Example: start (0,0), delta (100,0). At t 0.5 it writes (50,0). Other code then moves the
    // node to (60,10), so the start shifts by (10,10) to (10,10), and at t 1 it writes (110,10).
    _startPosition = _startPosition + (current - _previousPosition);
    const Point next = _startPosition + _positionDelta * t;
    _target->setPosition(next);
    _previousPosition = next;
}

// ---- MoveTo ----

MoveTo* MoveTo::create(float d, const Point& end)
{
    auto* action = new MoveTo();
    action->initWithDuration(d, end);
    action->autorelease();
    return action;
}

bool MoveTo::initWithDuration(float d, const Point& end)
{
    // The delta stays zero until the action starts.
    MoveBy::initWithDuration(d, Point::ZERO);
    _endPosition = end;
    return true;
}

MoveTo* MoveTo::clone() const
{
    return create(_duration, _endPosition);
}

MoveBy* MoveTo::reverse() const
{
    return MoveBy::create(_duration, -_positionDelta);
}

void MoveTo::startWithTarget(Node* target)
{
    MoveBy::startWithTarget(target);
    // Measured from the same position the base class just recorded. Example: from (20,0) to
    // (100,0) gives a delta of (80,0).
    _positionDelta = _endPosition - target->getPosition();
}

// ---- RotateBy ----

RotateBy* RotateBy::create(float d, float deltaAngle)
{
    // The same delta is used for both skew angles.
    return create(d, deltaAngle, deltaAngle);
}

RotateBy* RotateBy::create(float d, float deltaAngleX, float deltaAngleY)
{
    auto* action = new RotateBy();
    action->initWithDuration(d, deltaAngleX, deltaAngleY);
    action->autorelease();
    return action;
}

bool RotateBy::initWithDuration(float d, float deltaAngleX, float deltaAngleY)
{
    ActionInterval::initWithDuration(d);
    _deltaAngleX = deltaAngleX;
    _deltaAngleY = deltaAngleY;
    return true;
}

RotateBy* RotateBy::clone() const
{
    return create(_duration, _deltaAngleX, _deltaAngleY);
}

RotateBy* RotateBy::reverse() const
{
    return create(_duration, -_deltaAngleX, -_deltaAngleY);
}

void RotateBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // The start is read only here, so unlike MoveBy, turns made by others while it runs are
    // overwritten.
    _startAngleX = target->getRotationSkewX();
    _startAngleY = target->getRotationSkewY();
}

void RotateBy::update(float t)
{
    if (_target == nullptr)
        return;
    _target->setRotationSkewX(_startAngleX + _deltaAngleX * t);
    _target->setRotationSkewY(_startAngleY + _deltaAngleY * t);
}

// ---- ScaleTo ----

ScaleTo* ScaleTo::create(float d, float s)
{
    auto* action = new ScaleTo();
    action->initWithDuration(d, s, s, s);
    action->autorelease();
    return action;
}

bool ScaleTo::initWithDuration(float d, float sx, float sy, float sz)
{
    ActionInterval::initWithDuration(d);
    _endScaleX = sx;
    _endScaleY = sy;
    _endScaleZ = sz;
    return true;
}

ScaleTo* ScaleTo::clone() const
{
    // Built through the three-scale init directly, because create takes only one scale.
    auto* action = new ScaleTo();
    action->initWithDuration(_duration, _endScaleX, _endScaleY, _endScaleZ);
    action->autorelease();
    return action;
}

ScaleTo* ScaleTo::reverse() const
{
    return nullptr;
}

void ScaleTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _startScaleX = target->getScaleX();
    _startScaleY = target->getScaleY();
    _startScaleZ = target->getScaleZ();
    // Example: from scale 2 to 0.5 the delta is -1.5, and at t 0.5 the scale becomes 1.25.
    _deltaX = _endScaleX - _startScaleX;
    _deltaY = _endScaleY - _startScaleY;
    _deltaZ = _endScaleZ - _startScaleZ;
}

void ScaleTo::update(float t)
{
    if (_target == nullptr)
        return;
    _target->setScaleX(_startScaleX + _deltaX * t);
    _target->setScaleY(_startScaleY + _deltaY * t);
    _target->setScaleZ(_startScaleZ + _deltaZ * t);
}

} // namespace engine
