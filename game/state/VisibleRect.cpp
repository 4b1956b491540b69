#include "game/state/VisibleRect.h"

#include "engine/director/Director.h"

using engine::Point;
using engine::Rect;

Rect VisibleRect::s_visibleRect;

void VisibleRect::lazyInit()
{
    if (s_visibleRect.size.width == 0.0f && s_visibleRect.size.height == 0.0f) {
        engine::Director* director = engine::Director::getInstance();
        s_visibleRect.origin = director->getVisibleOrigin();
        s_visibleRect.size = director->getVisibleSize();
    }
}

void VisibleRect::reset()
{
    s_visibleRect = Rect();
}

Rect VisibleRect::getVisibleRect()
{
    lazyInit();
    return s_visibleRect;
}

Point VisibleRect::left()
{
    lazyInit();
    return Point(s_visibleRect.origin.x, s_visibleRect.origin.y + s_visibleRect.size.height / 2);
}

Point VisibleRect::right()
{
    lazyInit();
    return Point(s_visibleRect.origin.x + s_visibleRect.size.width, s_visibleRect.origin.y + s_visibleRect.size.height / 2);
}

Point VisibleRect::top()
{
    lazyInit();
    return Point(s_visibleRect.origin.x + s_visibleRect.size.width / 2, s_visibleRect.origin.y + s_visibleRect.size.height);
}

Point VisibleRect::bottom()
{
    lazyInit();
    return Point(s_visibleRect.origin.x + s_visibleRect.size.width / 2, s_visibleRect.origin.y);
}

Point VisibleRect::center()
{
    lazyInit();
    return Point(s_visibleRect.origin.x + s_visibleRect.size.width / 2,
                 s_visibleRect.origin.y + s_visibleRect.size.height / 2);
}
