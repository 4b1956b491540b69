#include <gtest/gtest.h>

#include "engine/director/Director.h"
#include "engine/platform/GLView.h"
#include "game/state/VisibleRect.h"
#include "tests/engine/platform/HeadlessViewFixture.h"

namespace {

class VisibleRectTest : public platform_test::HeadlessView
{
};

// A 640-wide surface showing a 680-wide design without borders crops the sides, so the visible
// origin moves off (0, 0); the points must follow it.
TEST_F(VisibleRectTest, PointsFollowTheVisibleOriginAndSize)
{
    engine::Director::getInstance()->getOpenGLView()->setDesignResolutionSize(680, 1136,
                                                                              engine::ResolutionPolicy::NO_BORDER);
    const engine::Rect r = VisibleRect::getVisibleRect();
    const engine::Point o = r.origin;
    const engine::Size s = r.size;
    EXPECT_GT(s.width, 0);
    EXPECT_GT(s.height, 0);
    EXPECT_FLOAT_EQ(o.x, 20.0f);
    EXPECT_FLOAT_EQ(s.width, 640.0f);
    EXPECT_TRUE(VisibleRect::left().equals(engine::Point(o.x, o.y + s.height / 2)));
    EXPECT_TRUE(VisibleRect::right().equals(engine::Point(o.x + s.width, o.y + s.height / 2)));
    EXPECT_TRUE(VisibleRect::top().equals(engine::Point(o.x + s.width / 2, o.y + s.height)));
    EXPECT_TRUE(VisibleRect::bottom().equals(engine::Point(o.x + s.width / 2, o.y)));
    EXPECT_TRUE(VisibleRect::center().equals(engine::Point(o.x + s.width / 2, o.y + s.height / 2)));
}

// The rectangle is the view's current one: a resized window or another design resolution shows
// at the next read, with nothing kept from the first.
TEST_F(VisibleRectTest, FollowsAResizedWindowAndANewDesignResolution)
{
    engine::GLView* glview = engine::Director::getInstance()->getOpenGLView();
    glview->setDesignResolutionSize(680, 1136, engine::ResolutionPolicy::FIXED_HEIGHT);
    EXPECT_TRUE(VisibleRect::getVisibleRect().equals(engine::Rect(0, 0, 640, 1136)));

    view->setFrameSize(1136, 1136);
    EXPECT_TRUE(VisibleRect::getVisibleRect().equals(engine::Rect(0, 0, 1136, 1136)));
    EXPECT_TRUE(VisibleRect::right().equals(engine::Point(1136, 568)));

    // Without borders the square crops the design's top and bottom.
    glview->setDesignResolutionSize(680, 1136, engine::ResolutionPolicy::NO_BORDER);
    const engine::Rect cropped = VisibleRect::getVisibleRect();
    EXPECT_NEAR(cropped.origin.x, 0, 1e-3);
    EXPECT_NEAR(cropped.origin.y, 228, 1e-3);
    EXPECT_NEAR(cropped.size.width, 680, 1e-3);
    EXPECT_NEAR(cropped.size.height, 680, 1e-3);
    EXPECT_NEAR(VisibleRect::bottom().y, 228, 1e-3);
}

} // namespace
