/*
 * Tests how the view maps a 680 x 1136 design onto a frame under each ResolutionPolicy. A
 * parameterised table gives, for each frame size and policy, the expected design size after the
 * policy, the scales, the viewport and the visible area. The same test reads the GL viewport and
 * scissor boxes back to check the point-to-pixel mapping. Edge tests check three things: a zero
 * side is ignored, SHOW_ALL's scissor leaves its bars unpainted when read back as real pixels, and
 * a resized surface reapplies the requested design and policy.
 */
#include <GLES2/gl2.h>

#include <cmath>

#include "engine/platform/ES2Renderer.h"
#include "tests/engine/platform/HeadlessViewFixture.h"

using engine::ResolutionPolicy;
using platform_test::HeadlessView;

namespace {

// One row holds every expected result for a frame size and policy, with viewport values in frame
// pixels and visible values in design points.
struct PolicyCase
{
    float frameW, frameH;
    ResolutionPolicy policy;
    float designW, designH; // after the policy
    float scaleX, scaleY;
    float vpX, vpY, vpW, vpH;
    float visibleW, visibleH, visibleX, visibleY;
};

// Lets gtest name a failing row by frame size and policy number instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const PolicyCase& c)
{
    return os << c.frameW << "x" << c.frameH << " policy " << static_cast<int>(c.policy);
}

class ResolutionPolicyTable : public HeadlessView, public ::testing::WithParamInterface<PolicyCase>
{
protected:
    void SetUp() override
    {
        const PolicyCase& c = GetParam();
        // Scale 1 makes the frame's pixels and points the same, so every expected number in the
        // table is in frame pixels.
        build(static_cast<int>(c.frameW), static_cast<int>(c.frameH), 1.0f);
    }
};

TEST_P(ResolutionPolicyTable, DesignSizeScaleViewportAndVisibleArea)
{
    const PolicyCase& c = GetParam();
    ASSERT_EQ(glview->getFrameSize().width, c.frameW);
    glview->setDesignResolutionSize(680, 1136, c.policy);

    EXPECT_NEAR(glview->getDesignResolutionSize().width, c.designW, 1e-3);
    EXPECT_NEAR(glview->getDesignResolutionSize().height, c.designH, 1e-3);
    EXPECT_NEAR(glview->getScaleX(), c.scaleX, 1e-4);
    EXPECT_NEAR(glview->getScaleY(), c.scaleY, 1e-4);
    const engine::Rect& vp = glview->getViewPortRect();
    EXPECT_NEAR(vp.origin.x, c.vpX, 0.01);
    EXPECT_NEAR(vp.origin.y, c.vpY, 0.01);
    EXPECT_NEAR(vp.size.width, c.vpW, 0.01);
    EXPECT_NEAR(vp.size.height, c.vpH, 0.01);
    EXPECT_NEAR(glview->getVisibleSize().width, c.visibleW, 0.01);
    EXPECT_NEAR(glview->getVisibleSize().height, c.visibleH, 0.01);
    EXPECT_NEAR(glview->getVisibleOrigin().x, c.visibleX, 0.01);
    EXPECT_NEAR(glview->getVisibleOrigin().y, c.visibleY, 0.01);
    EXPECT_EQ(director->getWinSize().width, glview->getDesignResolutionSize().width)
        << "the director's window follows the design size";

    // The GL boxes, read back from the GL.
    view->makeCurrent();
    // A point maps to a GL pixel as point times scale plus viewport origin, then truncates. For
    // example, FIXED_HEIGHT on 640 x 960 has a scale of about 0.845 and vpX of about −0.28, so x =
    // 10 becomes int(8.45 − 0.28) = 8.
    glview->setViewPortInPoints(10, 20, 100, 200);
    GLint box[4] = {};
    glGetIntegerv(GL_VIEWPORT, box);
    EXPECT_EQ(box[0], static_cast<GLint>(10 * c.scaleX + c.vpX));
    EXPECT_EQ(box[1], static_cast<GLint>(20 * c.scaleY + c.vpY));
    EXPECT_EQ(box[2], static_cast<GLint>(100 * c.scaleX));
    EXPECT_EQ(box[3], static_cast<GLint>(200 * c.scaleY));

    glEnable(GL_SCISSOR_TEST);
    // GL's scissor state was changed directly, and the view must still report it.
    EXPECT_TRUE(glview->isScissorEnabled());
    glview->setScissorInPoints(10, 20, 100, 200);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], static_cast<GLint>(10 * c.scaleX + c.vpX));
    EXPECT_EQ(box[3], static_cast<GLint>(200 * c.scaleY));
    engine::Rect back = glview->getScissorRect();
    // Turning the truncated pixel box back into points can be off by up to one pixel's worth of
    // points, 1/scale, plus a small margin.
    EXPECT_NEAR(back.origin.x, 10, 1.0 / c.scaleX + 0.01);
    EXPECT_NEAR(back.size.height, 200, 1.0 / c.scaleY + 0.01);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_FALSE(glview->isScissorEnabled());
}

