#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/2d/Scene.h"
#include "engine/2d/events/EventCustom.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerCustom.h"
#include "engine/director/Director.h"
#include "engine/renderer/GLStateCache.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"
#include "tests/support/HeadlessGL.h"

using engine::Director;

namespace {

constexpr int kSize = 1024;

class DirectorFramePacingTest : public sprite_test::Stage
{
protected:
    DirectorFramePacingTest() : Stage(kSize, kSize) {}

    void on(const char* event, std::function<void()> run)
    {
        auto* listener = engine::EventListenerCustom::create(event, [run](engine::EventCustom*) { run(); });
        director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, scene);
    }
};

// The headless surface shows nothing, so nothing but the director keeps frames from piling up
// in the driver: a presented frame is drawn by the time the next one draws.
TEST_F(DirectorFramePacingTest, AFrameIsDrawnBeforeTheNextOneDraws)
{
    std::unique_ptr<engine_test::DrawnFence> lastFrame;
    int checked = 0;
    bool drawnWhenTheNextDrew = false;
    // At the end of a frame's drawing, just before it is presented: much more to draw.
    on(Director::EVENT_AFTER_DRAW, [&] {
        if (lastFrame)
            return;
        engine_test::drawAHeavyFrame(kSize);
        engine::GL::invalidateStateCache();
        lastFrame = std::make_unique<engine_test::DrawnFence>();
    });
    // Once the next frame has drawn its scene.
    on(Director::EVENT_AFTER_VISIT, [&] {
        if (!lastFrame || checked++)
            return;
        drawnWhenTheNextDrew = lastFrame->signalled();
    });

    step();
    ASSERT_TRUE(lastFrame && lastFrame->ok());
    ASSERT_EQ(checked, 0);
    step();
    ASSERT_EQ(checked, 1);
    EXPECT_TRUE(drawnWhenTheNextDrew) << "a frame drew while the one before was still being drawn";
}

} // namespace
