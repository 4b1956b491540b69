/*
 * Checks engine's Point, Size and Rect: their zero constants and defaults, and their arithmetic.
 * It also checks component-wise equality within a tolerance below FLT_EPSILON, and rectangle
 * edges, containment and intersection, which count the boundary as inside. Finally it checks the
 * lenient parsing of the brace forms {a,b} and {{x,y},{w,h}}. Most tests run a table of cases in a
 * loop, with SCOPED_TRACE naming the case that failed.
 */
#include "engine/base/Geometry.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

using engine::Point;
using engine::Rect;
using engine::Size;

TEST(GeometryTest, ZeroValuesAndDefaults)
{
    EXPECT_EQ(Point::ZERO.x, 0.0f);
    EXPECT_EQ(Point::ZERO.y, 0.0f);
    EXPECT_EQ(Size::ZERO.width, 0.0f);
    EXPECT_EQ(Size::ZERO.height, 0.0f);
    EXPECT_TRUE(Rect::ZERO.equals(Rect(0, 0, 0, 0)));
    EXPECT_TRUE(Point().equals(Point::ZERO));
    EXPECT_TRUE(Size().equals(Size::ZERO));
    EXPECT_TRUE(Rect().equals(Rect::ZERO));
}

TEST(GeometryTest, PointArithmetic)
{
    const Point a(3.0f, -4.0f);
    const Point b(1.5f, 2.0f);
    EXPECT_TRUE((a + b).equals(Point(4.5f, -2.0f)));
    EXPECT_TRUE((a - b).equals(Point(1.5f, -6.0f)));
    EXPECT_TRUE((-a).equals(Point(-3.0f, 4.0f)));
    EXPECT_TRUE((a * 2.0f).equals(Point(6.0f, -8.0f)));
    // The factors and divisors keep every result exact in float.
    EXPECT_TRUE((a / 2.0f).equals(Point(1.5f, -2.0f)));
    EXPECT_TRUE((Size(2.0f, 3.0f) * 1.5f).equals(Size(3.0f, 4.5f)));
}

TEST(GeometryTest, EqualityWithinFltEpsilon)
{
    struct Case
    {
        float dx, dy;
        bool equal;
    };
    // Each difference is applied to one component at a time. Only a difference strictly less than
    // FLT_EPSILON counts as equal, so FLT_EPSILON itself fails and so does 1e-6 in either sign or
    // axis.
    const Case cases[] = {
        {0.0f, 0.0f, true},
        {1e-8f, 0.0f, true},
        {0.0f, -1e-8f, true},
        {FLT_EPSILON / 2, FLT_EPSILON / 2, true},
        {FLT_EPSILON, 0.0f, false}, // strictly less
        {1e-6f, 0.0f, false},
        {0.0f, 1e-6f, false},
        {-1e-6f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "dx=" << c.dx << " dy=" << c.dy);
        EXPECT_EQ(Point(0, 0).equals(Point(c.dx, c.dy)), c.equal);
        // Both orders, so that equality does not depend on which side carries the offset.
        EXPECT_EQ(Point(c.dx, c.dy).equals(Point(0, 0)), c.equal);
        EXPECT_EQ(Size(0, 0).equals(Size(c.dx, c.dy)), c.equal);
        // Rect equality is checked through both its origin and its size.
        EXPECT_EQ(Rect(0, 0, 0, 0).equals(Rect(c.dx, c.dy, 0, 0)), c.equal);
        EXPECT_EQ(Rect(0, 0, 0, 0).equals(Rect(0, 0, c.dx, c.dy)), c.equal);
    }
}

TEST(GeometryTest, RectEdgesAndSetter)
{
    Rect r(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(r.getMinX(), 1.0f);
    // Max edges are origin plus size: 1+3=4 and 2+4=6.
    EXPECT_EQ(r.getMaxX(), 4.0f);
    EXPECT_EQ(r.getMinY(), 2.0f);
    EXPECT_EQ(r.getMaxY(), 6.0f);
    r.setRect(-1.0f, -2.0f, 10.0f, 20.0f);
    EXPECT_TRUE(r.origin.equals(Point(-1.0f, -2.0f)));
    EXPECT_TRUE(r.size.equals(Size(10.0f, 20.0f)));
}

TEST(GeometryTest, ContainsPointIncludesEveryEdge)
{
    const Rect r(0, 0, 10, 10);
    struct Case
    {
        Point p;
        bool inside;
    };
    // Every corner counts as inside, including the far one at (10,10); a step of 0.0001 past any
    // edge is outside.
    const Case cases[] = {
        {{0, 0}, true},          {{10, 10}, true},        {{0, 10}, true},        {{10, 0}, true},
        {{5, 5}, true},          {{10.0001f, 5}, false},  {{-0.0001f, 5}, false}, {{5, 10.0001f}, false},
        {{5, -0.0001f}, false},  {{-1, -1}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "(" << c.p.x << ", " << c.p.y << ")");
        EXPECT_EQ(r.containsPoint(c.p), c.inside);
    }
}

TEST(GeometryTest, IntersectsIncludesTouching)
{
    const Rect r(0, 0, 10, 10);
    struct Case
    {
        Rect other;
        bool intersects;
    };
    const Case cases[] = {
        {Rect(10, 0, 5, 5), true},      // shared edge
        {Rect(10, 10, 5, 5), true},     // shared corner
        {Rect(-5, -5, 5, 5), true},     // shared corner below left
        {Rect(2, 2, 1, 1), true},       // inside
        {Rect(-5, -5, 20, 20), true},   // covering
        {Rect(10.5f, 0, 5, 5), false},  // right of it
        {Rect(-5.5f, 0, 5, 5), false},  // left of it
        {Rect(0, 10.5f, 5, 5), false},  // above
        {Rect(0, -5.5f, 5, 5), false},  // below
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.other.origin.x << "," << c.other.origin.y);
        EXPECT_EQ(r.intersectsRect(c.other), c.intersects);
        // Checked both ways round, since intersection must not depend on which rect asks.
        EXPECT_EQ(c.other.intersectsRect(r), c.intersects);
    }
}

