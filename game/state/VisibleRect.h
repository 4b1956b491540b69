#pragma once

#include "engine/base/Geometry.h"

// The visible rectangle of the screen and its edge and centre points; every layout of the
// game is expressed through these. Read from the director on every call, so a resized window
// or a new design resolution shows in the next screen built.
class VisibleRect
{
public:
    static engine::Rect getVisibleRect();
    static engine::Point left();
    static engine::Point right();
    static engine::Point top();
    static engine::Point bottom();
    static engine::Point center();
};
