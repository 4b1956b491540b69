#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Mat4.h"

namespace engine {

// Maps (x, y) to (a x + c y + tx, b x + d y + ty). Default-constructed it is the identity.
struct AffineTransform
{
    float a, b, c, d;
    float tx, ty;

    static const AffineTransform IDENTITY;

    constexpr AffineTransform() : a(1.0f), b(0.0f), c(0.0f), d(1.0f), tx(0.0f), ty(0.0f) {}
    constexpr AffineTransform(float aa, float bb, float cc, float dd, float x, float y)
        : a(aa), b(bb), c(cc), d(dd), tx(x), ty(y)
    {
    }
};

Point PointApplyAffineTransform(const Point& point, const AffineTransform& t);
// The bounding rectangle of the four transformed corners.
Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& t);
Rect RectApplyTransform(const Rect& rect, const Mat4& matrix);

AffineTransform AffineTransformTranslate(const AffineTransform& t, float x, float y);
// Angle in radians.
AffineTransform AffineTransformRotate(const AffineTransform& t, float angle);
// t1 applied first, then t2.
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2);
// A singular transform gives infinities.
AffineTransform AffineTransformInvert(const AffineTransform& t);

// The 2-D part of a column-major 4x4 matrix (16 floats).
void GLToCGAffine(const float* m, AffineTransform* t);

} // namespace engine
