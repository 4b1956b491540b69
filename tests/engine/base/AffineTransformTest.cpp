/*
 * Checks the engine's 2-D affine transform helpers against hand-worked numbers. It covers applying
 * a transform to points and rectangles, building translations and rotations, concatenating,
 * inverting, and taking the affine part of a 4x4 matrix. Applied to a point, the six fields give
 * x' = a*x + c*y + tx and y' = b*x + d*y + ty, as the PointApplication expectations show. The
 * shared constants kT1 and kT2 feed several tests, and the two helpers compare results field by
 * field.
 */
#include "engine/base/AffineTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/type_ptr.hpp>

using engine::AffineTransform;
using engine::Point;
using engine::Rect;

namespace {

// EXPECT_FLOAT_EQ allows a few units in the last place, so results built from sums of products
// need not match bit for bit.
void expectTransform(const AffineTransform& t, float a, float b, float c, float d, float tx, float ty)
{
    EXPECT_FLOAT_EQ(t.a, a);
    EXPECT_FLOAT_EQ(t.b, b);
    EXPECT_FLOAT_EQ(t.c, c);
    EXPECT_FLOAT_EQ(t.d, d);
    EXPECT_FLOAT_EQ(t.tx, tx);
    EXPECT_FLOAT_EQ(t.ty, ty);
}

void expectRect(const Rect& r, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(r.origin.x, x);
    EXPECT_FLOAT_EQ(r.origin.y, y);
    EXPECT_FLOAT_EQ(r.size.width, w);
    EXPECT_FLOAT_EQ(r.size.height, h);
}

// Every entry is distinct, so a swapped field or a product in the wrong order shows up as a wrong
// number. kT1's determinant is 1*4 - 2*3 = -2.
const AffineTransform kT1(1, 2, 3, 4, 5, 6);
const AffineTransform kT2(7, 8, 9, 10, 11, 12);

} // namespace

TEST(AffineTransformTest, IdentityIsTheDefault)
{
    expectTransform(AffineTransform(), 1, 0, 0, 1, 0, 0);
    expectTransform(AffineTransform::IDENTITY, 1, 0, 0, 1, 0, 0);
}

TEST(AffineTransformTest, PointApplication)
{
    const Point p = engine::PointApplyAffineTransform(Point(7, 8), kT1);
    EXPECT_EQ(p.x, 36.0f); // 1*7 + 3*8 + 5
    EXPECT_EQ(p.y, 52.0f); // 2*7 + 4*8 + 6
}

// 2^24 + 1 + 1 is 2^24 in float arithmetic but 2^24 + 2 when summed in double.
TEST(AffineTransformTest, PointApplicationSumsInDoublePrecision)
{
    // Exact EXPECT_EQ here, because adjacent floats at 2^24 are 2 apart, so 16777218 is the only
    // right answer and any float rounding in the sum loses it.
    const AffineTransform t(1, 0, 1, 1, 1, 0);
    const Point p = engine::PointApplyAffineTransform(Point(16777216.0f, 1.0f), t);
    EXPECT_EQ(p.x, 16777218.0f);
}

// The result is the axis-aligned box around the four transformed corners, which may have a
// different width, height and smallest corner than the input.
TEST(AffineTransformTest, RectApplicationGivesTheBoundingBox)
{
    // A quarter turn: (x, y) -> (-y, x).
    expectRect(engine::RectApplyAffineTransform(Rect(0, 0, 10, 20), AffineTransform(0, 1, -1, 0, 0, 0)),
               -20, 0, 20, 10);
    // A mirror flips which corner is smallest.
    expectRect(engine::RectApplyAffineTransform(Rect(0, 0, 10, 20), AffineTransform(-1, 0, 0, 1, 3, 4)),
               -7, 4, 10, 20);
    // Corners x 1..3 map to 2*1+5 = 7 .. 2*3+5 = 11, a width of 4; y 1..4 maps to 8..11, a height
    // of 3.
    expectRect(engine::RectApplyAffineTransform(Rect(1, 1, 2, 3), AffineTransform(2, 0, 0, 1, 5, 7)), 7, 8,
               4, 3);
}

TEST(AffineTransformTest, RectApplicationByMatrix)
{
    // glm indexes column first, so m[3][0] and m[3][1] are the translation, and the result matches
    // the affine case with the same numbers.
    engine::Mat4 m(1.0f);
    m[0][0] = 2.0f; // x scale
    m[3][0] = 5.0f; // x translation
    m[3][1] = 7.0f; // y translation
    m[3][2] = 9.0f; // z translation does not move a 2-D rectangle
    expectRect(engine::RectApplyTransform(Rect(1, 1, 2, 3), m), 7, 8, 4, 3);

    // Columns (0,1) and (-1,0) send x to (0, x) and y to (-y, 0), the same quarter turn as the
    // affine test, so the box is the same.
    engine::Mat4 quarterTurn(0.0f);
    quarterTurn[0] = glm::vec4(0, 1, 0, 0);
    quarterTurn[1] = glm::vec4(-1, 0, 0, 0);
    quarterTurn[2] = glm::vec4(0, 0, 1, 0);
    quarterTurn[3] = glm::vec4(0, 0, 0, 1);
    expectRect(engine::RectApplyTransform(Rect(0, 0, 10, 20), quarterTurn), -20, 0, 20, 10);
}

