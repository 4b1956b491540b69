/*
 * Tests GroupCommand through the director's renderer. Constructing a group takes a render queue
 * id, and destroying it hands the id to the next group made. Commands added between pushGroup and
 * popGroup go into the group's queue. render() runs that queue where the group itself sorts in the
 * enclosing queue. The fixture prepares the renderer, one shared program and a white texture, and
 * tests record order through CustomCommand functions and a DrawElements observer before checking
 * pixels and batch counts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/director/Director.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GroupCommand.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ShaderCache.h"
#include "tests/engine/renderer/RenderTestSupport.h"

using engine::BlendFunc;
using engine::CustomCommand;
using engine::GLProgram;
using engine::GroupCommand;
using engine::QuadCommand;
using engine::Renderer;
using engine::gles::Call;
using engine::gles::callCount;
using render_test::RGBA;

namespace {

// Group commands reach their queues through the director's renderer.
class GroupCommandTest : public render_test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // Stops when the base setup failed fatally, so no renderer or texture work runs without a
        // context.
        if (HasFatalFailure())
            return;
        renderer = engine::Director::getInstance()->getRenderer();
        ASSERT_NE(renderer, nullptr);
        renderer->initGLView();
        program = engine::ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        white = render_test::makeSolidTexture({255, 255, 255, 255});
        // Counts start after the setup uploads.
        engine::gles::resetCallCounts();
    }

    void TearDown() override
    {
        // white stays 0 if SetUp stopped early.
        if (white)
            render_test::deleteTexture(white);
        GLTest::TearDown();
    }

    // Every quad uses the same texture, program, disabled blend and identity matrix, so quads
    // differ only in z and can batch together. cmd and q are passed by address and must stay alive
    // until render().
    void quad(QuadCommand& cmd, engine::V3F_C4B_T2F_Quad& q, float z = 0.0f)
    {
        cmd.init(z, white, program, BlendFunc::DISABLE, &q, 1, engine::Mat4(1.0f));
        renderer->addCommand(&cmd);
    }

    Renderer* renderer = nullptr;
    GLProgram* program = nullptr;
    GLuint white = 0;
};

TEST_F(GroupCommandTest, TakesDistinctQueuesAndGivesThemBackForReuse)
{
    const int before = renderer->getRenderQueueCount();
    auto a = std::make_unique<GroupCommand>();
    auto b = std::make_unique<GroupCommand>();
    EXPECT_EQ(a->getType(), engine::RenderCommand::Type::GROUP_COMMAND);
    EXPECT_GT(a->getRenderQueueID(), 0);
    EXPECT_GT(b->getRenderQueueID(), 0);
    EXPECT_NE(a->getRenderQueueID(), b->getRenderQueueID());
    // Each new group adds one queue to the renderer.
    EXPECT_EQ(renderer->getRenderQueueCount(), before + 2);

    const int freed = a->getRenderQueueID();
    a.reset();
    GroupCommand c;
    // The destroyed group's id goes to the next group made, and no new queue is created.
    EXPECT_EQ(c.getRenderQueueID(), freed);
    EXPECT_EQ(renderer->getRenderQueueCount(), before + 2);

    // init gives its id back and takes one again: never one that another command holds.
    c.init(3.0f);
    EXPECT_EQ(c.getGlobalOrder(), 3.0f);
    EXPECT_NE(c.getRenderQueueID(), b->getRenderQueueID());
    EXPECT_EQ(renderer->getRenderQueueCount(), before + 2);
}

TEST_F(GroupCommandTest, DrawsItsQueueInPlaceAfterFlushingTheQuadsBefore)
{
    std::vector<std::string> events;
    // Static so that the capture-free observer lambda can reach this test's vector.
    static std::vector<std::string>* log;
    log = &events;
    engine::gles::setCallObserver([](Call call) {
        if (call == Call::DrawElements)
            log->push_back("draw");
    });

    // Red under; inside the group a custom step, then blue; green over all.
    auto red = render_test::makeQuad(0, 0, 30, 30, {255, 0, 0, 255});
    auto blue = render_test::makeQuad(10, 10, 30, 30, {0, 0, 255, 255});
    auto green = render_test::makeQuad(20, 20, 30, 30, {0, 255, 0, 255});
    QuadCommand redCmd, blueCmd, greenCmd;
    CustomCommand inner;
    inner.init(0.0f);
    inner.func = [&events]() { events.push_back("inner"); };

    GroupCommand group;
    group.init(0.0f);
    quad(redCmd, red);
    renderer->addCommand(&group);
    renderer->pushGroup(group.getRenderQueueID());
    renderer->addCommand(&inner);
    quad(blueCmd, blue);
    renderer->popGroup();
    quad(greenCmd, green);
    renderer->render();
    engine::gles::setCallObserver(nullptr);

    // Blue ends the group still batched and shares green's material: one draw for both.
    EXPECT_EQ(events, (std::vector<std::string>{"draw", "inner", "draw"}));
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
    // Three quads at six vertices each give 18.
    EXPECT_EQ(renderer->getDrawnVertices(), 18);
    EXPECT_PIXEL_NEAR(pixel(5, 5), (RGBA{255, 0, 0, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(15, 15), (RGBA{0, 0, 255, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(25, 25), (RGBA{0, 255, 0, 255}), 1);
    // The group's queue is left empty after render().
    EXPECT_EQ(renderer->getRenderQueue(group.getRenderQueueID()).size(), 0);
}

TEST_F(GroupCommandTest, GroupsNestAndFollowTheirGlobalZ)
{
    std::vector<int> order;
    CustomCommand first, innerMost, inner, last;
    first.init(0.0f);
    first.func = [&order]() { order.push_back(1); };
    inner.init(0.0f);
    inner.func = [&order]() { order.push_back(3); };
    innerMost.init(0.0f);
    innerMost.func = [&order]() { order.push_back(4); };
    last.init(0.0f);
    last.func = [&order]() { order.push_back(5); };

    GroupCommand outer, nested;
    outer.init(-1.0f); // added late, drawn first
    nested.init(0.0f);

    renderer->addCommand(&first);
    renderer->addCommand(&outer);
    renderer->pushGroup(outer.getRenderQueueID());
    renderer->addCommand(&inner);
    renderer->addCommand(&nested);
    renderer->pushGroup(nested.getRenderQueueID());
    renderer->addCommand(&innerMost);
    renderer->popGroup();
    renderer->popGroup();
    renderer->addCommand(&last);
    renderer->render();
    // The outer group at -1 sorts before first and last at 0, so its queue runs first: inner, then
    // the nested group with innerMost. Then 1 and 5 follow in the order they were added.
    EXPECT_EQ(order, (std::vector<int>{3, 4, 1, 5}));
}

TEST_F(GroupCommandTest, AGroupInsideItsOwnQueueIsNotEnteredAgain)
{
    int calls = 0;
    CustomCommand inner;
    inner.init(0.0f);
    inner.func = [&calls]() { ++calls; };
    GroupCommand group;
    group.init(0.0f);
    renderer->addCommand(&group);
    renderer->pushGroup(group.getRenderQueueID());
    renderer->addCommand(&inner);
    renderer->addCommand(&group); // a misuse that would recurse forever
    renderer->popGroup();
    renderer->render();
    // inner runs once: the group found inside its own queue is not drawn again.
    EXPECT_EQ(calls, 1);
}

} // namespace
