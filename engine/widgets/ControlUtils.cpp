/*
 * Computes the bounding rectangle of two rectangles from their extreme edges.
 */
#include "engine/widgets/ControlUtils.h"

#include <algorithm>

namespace engine::extension {

Rect ControlUtils::RectUnion(const Rect& src1, const Rect& src2)
{
    const float x1 = std::min(src1.getMinX(), src2.getMinX());
    const float y1 = std::min(src1.getMinY(), src2.getMinY());
    const float x2 = std::max(src1.getMaxX(), src2.getMaxX());
    const float y2 = std::max(src1.getMaxY(), src2.getMaxY());
    // Example: (0,0,2,2) and (1,1,3,1) give corners (0,0) and (4,2), so Rect(0,0,4,2).
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

} // namespace engine::extension
