/*
 * Gives points, sizes and rectangles their zero constants, component-wise equality within an
 * absolute FLT_EPSILON, edge-inclusive hit tests and parsers of the brace forms. PointFromString
 * and SizeFromString hand text to splitForm and read its two pieces with atof. RectFromString
 * first finds the outer braces and the comma between the halves, then gives each half to
 * splitForm, and any failure on that path yields ZERO.
 */
#include "engine/base/Geometry.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace engine {

const Point Point::ZERO;
const Size Size::ZERO;
const Rect Rect::ZERO;

namespace {

bool nearlyEqual(float a, float b)
{
    // The tolerance is absolute: from magnitude 1 upward neighbouring floats lie at least
    // FLT_EPSILON apart, so there only identical values compare equal.
    return std::fabs(a - b) < FLT_EPSILON;
}

float readFloat(const std::string& piece)
{
    // atof reads a leading number and ignores what follows, so a piece such as "abc" reads as 0
    // rather than failing.
    return static_cast<float>(std::atof(piece.c_str()));
}

// The shared step of the parsers: "{a,b}" into two non-empty pieces.
bool splitForm(const std::string& text, std::string& first, std::string& second)
{
    if (text.empty())
        return false;
    const size_t open = text.find('{');
    const size_t close = text.find('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;

    const std::string inner = text.substr(open + 1, close - open - 1);
    // Nested braces are refused here, so "{{1,2},{3,4}}" fails as a point, because its first '}'
    // leaves the inner text "{1,2".
    if (inner.empty() || inner.find_first_of("{}") != std::string::npos)
        return false;

    const size_t comma = inner.find(',');
    if (comma == std::string::npos || inner.find(',', comma + 1) != std::string::npos)
        return false;
    first = inner.substr(0, comma);
    second = inner.substr(comma + 1);
    return !first.empty() && !second.empty();
}

} // namespace

bool Point::equals(const Point& o) const
{
    return nearlyEqual(x, o.x) && nearlyEqual(y, o.y);
}

bool Size::equals(const Size& o) const
{
    return nearlyEqual(width, o.width) && nearlyEqual(height, o.height);
}

void Rect::setRect(float x, float y, float w, float h)
{
    origin = Point(x, y);
    size = Size(w, h);
}

bool Rect::equals(const Rect& o) const
{
    return origin.equals(o.origin) && size.equals(o.size);
}

bool Rect::containsPoint(const Point& p) const
{
    return p.x >= getMinX() && p.x <= getMaxX() && p.y >= getMinY() && p.y <= getMaxY();
}

bool Rect::intersectsRect(const Rect& r) const
{
    return !(getMaxX() < r.getMinX() || r.getMaxX() < getMinX() || getMaxY() < r.getMinY() ||
             r.getMaxY() < getMinY());
}

Point PointFromString(const std::string& text)
{
    std::string x, y;
    if (!splitForm(text, x, y))
        return Point::ZERO;
    return Point(readFloat(x), readFloat(y));
}

Size SizeFromString(const std::string& text)
{
    std::string w, h;
    if (!splitForm(text, w, h))
        return Size::ZERO;
    return Size(readFloat(w), readFloat(h));
}

Rect RectFromString(const std::string& text)
{
    if (text.empty())
        return Rect::ZERO;

    const size_t open = text.find('{');
    size_t close = text.find('}');
    // Moves close on to the third '}', the outer one: in "{{1,2},{3,4}}" the finds give 5, then
    // 11, then 12. With fewer than three, close becomes npos and the text is refused.
    for (int more = 0; more < 2 && close != std::string::npos; ++more)
        close = text.find('}', close + 1);
    if (open == std::string::npos || close == std::string::npos || close < open)
        return Rect::ZERO;

    const std::string content = text.substr(open + 1, close - open - 1);
    const size_t pointEnd = content.find('}');
    if (pointEnd == std::string::npos)
        return Rect::ZERO;
    // Searching from the point's '}' skips the comma inside the point, so the content
    // "{1,2},{3,4}" splits at 5 into "{1,2}" and "{3,4}".
    const size_t comma = content.find(',', pointEnd);
    if (comma == std::string::npos)
        return Rect::ZERO;

    std::string x, y, w, h;
    if (!splitForm(content.substr(0, comma), x, y) || !splitForm(content.substr(comma + 1), w, h))
        return Rect::ZERO;
    return Rect(readFloat(x), readFloat(y), readFloat(w), readFloat(h));
}

} // namespace engine
