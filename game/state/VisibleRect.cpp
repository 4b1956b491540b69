/*
 * Derives the screen's visible rectangle from the director's visible origin and size, and from it
 * the midpoints of the four edges and the centre; each point calls getVisibleRect afresh, so no
 * state is kept between calls.
 */
#include "game/state/VisibleRect.h"

#include "engine/director/Director.h"

using engine::Point;
using engine::Rect;

Rect VisibleRect::getVisibleRect()
{
    engine::Director* director = engine::Director::getInstance();
    const Point origin = director->getVisibleOrigin();
    const engine::Size size = director->getVisibleSize();
    return Rect(origin.x, origin.y, size.width, size.height);
}

Point VisibleRect::left()
{
    const Rect r = getVisibleRect();
    return Point(r.origin.x, r.origin.y + r.size.height / 2);
}

Point VisibleRect::right()
{
    const Rect r = getVisibleRect();
    return Point(r.origin.x + r.size.width, r.origin.y + r.size.height / 2);
}

Point VisibleRect::top()
{
    const Rect r = getVisibleRect();
    // Example: with origin (0, 0) and size 640 by 960, top gives (320, 960) and bottom gives (320,
    // 0).
    return Point(r.origin.x + r.size.width / 2, r.origin.y + r.size.height);
}

Point VisibleRect::bottom()
{
    const Rect r = getVisibleRect();
    return Point(r.origin.x + r.size.width / 2, r.origin.y);
}

Point VisibleRect::center()
{
    const Rect r = getVisibleRect();
    return Point(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
}