TEST(GeometryTest, PointAndSizeParsing)
{
    struct Case
    {
        const char* text;
        float first, second;
    };
    // A form counts when its first opening brace is followed by a closing brace, with exactly two
    // non-empty comma pieces between them and no brace inside; otherwise both values are 0. Text
    // around the form and any later form are ignored. Each piece is read leniently, so a
    // non-number such as a reads as 0 without failing the parse.
    const Case cases[] = {
        {"{3.5,-2}", 3.5f, -2.0f},
        {"{1e2,-0.5}", 100.0f, -0.5f},
        {"{ 1.5, 2}", 1.5f, 2.0f},       // atof skips leading blanks
        {"{a,4}", 0.0f, 4.0f},            // lenient number reading
        {"x{1,2}y", 1.0f, 2.0f},          // text around the braces is ignored
        {"{1,2}{5,6}", 1.0f, 2.0f},       // only the first form counts
        {"3,4", 0.0f, 0.0f},              // no braces
        {"{3}", 0.0f, 0.0f},              // one piece
        {"{3,4,5}", 0.0f, 0.0f},          // three pieces
        {"{,4}", 0.0f, 0.0f},             // empty first piece
        {"{3,}", 0.0f, 0.0f},             // empty second piece
        {"{{3,4}}", 0.0f, 0.0f},          // nested brace
        {"", 0.0f, 0.0f},
        {"{}", 0.0f, 0.0f},
        {"{3,4", 0.0f, 0.0f},             // unclosed
        {"3,4}", 0.0f, 0.0f},             // unopened
        {"}3,4{", 0.0f, 0.0f},            // closing before opening
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Point and Size must parse the same text the same way, so one table serves both.
        const Point p = engine::PointFromString(c.text);
        EXPECT_EQ(p.x, c.first);
        EXPECT_EQ(p.y, c.second);
        const Size s = engine::SizeFromString(c.text);
        EXPECT_EQ(s.width, c.first);
        EXPECT_EQ(s.height, c.second);
    }
}

TEST(GeometryTest, RectParsing)
{
    struct Case
    {
        const char* text;
        Rect expected;
    };
    // A rect needs an outer pair of braces around a point form, a comma and a size form. Text
    // after the outer closing brace, even a second rect or an extra brace, is ignored. A missing
    // brace or comma, or a wrong piece count, gives the zero rect.
    const Case cases[] = {
        {"{{0,0},{64,32}}", Rect(0, 0, 64, 32)},
        {"{{1.5,-2},{3,4}}", Rect(1.5f, -2, 3, 4)},
        {"{{1,2},{3,4}}trailing", Rect(1, 2, 3, 4)},
        {"{{1,2},{3,4}},{{9,9},{9,9}}", Rect(1, 2, 3, 4)},
        {"{{0,0},{64,32}}}", Rect(0, 0, 64, 32)},
        {"{{0,0},{64,32}", Rect()},        // last closing brace missing
        {"", Rect()},
        {"{0,0,64,32}", Rect()},           // flat form
        {"{{0,0}{64,32}}", Rect()},        // no comma between the forms
        {"{{0,0},{64}}", Rect()},          // size with one piece
        {"{{0,0},{64,32,1}}", Rect()},     // size with three pieces
        {"{{,0},{64,32}}", Rect()},        // empty piece in the point
        {"{{0,0},{,32}}", Rect()},         // empty piece in the size
        {"}}}{", Rect()},                  // braces in the wrong order
        {"{{0,0},64,32}}", Rect()},        // size without its opening brace
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const Rect r = engine::RectFromString(c.text);
        // Fields are compared exactly rather than with equals, since these parsed values must come
        // out exact.
        EXPECT_EQ(r.origin.x, c.expected.origin.x);
        EXPECT_EQ(r.origin.y, c.expected.origin.y);
        EXPECT_EQ(r.size.width, c.expected.size.width);
        EXPECT_EQ(r.size.height, c.expected.size.height);
    }
}