std::string policyName(const ::testing::TestParamInfo<PolicyCase>& info)
{
    // Names are picked by the policy's integer value, so their order has to follow the enum's
    // values.
    static const char* const policies[] = {"ExactFit", "NoBorder", "ShowAll", "FixedHeight", "FixedWidth"};
    const PolicyCase& c = info.param;
    return std::string(policies[static_cast<int>(c.policy)]) + "_" + std::to_string(int(c.frameW)) + "x" +
           std::to_string(int(c.frameH));
}

// These are the scales that fit the 1136-point design height onto 960- and 1024-pixel frames.
const float k960 = 960.0f / 1136.0f;
const float k1024 = 1024.0f / 1136.0f;

// Two worked rows follow. FIXED_HEIGHT on 640 x 960 gives 640·1136/960 ≈ 757.3 points, expected as
// 758. A viewport of 758·0.845 ≈ 640.6 pixels is slightly wider than the frame, so vpX goes just
// below zero. NO_BORDER on 768 x 1024 scales both axes by 768/680 ≈ 1.129, so the viewport is
// about 1283 pixels high with vpY ≈ −129.5. Only 1024/1.129 ≈ 906.7 design points show, starting
// at y ≈ 114.7.
INSTANTIATE_TEST_SUITE_P(
    Policies, ResolutionPolicyTable,
    ::testing::Values(
        // FIXED_HEIGHT, the game's policy: the width follows the screen.
        PolicyCase{640, 1136, ResolutionPolicy::FIXED_HEIGHT, 640, 1136, 1, 1, 0, 0, 640, 1136, 640, 1136, 0, 0},
        PolicyCase{640, 960, ResolutionPolicy::FIXED_HEIGHT, 758, 1136, k960, k960, (640 - 758 * k960) / 2, 0,
                   758 * k960, 960, 758, 1136, 0, 0},
        PolicyCase{768, 1024, ResolutionPolicy::FIXED_HEIGHT, 852, 1136, k1024, k1024, (768 - 852 * k1024) / 2, 0,
                   852 * k1024, 1024, 852, 1136, 0, 0},
        PolicyCase{1536, 2048, ResolutionPolicy::FIXED_HEIGHT, 852, 1136, 2 * k1024, 2 * k1024,
                   (1536 - 852 * 2 * k1024) / 2, 0, 852 * 2 * k1024, 2048, 852, 1136, 0, 0},
        // NO_BORDER fills the screen, cutting the design; the visible part is smaller.
        PolicyCase{768, 1024, ResolutionPolicy::NO_BORDER, 680, 1136, 768.0f / 680, 768.0f / 680,
                   0, (1024 - 1136 * 768.0f / 680) / 2, 768, 1136 * 768.0f / 680, 680, 1024 * 680.0f / 768,
                   0, (1136 - 1024 * 680.0f / 768) / 2},
        // SHOW_ALL shows the whole design, with bars.
        PolicyCase{768, 1024, ResolutionPolicy::SHOW_ALL, 680, 1136, k1024, k1024, (768 - 680 * k1024) / 2, 0,
                   680 * k1024, 1024, 680, 1136, 0, 0},
        // EXACT_FIT stretches each axis on its own.
        PolicyCase{768, 1024, ResolutionPolicy::EXACT_FIT, 680, 1136, 768.0f / 680, k1024, 0, 0, 768, 1024, 680,
                   1136, 0, 0},
        // FIXED_WIDTH: the height follows the screen.
        PolicyCase{680, 960, ResolutionPolicy::FIXED_WIDTH, 680, 960, 1, 1, 0, 0, 680, 960, 680, 960, 0, 0},
        PolicyCase{340, 1136, ResolutionPolicy::FIXED_WIDTH, 680, 2272, 0.5f, 0.5f, 0, 0, 340, 1136, 680, 2272, 0,
                   0}),
    policyName);

