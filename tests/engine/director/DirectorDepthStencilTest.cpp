#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <functional>
#include <utility>

#include "engine/2d/LayerColor.h"
#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/base/GLCalls.h"
#include "engine/director/Director.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/Renderer.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"

using namespace engine;
using sprite_test::RGBA;

namespace {

// Runs GL code at its place in the frame's drawing.
class GLStep : public Node
{
public:
    static GLStep* create()
    {
        auto* step = new GLStep();
        step->autorelease();
        return step;
    }

    void draw(Renderer* renderer, const Mat4&, bool) override
    {
        _command.init(_globalZOrder);
        _command.func = [this] {
            if (run)
                run();
        };
        renderer->addCommand(&_command);
    }

    std::function<void()> run;

private:
    CustomCommand _command;
};

// Depth 0 everywhere, written behind the engine's back (no test is turned on).
void spoilDepth()
{
    glClearDepthf(0.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepthf(1.0f);
}

// A red square drawn between two steps: whatever the first turns on applies to it.
class DirectorDepthStencilTest : public sprite_test::Stage
{
protected:
    void SetUp() override
    {
        Stage::SetUp();
        gles::resetDepthStencilTestsUsed();
        before = GLStep::create();
        after = GLStep::create();
        auto* square = LayerColor::create(Color4B(255, 0, 0, 255), 20, 20);
        square->setPosition(10, 10);
        scene->addChild(before);
        scene->addChild(square);
        scene->addChild(after);
    }

    void TearDown() override
    {
        glDisable(GL_DEPTH_TEST);
        gles::resetDepthStencilTestsUsed();
        Stage::TearDown();
    }

    bool squareDrawn() { return pixel(20, 20)[0] > 200; }

    GLStep* before = nullptr;
    GLStep* after = nullptr;
};

TEST_F(DirectorDepthStencilTest, UntilATestIsTurnedOnFramesLeaveDepthAndStencilAlone)
{
    // The first frame clears them once; what is written afterwards stays.
    after->run = spoilDepth;
    step();
    after->run = nullptr;
    // Turned on behind the engine's back, so nothing knows of the use.
    before->run = [] {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
    };
    after->run = [] { glDisable(GL_DEPTH_TEST); };
    step();
    EXPECT_FALSE(squareDrawn()); // depth 0 survived the frame's start
    EXPECT_FALSE(gles::depthStencilTestsUsed());
}

TEST_F(DirectorDepthStencilTest, AFirstUseInAFrameClearsThemThenAndLaterFramesClearThemAtTheStart)
{
    after->run = spoilDepth;
    step();
    // Through the engine's GL layer: the frame's missing clear is made up for right there.
    before->run = [] {
        gles::Enable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
    };
    after->run = [] {
        gles::Disable(GL_DEPTH_TEST);
        spoilDepth();
    };
    step();
    EXPECT_TRUE(squareDrawn());
    EXPECT_TRUE(gles::depthStencilTestsUsed());

    // In use now: every frame starts with them cleared, however the test is turned on.
    before->run = [] {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
    };
    after->run = [] { glDisable(GL_DEPTH_TEST); };
    step();
    EXPECT_TRUE(squareDrawn());
}

TEST_F(DirectorDepthStencilTest, TheLateClearTakesTheWholeBufferWhateverTheMasksAndScissor)
{
    after->run = spoilDepth;
    step();
    before->run = [] {
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        glDepthMask(GL_FALSE);
        gles::Enable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDepthFunc(GL_LESS);
    };
    after->run = [] {
        gles::Disable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
    };
    step();
    EXPECT_TRUE(squareDrawn());
}

} // namespace
