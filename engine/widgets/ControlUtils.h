#pragma once

#include "engine/base/Geometry.h"

namespace engine::extension {

class ControlUtils
{
public:
    // The smallest rectangle holding both.
    static Rect RectUnion(const Rect& src1, const Rect& src2);
};

} // namespace engine::extension
