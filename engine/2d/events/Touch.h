#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {

// One finger on the screen. Points are in design units with y measured down from the top of
// the viewport; the getLocation family converts them to GL coordinates (y up).
class Touch : public Ref
{
public:
    // How a layer wants its touches: all of a phase at once, or each on its own.
    enum class DispatchMode
    {
        ALL_AT_ONCE = 0,
        ONE_BY_ONE = 1,
    };

    Touch();

    Point getLocation() const;
    Point getPreviousLocation() const;
    Point getStartLocation() const;

    Point getLocationInView() const { return _point; }
    Point getPreviousLocationInView() const { return _prevPoint; }
    Point getStartLocationInView() const { return _startPoint; }

    // Moves the current point into the previous one; the first call also fixes the start point.
    void setTouchInfo(int id, float x, float y);
    int getID() const { return _id; }

private:
    int _id = 0;
    bool _startPointCaptured = false;
    Point _startPoint;
    Point _point;
    Point _prevPoint;
};

} // namespace engine
