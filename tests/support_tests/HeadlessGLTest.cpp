/*
 * Checks the offscreen GL helper. A full clear and a scissored clear are read back pixel by pixel
 * and as a whole buffer, and the context must report OpenGL ES 2.0.
 */
#include <gtest/gtest.h>

#include "tests/support/HeadlessGL.h"

using engine_test::HeadlessGL;
using engine_test::RGBA;

TEST(HeadlessGL, ClearsToAColourAndReadsItBack)
{
    HeadlessGL gl(32, 16);
    ASSERT_TRUE(gl.ok()) << gl.error();
    // 0.5 and 0.25 of 255 are 127.5 and 63.75, which the expected 128 and 64 round.
    glClearColor(1.0f, 0.5f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(engine_test::colorNear(gl.pixel(0, 0), RGBA{255, 128, 64, 255}))
        << engine_test::toString(gl.pixel(0, 0));
    EXPECT_TRUE(engine_test::colorNear(gl.pixel(31, 15), RGBA{255, 128, 64, 255}));
    // The readback is packed RGBA: 32*16*4 = 2048 bytes.
    EXPECT_EQ(gl.readPixels().size(), 32u * 16u * 4u);
}

TEST(HeadlessGL, ScissoredClearTouchesOnlyItsRectangle)
{
    HeadlessGL gl(16, 16);
    ASSERT_TRUE(gl.ok()) << gl.error();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // Only the 8x8 box at the origin gets the green clear. The earlier black clear stays
    // everywhere else, which (12,12) checks.
    glScissor(0, 0, 8, 8);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_TRUE(engine_test::colorNear(gl.pixel(2, 2), RGBA{0, 255, 0, 255}));
    EXPECT_TRUE(engine_test::colorNear(gl.pixel(12, 12), RGBA{0, 0, 0, 255}));
}

TEST(HeadlessGL, ReportsAnEs2Context)
{
    HeadlessGL gl;
    ASSERT_TRUE(gl.ok()) << gl.error();
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(std::string(version).find("OpenGL ES 2.0"), std::string::npos) << version;
}
