/*
 * Implements 2-D affine transforms held as the six coefficients a, b, c, d, tx, ty, and applies
 * them, or a 4x4 matrix, to points and rectangles. Rectangles are mapped by transforming all four
 * corners and taking their axis-aligned bounds with one shared helper. The compose functions
 * return new values and leave their inputs unchanged.
 */
#include "engine/base/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace engine {

const AffineTransform AffineTransform::IDENTITY;

namespace {

// Needs a count of at least 1, since corners[0] seeds the extremes.
Rect boundingRect(const Point* corners, int count)
{
    float minX = corners[0].x, maxX = corners[0].x;
    float minY = corners[0].y, maxY = corners[0].y;
    for (int i = 1; i < count; ++i)
    {
        minX = std::min(minX, corners[i].x);
        maxX = std::max(maxX, corners[i].x);
        minY = std::min(minY, corners[i].y);
        maxY = std::max(maxY, corners[i].y);
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

} // namespace

Point PointApplyAffineTransform(const Point& point, const AffineTransform& t)
{
    // Products are summed in double and narrowed once; e.g. a 2, c 0, tx 1 maps (3, 4) to x 7.
    const double x = static_cast<double>(t.a) * point.x + static_cast<double>(t.c) * point.y + t.tx;
    const double y = static_cast<double>(t.b) * point.x + static_cast<double>(t.d) * point.y + t.ty;
    return Point(static_cast<float>(x), static_cast<float>(y));
}

Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& t)
{
    // All four corners are needed: under a 90-degree rotation the extremes come from different
    // corners than the input's min and max.
    const Point corners[4] = {
        PointApplyAffineTransform(Point(rect.getMinX(), rect.getMinY()), t),
        PointApplyAffineTransform(Point(rect.getMaxX(), rect.getMinY()), t),
        PointApplyAffineTransform(Point(rect.getMinX(), rect.getMaxY()), t),
        PointApplyAffineTransform(Point(rect.getMaxX(), rect.getMaxY()), t),
    };
    return boundingRect(corners, 4);
}

Rect RectApplyTransform(const Rect& rect, const Mat4& matrix)
{
    const float xs[4] = {rect.getMinX(), rect.getMaxX(), rect.getMinX(), rect.getMaxX()};
    const float ys[4] = {rect.getMinY(), rect.getMinY(), rect.getMaxY(), rect.getMaxY()};
    Point corners[4];
    for (int i = 0; i < 4; ++i)
    {
        // Corners are taken at z 0, w 1, and only x and y of the product are kept.
        const glm::vec4 p = matrix * glm::vec4(xs[i], ys[i], 0.0f, 1.0f);
        corners[i] = Point(p.x, p.y);
    }
    return boundingRect(corners, 4);
}

AffineTransform AffineTransformTranslate(const AffineTransform& t, float x, float y)
{
    // The offset passes through t's linear part, so the translation happens before t; e.g. with a
    // 2 and x 1, tx grows by 2.
    return AffineTransform(t.a, t.b, t.c, t.d, t.tx + t.a * x + t.c * y, t.ty + t.b * x + t.d * y);
}

AffineTransform AffineTransformRotate(const AffineTransform& t, float angle)
{
    const float s = std::sin(angle);
    const float c0 = std::cos(angle);
    return AffineTransform(t.a * c0 + t.c * s, t.b * c0 + t.d * s, t.c * c0 - t.a * s, t.d * c0 - t.b * s,
                           t.tx, t.ty);
}

// Row-vector product t1 * t2; e.g. t1 translating by tx 5 followed by t2 scaling by a 2 gives tx
// 10.
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2)
{
    return AffineTransform(t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d, t1.c * t2.a + t1.d * t2.c,
                           t1.c * t2.b + t1.d * t2.d, t1.tx * t2.a + t1.ty * t2.c + t2.tx,
                           t1.tx * t2.b + t1.ty * t2.d + t2.ty);
}

AffineTransform AffineTransformInvert(const AffineTransform& t)
{
    // IEEE division: a zero determinant yields infinities rather than a trap.
    const float k = 1.0f / (t.a * t.d - t.b * t.c);
    // Closed-form 2x2 inverse with the offset mapped back; e.g. a = d = 2 with tx 4 inverts to a =
    // d = 0.5 with tx -2.
    return AffineTransform(k * t.d, -k * t.b, -k * t.c, k * t.a, k * (t.c * t.ty - t.d * t.tx),
                           k * (t.b * t.tx - t.a * t.ty));
}

void GLToCGAffine(const float* m, AffineTransform* t)
{
    t->a = m[0];
    t->b = m[1];
    // Indices 4 and 5 are the second column's top entries; 12 and 13 are the fourth column's,
    // which hold the translation.
    t->c = m[4];
    t->d = m[5];
    t->tx = m[12];
    t->ty = m[13];
}

} // namespace engine
