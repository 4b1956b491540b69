#include <gtest/gtest.h>

#include <memory>

#include <GLES2/gl2.h>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/2d/LayerColor.h"
#include "engine/base/GLCalls.h"
#include "engine/base/MatrixStack.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ShaderCache.h"
#include "tests/engine/fixtures/RunningScene.h"
#include "tests/support/HeadlessGL.h"

using namespace engine;

namespace {

// Colour layers take their GL program when they are made, so a context comes first.
class LayerColorTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(gl.ok()) << gl.error(); }

    engine_test::HeadlessGL gl{64, 64};
    engine_test::RunningScene stage;
};

} // namespace

TEST_F(LayerColorTest, LayerColorCoversTheWindowWithItsColour)
{
    LayerColor* plain = LayerColor::create();
    EXPECT_TRUE(plain->getContentSize().equals(stage.director->getWinSize()));
    EXPECT_EQ(plain->getOpacity(), 0);
    EXPECT_EQ(plain->getColor(), Color3B(0, 0, 0));

    LayerColor* layer = LayerColor::create(Color4B(255, 0, 0, 128), 200, 100);
    EXPECT_EQ(layer->getDescription(), "<LayerColor | Tag = -1>");
    EXPECT_EQ(layer->getDisplayedOpacity(), 128);
    const Color4F* colors = layer->getSquareColors();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(colors[i], Color4F(1.0f, 0.0f, 0.0f, 128 / 255.0f)) << "corner " << i;

    const Point* v = layer->getSquareVertices();
    const Point expected[] = {Point(0, 0), Point(200, 0), Point(0, 100), Point(200, 100)};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(v[i].equals(expected[i])) << "vertex " << i;

    // Resizing keeps the lower-left corner.
    layer->setContentSize(Size(50, 60));
    EXPECT_TRUE(v[0].equals(Point(0, 0)));
    EXPECT_TRUE(v[3].equals(Point(50, 60)));
}

TEST_F(LayerColorTest, LayerColorCornersFollowColourAndOpacity)
{
    LayerColor* layer = LayerColor::create(Color4B(0, 0, 255, 255));
    layer->setColor(Color3B(51, 102, 255));
    layer->setOpacity(51);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(layer->getSquareColors()[i], Color4F(0.2f, 0.4f, 1.0f, 0.2f));

    // A cascading parent's opacity reaches the corners too.
    Node* parent = Node::create();
    parent->setCascadeOpacityEnabled(true);
    parent->addChild(layer);
    layer->setOpacity(255);
    parent->setOpacity(0);
    EXPECT_EQ(layer->getSquareColors()[0].a, 0.0f);
}

