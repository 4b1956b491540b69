/*
 * Tests Touch's point bookkeeping and its GL-space accessors. Each setTouchInfo call moves the old
 * current point into previous and stores the new one, and only the first call sets start. The
 * second test configures a headless 320 by 480 screen, attaches a GL view to the director, and
 * checks that the touch's GL locations agree with Director::convertToGL and with Node's space
 * conversions, then shuts those singletons down.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/2d/Node.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/director/Director.h"
#include "engine/2d/events/Touch.h"
#include "engine/platform/GLView.h"
#include "engine/platform/MainScreen.h"
#include "engine/platform/RunLoop.h"

using engine::Point;
using engine::Touch;

TEST(TouchTest, StartIsCapturedOnceAndPreviousTrailsByOneUpdate)
{
    // Built with new, so the test drops its reference with release at the end.
    Touch* touch = new Touch();
    EXPECT_TRUE(touch->getLocationInView().equals(Point::ZERO));

    touch->setTouchInfo(3, 10, 20);
    EXPECT_EQ(touch->getID(), 3);
    EXPECT_TRUE(touch->getLocationInView().equals(Point(10, 20)));
    EXPECT_TRUE(touch->getPreviousLocationInView().equals(Point::ZERO)); // nothing before the first point
    EXPECT_TRUE(touch->getStartLocationInView().equals(Point(10, 20)));

    // After points (10,20), (15,25) and (30,5), previous is the middle point and start stays at
    // the first.
    touch->setTouchInfo(3, 15, 25);
    touch->setTouchInfo(3, 30, 5);
    EXPECT_TRUE(touch->getLocationInView().equals(Point(30, 5)));
    EXPECT_TRUE(touch->getPreviousLocationInView().equals(Point(15, 25)));
    EXPECT_TRUE(touch->getStartLocationInView().equals(Point(10, 20)));
    touch->release();
}

// A touch reports its points in GL space through the director, and a node takes them into its
// own space from there: checked with the director over a real headless GL view.
TEST(TouchTest, LocationsAreInGLSpaceAndNodesConvertFromThere)
{
    engine::MainScreen::Settings screen;
    screen.headless = true;
    screen.bounds = engine::Size(320, 480);
    engine::MainScreen::configure(screen);
    engine::Director* director = engine::Director::getInstance();
    engine::GLView* glview = engine::GLView::create("touch");
    ASSERT_NE(glview, nullptr);
    director->setOpenGLView(glview);
    // The design resolution matches the configured screen bounds.
    glview->setDesignResolutionSize(320, 480, engine::ResolutionPolicy::FIXED_HEIGHT);

    Touch* touch = new Touch();
    touch->setTouchInfo(0, 10, 20);
    touch->setTouchInfo(0, 30, 40);
    // Coordinates pass through float conversions, so points are compared within 1e-3 rather than
    // exactly.
    const auto near = [](const Point& a, const Point& b) {
        return std::abs(a.x - b.x) < 1e-3f && std::abs(a.y - b.y) < 1e-3f;
    };
    const Point gl = touch->getLocation();
    EXPECT_TRUE(near(gl, director->convertToGL(Point(30, 40))));
    // 240 is half of the 480 height, so the view point at y 40 must land in the upper half.
    EXPECT_GT(gl.y, 240.0f); // near the top of the view is high in GL space
    // After two updates both previous and start are the first point (10,20).
    EXPECT_TRUE(near(touch->getPreviousLocation(), director->convertToGL(Point(10, 20))));
    EXPECT_TRUE(near(touch->getStartLocation(), director->convertToGL(Point(10, 20))));

    // An offset parent and a rotated, offset child make node space differ from GL space, so the
    // conversion does real work.
    engine::Node* parent = engine::Node::create();
    parent->setPosition(5, 7);
    engine::Node* node = engine::Node::create();
    node->setRotation(90);
    node->setPosition(-3, 2);
    parent->addChild(node);
    EXPECT_TRUE(near(node->convertTouchToNodeSpace(touch), node->convertToNodeSpace(gl)));
    // Converting the node-space point back to world space must return the original GL location.
    EXPECT_TRUE(near(node->convertToWorldSpace(node->convertTouchToNodeSpace(touch)), gl));
    touch->release();

    // The director is ended and given one main loop pass before the pool manager and run loop
    // singletons are destroyed.
    director->end();
    director->mainLoop();
    engine::PoolManager::destroyInstance();
    engine::RunLoop::destroyInstance();
}
