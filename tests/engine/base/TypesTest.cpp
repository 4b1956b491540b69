/*
 * Pins down the named and default colours of the three colour types, how a Color4B is built from a
 * Color4F, and how an opaque Color3B compares with a Color4B. Repeated cases are table-driven, and
 * a SCOPED_TRACE or a streamed message names the failing row.
 */
#include "engine/base/Types.h"

#include <gtest/gtest.h>

#include <cmath>

using engine::Color3B;
using engine::Color4B;
using engine::Color4F;

TEST(TypesTest, NamedColours)
{
    // Each row holds a colour's name, a reference to its constant in each of the three types, and
    // the byte and float values expected of it.
    struct Row
    {
        const char* name;
        const Color3B& c3;
        const Color4B& c4;
        const Color4F& cf;
        Color3B bytes;
        Color4F floats;
    };
    const Row rows[] = {
        {"WHITE", Color3B::WHITE, Color4B::WHITE, Color4F::WHITE, {255, 255, 255}, {1, 1, 1, 1}},
        {"YELLOW", Color3B::YELLOW, Color4B::YELLOW, Color4F::YELLOW, {255, 255, 0}, {1, 1, 0, 1}},
        {"GREEN", Color3B::GREEN, Color4B::GREEN, Color4F::GREEN, {0, 255, 0}, {0, 1, 0, 1}},
        {"BLUE", Color3B::BLUE, Color4B::BLUE, Color4F::BLUE, {0, 0, 255}, {0, 0, 1, 1}},
        {"RED", Color3B::RED, Color4B::RED, Color4F::RED, {255, 0, 0}, {1, 0, 0, 1}},
        {"MAGENTA", Color3B::MAGENTA, Color4B::MAGENTA, Color4F::MAGENTA, {255, 0, 255}, {1, 0, 1, 1}},
        {"BLACK", Color3B::BLACK, Color4B::BLACK, Color4F::BLACK, {0, 0, 0}, {0, 0, 0, 1}},
        {"ORANGE", Color3B::ORANGE, Color4B::ORANGE, Color4F::ORANGE, {255, 127, 0}, {1, 0.5f, 0, 1}},
        {"GRAY", Color3B::GRAY, Color4B::GRAY, Color4F::GRAY, {166, 166, 166}, {0.65f, 0.65f, 0.65f, 1}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.c3, row.bytes);
        // The Color4B constant must have the Color3B bytes with alpha 255.
        EXPECT_EQ(row.c4, Color4B(row.bytes.r, row.bytes.g, row.bytes.b, 255));
        EXPECT_EQ(row.cf, row.floats);
    }
}

TEST(TypesTest, DefaultsAreTransparentBlack)
{
    EXPECT_EQ(Color3B(), Color3B(0, 0, 0));
    EXPECT_EQ(Color4B(), Color4B(0, 0, 0, 0));
    EXPECT_EQ(Color4F(), Color4F(0, 0, 0, 0));
}

TEST(TypesTest, BytesFromFloatsTruncate)
{
    struct Case
    {
        Color4F in;
        Color4B out;
    };
    // Worked values: 0.5 × 255 = 127.5 truncates to 127, 0.999 × 255 = 254.745 gives 254, 0.0039 ×
    // 255 = 0.9945 gives 0 while 0.004 × 255 = 1.02 gives 1, and 0.2 × 255 gives 51. In the last
    // row 1.5 and 2.0 clamp to 255, -0.5 clamps to 0, and NaN gives 0.
    const Case cases[] = {
        {{0.5f, 1.0f, 0.0f, 1.0f}, {127, 255, 0, 255}},
        {{0.999f, 0.0039f, 0.004f, 0.2f}, {254, 0, 1, 51}},
        {{1.5f, -0.5f, NAN, 2.0f}, {255, 0, 0, 255}}, // out of range is clamped
    };
    for (const Case& c : cases)
    {
        const Color4B b(c.in);
        // Bytes are printed as ints so a mismatch shows numbers rather than characters.
        EXPECT_EQ(b, c.out) << int(b.r) << "," << int(b.g) << "," << int(b.b) << "," << int(b.a);
    }
}

TEST(TypesTest, OpaqueColourMatchesOnlyFullAlpha)
{
    // A Color3B equals a Color4B only when all three bytes match and alpha is 255, and both
    // operators are checked in both argument orders.
    const Color3B c(1, 2, 3);
    EXPECT_TRUE(c == Color4B(1, 2, 3, 255));
    EXPECT_TRUE(Color4B(1, 2, 3, 255) == c);
    EXPECT_FALSE(c != Color4B(1, 2, 3, 255));
    EXPECT_TRUE(c != Color4B(1, 2, 3, 254));
    EXPECT_TRUE(c != Color4B(1, 2, 4, 255));
    EXPECT_TRUE(Color4B(0, 2, 3, 255) != c);
    EXPECT_FALSE(c == Color4B(1, 2, 3, 0));
}

TEST(TypesTest, VersionAndEmptyString)
{
    EXPECT_STREQ(engine::engineVersion(), "1.0");
    EXPECT_TRUE(engine::EMPTY_STRING.empty());
}
