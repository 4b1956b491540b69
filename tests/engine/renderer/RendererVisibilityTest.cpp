/*
 * Checks which transformed boxes Renderer::checkVisibility reports as on screen, measured against
 * the director's 680 x 1136 point window. SetUp configures a headless main screen, gives the
 * director singleton a GLView with a fixed-height design resolution and takes the director's
 * renderer. TearDown ends the director, runs its main loop once more and destroys the run loop.
 * The one test runs a table of 100 x 100 boxes under different transforms and expects visible only
 * where a box overlaps the window by more than an edge.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/director/Director.h"
#include "engine/platform/GLView.h"
#include "engine/platform/MainScreen.h"
#include "engine/platform/RunLoop.h"
#include "engine/renderer/Renderer.h"
#include "tests/engine/renderer/RenderTestSupport.h"

namespace {

// The culling test against the director's window of 680 x 1136 points.
class RendererVisibilityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine::MainScreen::Settings screen;
        screen.headless = true;
        screen.bounds = engine::Size(340, 568);
        engine::MainScreen::configure(screen);
        director = engine::Director::getInstance();
        glview = engine::GLView::create("visibility");
        ASSERT_NE(glview, nullptr);
        director->setOpenGLView(glview);
        // FIXED_HEIGHT keeps the height at 1136 and derives the width from the 340 x 568 screen:
        // 1136 × 340 / 568 = 680, which the next assertion confirms.
        glview->setDesignResolutionSize(680, 1136, engine::ResolutionPolicy::FIXED_HEIGHT);
        ASSERT_TRUE(director->getWinSize().equals(engine::Size(680, 1136)));
        renderer = director->getRenderer();
        ASSERT_NE(renderer, nullptr);
    }

    void TearDown() override
    {
        if (director) {
            director->end();
            director->mainLoop();
        }
        engine::RunLoop::destroyInstance();
    }

    engine::Director* director = nullptr;
    engine::GLView* glview = nullptr;
    engine::Renderer* renderer = nullptr;
};

TEST_F(RendererVisibilityTest, NodesOverlappingTheWindowAreVisible)
{
    struct Case
    {
        const char* name;
        engine::Mat4 transform;
        engine::Size size;
        bool visible;
    };
    const engine::Size box(100, 100);
    // glm::rotate post-multiplies, so the box turns about its own origin before it is translated.
    // Its corner (100,0) goes to about (70.7,70.7), which puts the rightmost x at −60 + 70.7 =
    // 10.7, inside; the case at −75 reaches only −4.3, outside.
    const engine::Mat4 turned = glm::rotate(render_test::translation(-60, 500), glm::radians(45.0f),
                                            glm::vec3(0, 0, 1));
    // Edges count as outside: at x = −100 the box spans −100 to 0 and is hidden, while −99 leaves
    // one point inside. Scaling by 2 from −150 spans −150 to 50, so that box overlaps.
    const Case cases[] = {
        {"at the origin", engine::Mat4(1.0f), box, true},
        {"one point in from the left", render_test::translation(-99, 0), box, true},
        {"touching the left edge", render_test::translation(-100, 0), box, false},
        {"far left", render_test::translation(-500, 0), box, false},
        {"touching the top", render_test::translation(0, 1136), box, false},
        {"just below the top", render_test::translation(0, 1135), box, true},
        {"past the right", render_test::translation(680, 300), box, false},
        {"scaled up from outside", glm::scale(render_test::translation(-150, 0), glm::vec3(2, 2, 1)), box, true},
        // Turned by 45 degrees its corner reaches about 70.7 points right of its origin.
        {"turned corner inside", turned, box, true},
        {"turned corner outside", glm::rotate(render_test::translation(-75, 500), glm::radians(45.0f),
                                              glm::vec3(0, 0, 1)),
         box, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renderer->checkVisibility(c.transform, c.size), c.visible) << c.name;
}

} // namespace
