#pragma once

#include "engine/base/Geometry.h"

// The visible rectangle of the screen and its edge and centre points; every layout of the
// game is expressed through these.
class VisibleRect
{
public:
    static engine::Rect getVisibleRect();
    static engine::Point left();
    static engine::Point right();
    static engine::Point top();
    static engine::Point bottom();
    static engine::Point center();

    // Forgets the cached rectangle (a test or a new design resolution reads it again).
    static void reset();

private:
    static void lazyInit();
    static engine::Rect s_visibleRect;
};
