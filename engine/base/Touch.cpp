/*
 * Keeps each touch point as passed to setTouchInfo and converts it through the director's
 * convertToGL only when it is read.
 */
#include "engine/base/Touch.h"

#include "engine/2d/Scene.h"
#include "engine/base/Director.h"

namespace engine {

Touch::Touch() = default;

Point Touch::getLocation() const
{
    return Director::getInstance()->convertToGL(_point);
}

Point Touch::getPreviousLocation() const
{
    return Director::getInstance()->convertToGL(_prevPoint);
}

Point Touch::getStartLocation() const
{
    return Director::getInstance()->convertToGL(_startPoint);
}

void Touch::setTouchInfo(int id, float x, float y)
{
    _id = id;
    // The old current point becomes the previous one before it is overwritten, so the previous
    // location trails by exactly one update.
    _prevPoint = _point;
    _point = Point(x, y);
    // The start point is captured on the first update only; later updates never move it.
    if (!_startPointCaptured) {
        _startPoint = _point;
        _startPointCaptured = true;
    }
}

} // namespace engine