// An empty subclass gives these tests their own suite name while keeping the HeadlessView setup.
class ResolutionPolicyEdges : public HeadlessView
{
};

TEST_F(ResolutionPolicyEdges, ZeroSideIsIgnored)
{
    glview->setDesignResolutionSize(680, 1136, ResolutionPolicy::FIXED_HEIGHT);
    engine::Size before = glview->getDesignResolutionSize();
    // Either zero side must leave both the previous design size and the previous policy in place.
    glview->setDesignResolutionSize(0, 500, ResolutionPolicy::EXACT_FIT);
    glview->setDesignResolutionSize(500, 0, ResolutionPolicy::EXACT_FIT);
    EXPECT_EQ(glview->getDesignResolutionSize().width, before.width);
    EXPECT_EQ(glview->getResolutionPolicy(), ResolutionPolicy::FIXED_HEIGHT);
}

TEST_F(ResolutionPolicyEdges, ShowAllBarsStayClearWhenTheDesignAreaIsCleared)
{
    // Drawn for real: clear the whole design area through the scissor and read the pixels.
    glview->setFrameSize(640, 1136);
    // The square design is scaled by 640/1136 to fill 640 x 640 pixels, leaving bars of (1136 −
    // 640)/2 = 248 pixels above and below.
    glview->setDesignResolutionSize(1136, 1136, ResolutionPolicy::SHOW_ALL);
    const engine::Rect& vp = glview->getViewPortRect();
    ASSERT_NEAR(vp.origin.y, (1136 - 640) / 2.0, 0.01);
    view->makeCurrent();
    // Pixels are read back from the view's default framebuffer, so the clears must land there.
    glBindFramebuffer(GL_FRAMEBUFFER, view->renderer()->defaultFrameBuffer());
    // With the scissor off, the whole frame is first cleared to black, giving the bars a known
    // colour.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // The scissor covers the whole design in points; if the box reached past the viewport, the
    // bars would turn red too.
    glview->setScissorInPoints(0, 0, 1136, 1136);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    int w = 0, h = 0;
    std::vector<uint8_t> px = view->readPixels(&w, &h);
    ASSERT_EQ(w, 640);
    // Rows are indexed from the top with four bytes per pixel, and the first byte is red. Rows 10
    // and 1130 fall inside the 248-pixel bars; row 568 is the middle.
    auto red = [&](int x, int yFromTop) { return px[(static_cast<size_t>(yFromTop) * w + x) * 4]; };
    EXPECT_EQ(red(320, 10), 0) << "top bar";
    EXPECT_GT(red(320, 568), 240) << "design area";
    EXPECT_EQ(red(320, 1130), 0) << "bottom bar";
}

TEST_F(ResolutionPolicyEdges, ResizedSurfaceKeepsTheRequestedDesignAndPolicy)
{
    glview->setDesignResolutionSize(680, 1136, ResolutionPolicy::FIXED_HEIGHT);
    // The design width already follows the frame rather than the 680 that was asked for.
    EXPECT_EQ(glview->getDesignResolutionSize().width, 640);
    // Resizing recomputes from the stored 680 x 1136 request: 768 x 1024 yields 852 wide, matching
    // the table row.
    view->setFrameSize(768, 1024);
    EXPECT_EQ(glview->getFrameSize().width, 768);
    EXPECT_EQ(glview->getDesignResolutionSize().width, 852);
    EXPECT_EQ(glview->getDesignResolutionSize().height, 1136);
    EXPECT_EQ(view->surfaceSize().width, 768);
}

} // namespace