TEST(AffineTransformTest, Translate)
{
    // The translation passes through the existing matrix first: tx = 5 + 1*1 + 3*1 = 9 and ty = 6
    // + 2*1 + 4*1 = 12.
    expectTransform(engine::AffineTransformTranslate(kT1, 1, 1), 1, 2, 3, 4, 9, 12);
    // With a diagonal scale: tx = 1 + 2*1 = 3 and ty = 1 + 3*1 = 4.
    expectTransform(engine::AffineTransformTranslate(AffineTransform(2, 0, 0, 3, 1, 1), 1, 1), 2, 0, 0, 3, 3, 4);
}

TEST(AffineTransformTest, RotateIdentityByQuarterTurn)
{
    // cos(pi/2) in float is not exactly zero, so a and d get a tolerance, while tx and ty must
    // stay exactly 0.
    const AffineTransform r = engine::AffineTransformRotate(AffineTransform::IDENTITY, static_cast<float>(M_PI / 2));
    EXPECT_NEAR(r.a, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(r.b, 1.0f);
    EXPECT_FLOAT_EQ(r.c, -1.0f);
    EXPECT_NEAR(r.d, 0.0f, 1e-6f);
    EXPECT_EQ(r.tx, 0.0f);
    EXPECT_EQ(r.ty, 0.0f);
}

TEST(AffineTransformTest, RotateKeepsTranslation)
{
    const float angle = 0.5f;
    // Expected values are a' = a*cos + c*sin, b' = b*cos + d*sin, c' = c*cos - a*sin and d' =
    // d*cos - b*sin, with tx and ty unchanged.
    const float s = std::sin(angle), c0 = std::cos(angle);
    expectTransform(engine::AffineTransformRotate(kT1, angle), 1 * c0 + 3 * s, 2 * c0 + 4 * s, 3 * c0 - 1 * s,
                    4 * c0 - 2 * s, 5, 6);
}

TEST(AffineTransformTest, ConcatAppliesFirstThenSecond)
{
    // a = 1*7 + 2*9 = 25, c = 3*7 + 4*9 = 57, tx = 5*7 + 6*9 + 11 = 100, ty = 5*8 + 6*10 + 12 =
    // 112.
    expectTransform(engine::AffineTransformConcat(kT1, kT2), 25, 28, 57, 64, 100, 112);

    const Point p(-3, 2);
    const Point viaConcat = engine::PointApplyAffineTransform(p, engine::AffineTransformConcat(kT1, kT2));
    const Point stepwise =
        engine::PointApplyAffineTransform(engine::PointApplyAffineTransform(p, kT1), kT2);
    EXPECT_FLOAT_EQ(viaConcat.x, stepwise.x);
    EXPECT_FLOAT_EQ(viaConcat.y, stepwise.y);

    // Translate then scale differs from scale then translate.
    const AffineTransform move(1, 0, 0, 1, 10, 0);
    const AffineTransform scale(2, 0, 0, 2, 0, 0);
    // Move first, then scale: (1 + 10) * 2 = 22. Scale first, then move: 1*2 + 10 = 12.
    EXPECT_EQ(engine::PointApplyAffineTransform(Point(1, 1), engine::AffineTransformConcat(move, scale)).x, 22.0f);
    EXPECT_EQ(engine::PointApplyAffineTransform(Point(1, 1), engine::AffineTransformConcat(scale, move)).x, 12.0f);
}

TEST(AffineTransformTest, InvertUndoesTheTransform)
{
    // With det = -2: a' = 4/-2 = -2, c' = -3/-2 = 1.5, tx' = -(5*-2 + 6*1.5) = 1, ty' = -(5*1 +
    // 6*-0.5) = -2.
    const AffineTransform inv = engine::AffineTransformInvert(kT1);
    expectTransform(inv, -2, 1, 1.5f, -0.5f, 1, -2);
    const Point back = engine::PointApplyAffineTransform(engine::PointApplyAffineTransform(Point(3, -4), kT1), inv);
    EXPECT_NEAR(back.x, 3.0f, 1e-5f);
    EXPECT_NEAR(back.y, -4.0f, 1e-5f);
}

TEST(AffineTransformTest, InvertOfSingularGivesInfinities)
{
    // The determinant 1*4 - 2*2 is 0, and dividing by it yields infinities rather than an error.
    const AffineTransform inv = engine::AffineTransformInvert(AffineTransform(1, 2, 2, 4, 0, 0));
    EXPECT_TRUE(std::isinf(inv.a));
    EXPECT_TRUE(std::isinf(inv.b));
    EXPECT_TRUE(std::isinf(inv.d));
}

TEST(AffineTransformTest, TwoDimensionalPartOfMatrix)
{
    // Filling with 0..15 makes each output name its source index: a = m[0], b = m[1], c = m[4], d
    // = m[5], tx = m[12], ty = m[13], the column-major GL layout.
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<float>(i);
    AffineTransform t;
    engine::GLToCGAffine(m, &t);
    expectTransform(t, 0, 1, 4, 5, 12, 13);

    // value_ptr exposes the same column-major layout, so a translation column (8, 9) becomes tx
    // and ty over an identity 2x2 part.
    engine::Mat4 translation(1.0f);
    translation[3] = glm::vec4(8, 9, 0, 1);
    engine::GLToCGAffine(glm::value_ptr(translation), &t);
    expectTransform(t, 1, 0, 0, 1, 8, 9);
}
