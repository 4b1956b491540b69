#pragma once

#include <string>

namespace engine {

// Positions, sizes and rectangles in design-resolution points; plain values, copied freely.
struct Point
{
    float x;
    float y;

    static const Point ZERO;

    constexpr Point() : x(0.0f), y(0.0f) {}
    constexpr Point(float xx, float yy) : x(xx), y(yy) {}

    Point operator+(const Point& o) const { return Point(x + o.x, y + o.y); }
    Point operator-(const Point& o) const { return Point(x - o.x, y - o.y); }
    Point operator-() const { return Point(-x, -y); }
    Point operator*(float s) const { return Point(x * s, y * s); }
    Point operator/(float s) const { return Point(x / s, y / s); }

    // Both coordinates within FLT_EPSILON (strictly).
    bool equals(const Point& o) const;
};

struct Size
{
    float width;
    float height;

    static const Size ZERO;

    constexpr Size() : width(0.0f), height(0.0f) {}
    constexpr Size(float w, float h) : width(w), height(h) {}

    Size operator*(float s) const { return Size(width * s, height * s); }

    bool equals(const Size& o) const;
};

struct Rect
{
    Point origin;
    Size size;

    static const Rect ZERO;

    constexpr Rect() : origin(), size() {}
    constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}

    void setRect(float x, float y, float w, float h);

    bool equals(const Rect& o) const;

    float getMinX() const { return origin.x; }
    float getMaxX() const { return origin.x + size.width; }
    float getMinY() const { return origin.y; }
    float getMaxY() const { return origin.y + size.height; }

    // Every edge counts as inside.
    bool containsPoint(const Point& p) const;
    // Rectangles that only touch along an edge or at a corner intersect.
    bool intersectsRect(const Rect& r) const;
};

// Property-list forms "{x,y}", "{w,h}" and "{{x,y},{w,h}}"; malformed text gives ZERO.
Point PointFromString(const std::string& text);
Size SizeFromString(const std::string& text);
Rect RectFromString(const std::string& text);

} // namespace engine
