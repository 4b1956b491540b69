/*
 * Stores a touch's raw view points and converts them to GL coordinates on request through the
 * engine context.
 */
#include "engine/2d/events/Touch.h"

#include "engine/2d/Scene.h"
#include "engine/base/EngineContext.h"

namespace engine {

Touch::Touch() = default;

Point Touch::getLocation() const
{
    return EngineContext::get()->convertToGL(_point);
}

Point Touch::getPreviousLocation() const
{
    return EngineContext::get()->convertToGL(_prevPoint);
}

Point Touch::getStartLocation() const
{
    return EngineContext::get()->convertToGL(_startPoint);
}

void Touch::setTouchInfo(int id, float x, float y)
{
    _id = id;
    // Example: calls with (10, 20) and then (15, 25) leave previous (10, 20), current (15, 25) and
    // start (10, 20).
    _prevPoint = _point;
    _point = Point(x, y);
    if (!_startPointCaptured) {
        _startPoint = _point;
        _startPointCaptured = true;
    }
}

} // namespace engine