TEST_F(LayerColorTest, DrawsTranslucentlyOverWhatIsBelow)
{
    struct Case
    {
        const char* name;
        BlendFunc blend;
        GLubyte opacity;
        engine_test::RGBA inside;
        bool blended; // whether blending was on for the draw
    };
    const Case cases[] = {
        // Half-transparent red over blue: the default blend weighs the colour by its alpha.
        {"non-premultiplied", BlendFunc::ALPHA_NON_PREMULTIPLIED, 128, {128, 0, 127, 0}, true},
        // The premultiplied blend takes the colour as it is.
        {"premultiplied", BlendFunc::ALPHA_PREMULTIPLIED, 128, {255, 0, 127, 0}, true},
        // Opaque over either blend writes its own colour: drawn without blending, which needs
        // no read of what lies under it.
        {"opaque non-premultiplied", BlendFunc::ALPHA_NON_PREMULTIPLIED, 255, {255, 0, 0, 0}, false},
        {"opaque premultiplied", BlendFunc::ALPHA_PREMULTIPLIED, 255, {255, 0, 0, 0}, false},
        // Adding keeps what is below even when opaque.
        {"opaque additive", BlendFunc::ADDITIVE, 255, {255, 0, 255, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl.makeCurrent();
        gl.bindFramebuffer();
        glViewport(0, 0, 64, 64);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        MatrixStack::setMode(MatrixStack::Mode::PROJECTION);
        MatrixStack::load(glm::ortho(0.0f, 64.0f, 0.0f, 64.0f, -1024.0f, 1024.0f));
        MatrixStack::setMode(MatrixStack::Mode::MODELVIEW);

        auto renderer = std::make_unique<Renderer>();
        renderer->initGLView();
        LayerColor* layer = LayerColor::create(Color4B(255, 0, 0, c.opacity), 32, 64);
        ASSERT_NE(layer->getShaderProgram(), nullptr);
        EXPECT_EQ(layer->getShaderProgram(), ShaderCache::getInstance()->getProgram("ShaderPositionColor_noMVP"));
        EXPECT_EQ(layer->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
        layer->setBlendFunc(c.blend);
        layer->setPosition(8, 0); // lower-left corner: the anchor is ignored for the position

        layer->visit(renderer.get(), Mat4(1.0f), true);
        renderer->render();
        glFinish();
        EXPECT_EQ(renderer->getDrawnBatches(), 1);
        EXPECT_EQ(renderer->getDrawnVertices(), 4);
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blended);

        for (int x : {10, 38}) {
            const engine_test::RGBA p = gl.pixel(x, 32);
            EXPECT_NEAR(p[0], c.inside[0], 2) << "x " << x;
            EXPECT_NEAR(p[1], c.inside[1], 2) << "x " << x;
            EXPECT_NEAR(p[2], c.inside[2], 2) << "x " << x;
        }
        for (int x : {4, 42, 60}) {
            const engine_test::RGBA p = gl.pixel(x, 32);
            EXPECT_TRUE(engine_test::colorNear(p, {0, 0, 255, 255})) << "x " << x << " " << engine_test::toString(p);
        }
    }
}

TEST_F(LayerColorTest, AnOpaqueLayerOverTheWholeViewportFillsItAndKeepsToTheStencilAndViewport)
{
    struct Case
    {
        const char* name;
        bool stencilShut; // a stencil test that lets nothing through
        Color4B colour;
        engine_test::RGBA expected;
        bool clears; // a clear in place of a draw, with nothing set up for the draw
        int portX;   // the viewport's left edge: from 0 it is the whole window
    };
    const Case cases[] = {
        {"opaque", false, Color4B(255, 0, 0, 255), {255, 0, 0, 255}, true, 0},
        {"under a closed stencil", true, Color4B(255, 0, 0, 255), {0, 0, 255, 255}, false, 0},
        {"half transparent", false, Color4B(255, 0, 0, 128), {128, 0, 127, 191}, false, 0},
        // Letterboxed: the viewport is the middle half, the bars beside it keep their colour.
        {"opaque in a letterbox", false, Color4B(255, 0, 0, 255), {255, 0, 0, 255}, true, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl.makeCurrent();
        gl.bindFramebuffer();
        glViewport(0, 0, 64, 64);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        if (c.stencilShut) {
            glEnable(GL_STENCIL_TEST);
            glStencilFunc(GL_EQUAL, 1, 0xFF);
        }
        MatrixStack::setMode(MatrixStack::Mode::PROJECTION);
        MatrixStack::load(glm::ortho(0.0f, 64.0f, 0.0f, 64.0f, -1024.0f, 1024.0f));
        MatrixStack::setMode(MatrixStack::Mode::MODELVIEW);

        auto renderer = std::make_unique<Renderer>();
        renderer->initGLView();
        LayerColor* layer = LayerColor::create(c.colour, 64, 64);
        layer->visit(renderer.get(), Mat4(1.0f), true);
        const int portWidth = 64 - 2 * c.portX;
        glViewport(c.portX, 0, portWidth, 64);
        gles::resetCallCounts();
        renderer->render();
        glFinish();
        glDisable(GL_STENCIL_TEST);
        glViewport(0, 0, 64, 64);
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
        for (int x : {0, c.portX - 1, 64 - c.portX, 63}) {
            if (c.portX == 0)
                break;
            const engine_test::RGBA p = gl.pixel(x, 32);
            EXPECT_TRUE(engine_test::colorNear(p, {0, 0, 255, 255}, 2)) << "bar at " << x << " " << engine_test::toString(p);
        }
        EXPECT_EQ(renderer->getDrawnBatches(), 1);
        EXPECT_EQ(gles::callCount(gles::Call::Clear), c.clears ? 1u : 0u);
        EXPECT_EQ(gles::callCount(gles::Call::DrawArrays), c.clears ? 0u : 1u);
        EXPECT_EQ(gles::callCount(gles::Call::VertexAttribPointer), c.clears ? 0u : 2u);
        for (const auto& [x, y] : {std::pair{0, 0}, {63, 63}, {0, 63}, {32, 20}}) {
            const engine_test::RGBA p = gl.pixel(x == 0 ? c.portX : x - c.portX, y);
            EXPECT_TRUE(engine_test::colorNear(p, c.expected, 2)) << x << "," << y << " " << engine_test::toString(p);
        }
        // The clear colour of whoever clears next is left as it was.
        GLfloat clearColour[4] = {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
        EXPECT_EQ(clearColour[2], 1.0f);
        EXPECT_EQ(clearColour[0], 0.0f);
    }
}
