/*
 * Tests of the engine's Renderer batching and of QuadCommand materials, drawn into a real headless
 * context and checked by reading back pixels and counting GL calls. RendererFixture gives each
 * test a fresh renderer and owns every texture, quad array and command it makes, because the
 * renderer keeps only pointers until the frame is rendered. RendererTest runs every case twice, on
 * the VAO path and on the plain path, by re-preparing the renderer when the parameter is false.
 * RendererFrameTest covers queue order, cleaning and group stacks. QuadCommandTest checks material
 * IDs against an XXH32 of program, blend ID and texture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <xxhash.h>

#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ShaderCache.h"
#include "engine/renderer/Texture2D.h"
#include "tests/engine/renderer/RenderTestSupport.h"

using engine::BlendFunc;
using engine::Color4B;
using engine::CustomCommand;
using engine::GLProgram;
using engine::QuadCommand;
using engine::Renderer;
using engine::V3F_C4B_T2F_Quad;
using engine::gles::Call;
using engine::gles::callCount;
using render_test::RGBA;
using render_test::kBlack;

namespace {

class RendererFixture : public render_test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A failed context or configuration assertion has already returned from the base SetUp;
        // preparing a renderer on top of it would touch GL.
        if (HasFatalFailure())
            return;
        prepare(true);
    }

    void TearDown() override
    {
        // The renderer goes before the textures and the context, so it is destroyed while GL is
        // still current.
        renderer.reset();
        for (GLuint t : textures)
            render_test::deleteTexture(t);
        GLTest::TearDown();
    }

    // A fresh renderer on the VAO or plain path.
    void prepare(bool vao)
    {
        // The old renderer is released before the configuration changes under it.
        renderer.reset();
        useVAO(vao);
        renderer = std::make_unique<Renderer>();
        renderer->initGLView();
        // Checks that the renderer read the same configuration that useVAO just gathered.
        ASSERT_EQ(renderer->usesVAO(), vao);
        program = engine::ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        ASSERT_NE(program, nullptr);
        // The default texture for quadCommand when tex is 0; it is owned through textures like any
        // other.
        white = texture({255, 255, 255, 255});
        clear(kBlack);
        // Resetting last leaves the counters free of the fixture's own texture upload and clear.
        engine::gles::resetCallCounts();
    }

    GLuint texture(const RGBA& colour)
    {
        textures.push_back(render_test::makeSolidTexture(colour));
        return textures.back();
    }

    // A command over caller-owned quads that must live until the frame is rendered.
    QuadCommand& quadCommand(std::vector<V3F_C4B_T2F_Quad> quads, float z = 0.0f,
                             const engine::Mat4& modelView = engine::Mat4(1.0f), GLuint tex = 0,
                             BlendFunc blend = BlendFunc::DISABLE)
    {
        // The quads live behind a unique_ptr so that the data pointer given to init stays valid as
        // quadStore grows.
        quadStore.push_back(std::make_unique<std::vector<V3F_C4B_T2F_Quad>>(std::move(quads)));
        commands.push_back(std::make_unique<QuadCommand>());
        QuadCommand& cmd = *commands.back();
        cmd.init(z, tex ? tex : white, program, blend, quadStore.back()->data(),
                 static_cast<ssize_t>(quadStore.back()->size()), modelView);
        return cmd;
    }

    QuadCommand& addQuad(float x, float y, float w, float h, Color4B colour, float z = 0.0f, GLuint tex = 0,
                         BlendFunc blend = BlendFunc::DISABLE)
    {
        // The quad is built at the origin and moved by the model-view, so each command also
        // exercises the transform.
        QuadCommand& cmd = quadCommand({render_test::makeQuad(0, 0, w, h, colour)}, z,
                                       render_test::translation(x, y), tex, blend);
        renderer->addCommand(&cmd);
        return cmd;
    }

    CustomCommand& addCustom(std::function<void()> func, float z = 0.0f)
    {
        customs.push_back(std::make_unique<CustomCommand>());
        CustomCommand& cmd = *customs.back();
        cmd.init(z);
        cmd.func = std::move(func);
        renderer->addCommand(&cmd);
        return cmd;
    }

    std::unique_ptr<Renderer> renderer;
    GLProgram* program = nullptr;
    GLuint white = 0;
    std::vector<GLuint> textures;
    std::vector<std::unique_ptr<std::vector<V3F_C4B_T2F_Quad>>> quadStore;
    std::vector<std::unique_ptr<QuadCommand>> commands;
    std::vector<std::unique_ptr<CustomCommand>> customs;
};

// The same tests on both buffer paths.
class RendererTest : public RendererFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The base SetUp already prepared the VAO path; only the false parameter needs the plain
        // one.
        if (!GetParam())
            prepare(false);
    }
};

TEST_P(RendererTest, EmptyFrameMakesNoGLCallAndLeavesCountersAtZero)
{
    addQuad(0, 0, 8, 8, {255, 0, 0, 255});
    // A frame with work first, so the zero counters below show a reset rather than values never
    // set.
    renderer->render();
    EXPECT_GT(renderer->getDrawnBatches(), 0);

    engine::gles::resetCallCounts();
    renderer->render();
    // The second render has an empty queue; the drawn counters start over each frame and no GL
    // call is made at all.
    EXPECT_EQ(renderer->getDrawnBatches(), 0);
    EXPECT_EQ(renderer->getDrawnVertices(), 0);
    EXPECT_EQ(engine::gles::totalCallCount(), 0u);
}

TEST_P(RendererTest, TwoQuadsOfOneMaterialAreOneDrawOfTwelveIndices)
{
    addQuad(4, 4, 8, 8, {255, 0, 0, 255});
    addQuad(40, 30, 10, 6, {0, 255, 0, 255});
    renderer->render();

    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    // Two quads of six indices each, in one glDrawElements because both use the white texture, the
    // same program and no blend.
    EXPECT_EQ(renderer->getDrawnVertices(), 12);
    EXPECT_EQ(callCount(Call::DrawElements), 1u);
    EXPECT_PIXEL_NEAR(pixel(8, 8), (RGBA{255, 0, 0, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(44, 33), (RGBA{0, 255, 0, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(2, 2), kBlack, 1);
    // Just past the corner of the first quad, which covers 4..12 on both axes.
    EXPECT_PIXEL_NEAR(pixel(13, 13), kBlack, 1);
    EXPECT_PIXEL_NEAR(pixel(51, 33), kBlack, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(RendererTest, CustomCommandBetweenQuadsSplitsTheBatchAndDrawsInPlace)
{
    addQuad(0, 0, 32, 32, {255, 0, 0, 255});
    // Draws over the first quad with client-side arrays, as a colour layer would: it relies
    // on the renderer having unbound its buffers.
    addCustom([this]() {
        GLProgram* p = engine::ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
        p->use();
        p->setUniformsForBuiltins(engine::Mat4(1.0f));
        engine::GL::blendFunc(GL_ONE, GL_ZERO);
        engine::GL::enableVertexAttribs(engine::GL::VERTEX_ATTRIB_FLAG_POSITION | engine::GL::VERTEX_ATTRIB_FLAG_COLOR);
        const GLfloat vertices[] = {8, 8, 24, 8, 8, 24, 24, 24};
        const GLfloat colours[] = {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1};
        engine::gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, vertices);
        engine::gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, 0, colours);
        engine::gles::DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // The renderer counts only its own draws, so the custom command adds its four vertices and
        // one batch by hand.
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(4);
    });
    addQuad(16, 16, 32, 32, {0, 255, 0, 255});
    renderer->render();

    // One draw before the custom command and one after it, since the custom command splits the
    // batch.
    EXPECT_EQ(callCount(Call::DrawElements), 2u);
    EXPECT_EQ(renderer->getDrawnBatches(), 3);
    // Six indices for each quad plus the custom command's four vertices.
    EXPECT_EQ(renderer->getDrawnVertices(), 6 + 4 + 6);
    EXPECT_PIXEL_NEAR(pixel(4, 4), (RGBA{255, 0, 0, 255}), 1);   // first quad only
    EXPECT_PIXEL_NEAR(pixel(10, 10), (RGBA{0, 0, 255, 255}), 1); // custom over the first
    EXPECT_PIXEL_NEAR(pixel(20, 20), (RGBA{0, 255, 0, 255}), 1); // second over both
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(RendererTest, LeavesNoBufferBoundAfterTheFrame)
{
    addQuad(0, 0, 8, 8, {255, 0, 0, 255});
    renderer->render();
    GLint arrayBuffer = -1, elementBuffer = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
    EXPECT_EQ(arrayBuffer, 0);
    EXPECT_EQ(elementBuffer, 0);
}

TEST_P(RendererTest, TenThousandNineHundredTwentyThreeQuadsMakeTwoDrawsWithOneMaterialApplication)
{
    const int total = Renderer::VBO_SIZE + 1;
    // total is VBO_SIZE + 1 quads of one material each, one more than the buffer holds, so the
    // frame needs exactly two draws.
    std::vector<QuadCommand> many(total);
    std::vector<V3F_C4B_T2F_Quad> quads;
    quads.reserve(total);
    for (int i = 0; i < total; ++i) {
        // All but the last pile up in the bottom-left corner; the last stands alone.
        if (i == total - 1)
            quads.push_back(render_test::makeQuad(40, 40, 8, 8, {0, 0, 255, 255}));
        else
            quads.push_back(render_test::makeQuad(0, 0, 4, 4, {255, 0, 0, 255}));
        many[i].init(0.0f, white, program, BlendFunc::DISABLE, &quads[i], 1, engine::Mat4(1.0f));
        renderer->addCommand(&many[i]);
    }

    // After the first draw, forget the cached state: a material applied again would have to
    // reach GL and would show up as a program switch.
    static bool afterFirstDraw;
    // Statics because the observer is a plain function and cannot capture.
    static unsigned long usesAfterFirstDraw;
    afterFirstDraw = false;
    usesAfterFirstDraw = 0;
    engine::gles::setCallObserver([](Call call) {
        if (call == Call::DrawElements && !afterFirstDraw) {
            afterFirstDraw = true;
            // From here on any material application reaches GL, so a UseProgram counted afterwards
            // means the second draw applied the material again.
            engine::GL::invalidateStateCache();
        } else if (call == Call::UseProgram && afterFirstDraw) {
            ++usesAfterFirstDraw;
        }
    });
    renderer->render();
    engine::gles::setCallObserver(nullptr);

    EXPECT_EQ(renderer->getDrawnBatches(), 2);
    // 10923 quads times six indices.
    EXPECT_EQ(renderer->getDrawnVertices(), total * 6);
    EXPECT_EQ(callCount(Call::DrawElements), 2u);
    // The overflow draw reuses the material already current.
    EXPECT_EQ(usesAfterFirstDraw, 0u);
    EXPECT_PIXEL_NEAR(pixel(44, 44), (RGBA{0, 0, 255, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(2, 2), (RGBA{255, 0, 0, 255}), 1);
}

TEST_P(RendererTest, AChangeOfTextureOrBlendStartsANewDraw)
{
    const GLuint red = texture({255, 0, 0, 255});
    const GLuint green = texture({0, 255, 0, 255});
    // Queue of red, red, green, green with premultiplied blend, red: the two leading reds merge,
    // giving four batches of five quads, 30 vertices.
    addQuad(0, 0, 8, 8, {255, 255, 255, 255}, 0, red);
    addQuad(10, 0, 8, 8, {255, 255, 255, 255}, 0, red);
    addQuad(20, 0, 8, 8, {255, 255, 255, 255}, 0, green);
    addQuad(30, 0, 8, 8, {255, 255, 255, 255}, 0, green, BlendFunc::ALPHA_PREMULTIPLIED);
    addQuad(40, 0, 8, 8, {255, 255, 255, 255}, 0, red);
    renderer->render();
    EXPECT_EQ(renderer->getDrawnBatches(), 4);
    EXPECT_EQ(renderer->getDrawnVertices(), 30);
    // The point (14, 4) lies in the second red quad, part of the first batch.
    EXPECT_PIXEL_NEAR(pixel(14, 4), (RGBA{255, 0, 0, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(24, 4), (RGBA{0, 255, 0, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(34, 4), (RGBA{0, 255, 0, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(44, 4), (RGBA{255, 0, 0, 255}), 1);
}

// The program each draw of the frame was made with, in order.
std::vector<GLuint> programsOfEachDraw(Renderer& renderer)
{
    // Static so that the non-capturing observer can reach the local vector.
    static std::vector<GLuint>* seen;
    std::vector<GLuint> programs;
    seen = &programs;
    engine::gles::setCallObserver([](Call call) {
        if (call != Call::DrawElements)
            return;
        GLint current = 0;
        // Read at each glDrawElements, so each entry is the program bound for that draw.
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        seen->push_back(static_cast<GLuint>(current));
    });
    renderer.render();
    engine::gles::setCallObserver(nullptr);
    return programs;
}

TEST_P(RendererTest, OpaqueWhiteQuadsDrawTheirTexelsExactlyWithoutTheColourProgram)
{
    // Four different texels, each drawn over 4x4 pixels.
    const GLuint texels = render_test::makeTexture(2, 2, {{200, 10, 30, 255}, {5, 250, 7, 255},
                                                          {90, 91, 92, 255}, {1, 2, 254, 255}});
    textures.push_back(texels);
    addQuad(0, 0, 8, 8, {255, 255, 255, 255}, 0, texels);
    const std::vector<GLuint> programs = programsOfEachDraw(*renderer);
    ASSERT_EQ(programs.size(), 1u);
    // A white, opaque quad is drawn with a program other than the standard textured-colour one.
    EXPECT_NE(programs[0], program->getProgram());
    EXPECT_NE(programs[0], 0u);
    // The image's top row lies at the top of the quad.
    EXPECT_PIXEL_NEAR(pixel(1, 6), (RGBA{200, 10, 30, 255}), 0);
    EXPECT_PIXEL_NEAR(pixel(6, 6), (RGBA{5, 250, 7, 255}), 0);
    EXPECT_PIXEL_NEAR(pixel(1, 1), (RGBA{90, 91, 92, 255}), 0);
    EXPECT_PIXEL_NEAR(pixel(6, 1), (RGBA{1, 2, 254, 255}), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(RendererTest, TintedTranslucentOrOwnProgramQuadsKeepTheirProgram)
{
    const GLuint grey = texture({100, 100, 100, 255});
    GLProgram* own =
        engine::ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV);
    ASSERT_NE(own, nullptr);
    struct Case
    {
        const char* name;
        Color4B colour;
        GLProgram* program; // null: the standard one
        RGBA expected;
    };
    const Case cases[] = {
        {"tinted", {255, 0, 255, 255}, nullptr, {100, 0, 100, 255}},
        {"translucent", {255, 255, 255, 128}, nullptr, {100, 100, 100, 128}},
        {"own program", {255, 255, 255, 255}, own, {100, 100, 100, 255}},
    };
    for (const Case& c : cases) {
        clear(kBlack);
        QuadCommand& cmd = quadCommand({render_test::makeQuad(0, 0, 8, 8, c.colour)}, 0.0f, engine::Mat4(1.0f), grey);
        if (c.program)
            cmd.init(0.0f, grey, c.program, BlendFunc::DISABLE, cmd.getQuads(), 1, engine::Mat4(1.0f));
        renderer->addCommand(&cmd);
        const std::vector<GLuint> programs = programsOfEachDraw(*renderer);
        ASSERT_EQ(programs.size(), 1u) << c.name;
        EXPECT_EQ(programs[0], (c.program ? c.program : program)->getProgram()) << c.name;
        EXPECT_PIXEL_NEAR(pixel(4, 4), c.expected, 1) << c.name;
    }
}

TEST_P(RendererTest, WhiteAndTintedQuadsOfOneMaterialDrawApartInTheirOrder)
{
    const GLuint grey = texture({100, 100, 100, 255});
    addQuad(0, 0, 8, 8, {255, 255, 255, 255}, 0, grey);
    addQuad(4, 0, 8, 8, {255, 0, 0, 255}, 0, grey);
    addQuad(8, 0, 8, 8, {255, 255, 255, 255}, 0, grey);
    addQuad(20, 0, 8, 8, {255, 255, 255, 255}, 0, grey);
    const std::vector<GLuint> programs = programsOfEachDraw(*renderer);
    // White, tinted, white, white gives three draws: the last two whites merge, while the first
    // white is split from them by the tinted quad.
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_NE(programs[0], program->getProgram());
    EXPECT_EQ(programs[1], program->getProgram());
    EXPECT_EQ(programs[2], programs[0]);
    // Four quads of six indices.
    EXPECT_EQ(renderer->getDrawnVertices(), 24);
    // Each later quad lies over the one before: the order of the draws is the queue's.
    EXPECT_PIXEL_NEAR(pixel(2, 2), (RGBA{100, 100, 100, 255}), 1);
    // The tinted quad covers 4..12 and overlaps the first white, so (6, 2) shows the grey texture
    // times red.
    EXPECT_PIXEL_NEAR(pixel(6, 2), (RGBA{100, 0, 0, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(10, 2), (RGBA{100, 100, 100, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(22, 2), (RGBA{100, 100, 100, 255}), 1);
}

TEST_P(RendererTest, QuadsOnWholePixelsDrawTheirTexelsUnfilteredAndLeaveTheTextureLinear)
{
    // Two by two texels, the first row at the top of the quad; linear, as textures start.
    const unsigned char data[] = {200, 10, 30, 255, 5, 250, 7, 255, 90, 91, 92, 255, 1, 2, 254, 255};
    const RGBA texels[] = {{200, 10, 30, 255}, {5, 250, 7, 255}, {90, 91, 92, 255}, {1, 2, 254, 255}};
    auto* texture = new engine::Texture2D();
    ASSERT_TRUE(
        texture->initWithData(data, sizeof(data), engine::PixelFormat::RGBA8888, 2, 2, engine::Size(2, 2)));
    struct Case
    {
        const char* name;
        float x;
        bool unfiltered;
    };
    const Case cases[] = {{"on whole pixels", 10.0f, true}, {"half a pixel off", 10.5f, false}};
    for (const Case& c : cases) {
        clear(kBlack);
        addQuad(c.x, c.x, 2, 2, {255, 255, 255, 255}, 0, texture->getName());
        engine::gles::resetCallCounts();
        renderer->render();
        // On whole pixels the renderer issues four TexParameteri calls, and the checks below find
        // the filters linear again; half a pixel off issues none.
        EXPECT_EQ(callCount(Call::TexParameteri), c.unfiltered ? 4u : 0u) << c.name;
        if (c.unfiltered) {
            // The quad covers 10..12, so (10, 11) is the top-left texel and (10, 10) the
            // bottom-left.
            EXPECT_PIXEL_NEAR(pixel(10, 11), texels[0], 0) << c.name;
            EXPECT_PIXEL_NEAR(pixel(11, 11), texels[1], 0) << c.name;
            EXPECT_PIXEL_NEAR(pixel(10, 10), texels[2], 0) << c.name;
            EXPECT_PIXEL_NEAR(pixel(11, 10), texels[3], 0) << c.name;
        } else {
            // Between texel centres linear filtering mixes them, as before.
            const RGBA mixed = pixel(11, 11);
            for (const RGBA& texel : texels)
                EXPECT_NE(mixed, texel) << c.name;
        }
        GLint minFilter = 0, magFilter = 0;
        engine::GL::bindTexture2D(texture->getName());
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        EXPECT_EQ(minFilter, GL_LINEAR) << c.name;
        EXPECT_EQ(magFilter, GL_LINEAR) << c.name;
    }
    // Released at the end because the texture was made with new rather than through textures.
    texture->release();
}

TEST_P(RendererTest, QuadsAreTransformedByTheirModelViewIntoWorldCoordinates)
{
    // A 10 x 4 bar turned a quarter counter-clockwise, then moved to (30, 10):
    // it covers x 26..30, y 10..20.
    const engine::Mat4 modelView = glm::rotate(render_test::translation(30, 10), glm::radians(90.0f),
                                               glm::vec3(0, 0, 1));
    QuadCommand& cmd = quadCommand({render_test::makeQuad(0, 0, 10, 4, {255, 255, 0, 255})}, 0.0f, modelView);
    renderer->addCommand(&cmd);
    renderer->render();
    // A point (x, y) of the bar maps to (30 - y, 10 + x), so (28, 15) comes from the local point
    // (5, 2).
    EXPECT_PIXEL_NEAR(pixel(28, 15), (RGBA{255, 255, 0, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(33, 12), kBlack, 1);
    EXPECT_PIXEL_NEAR(pixel(28, 22), kBlack, 1);
    // The caller's quads stay in local coordinates.
    EXPECT_FLOAT_EQ(cmd.getQuads()[0].tr.vertices.x, 10.0f);
}

TEST_P(RendererTest, GlobalZDecidesWhatIsOnTopAndEqualZKeepsQueueOrder)
{
    // Red has z 1 and green z -1, so the overlap at (15, 15) shows red, drawn after green.
    addQuad(0, 0, 20, 20, {255, 0, 0, 255}, 1.0f);    // added first, drawn last
    addQuad(10, 10, 20, 20, {0, 255, 0, 255}, -1.0f); // drawn first
    addQuad(30, 30, 20, 20, {0, 0, 255, 255}, 2.0f);
    addQuad(40, 40, 20, 20, {255, 255, 0, 255}, 2.0f); // same z: after the blue one
    renderer->render();
    EXPECT_PIXEL_NEAR(pixel(15, 15), (RGBA{255, 0, 0, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(25, 25), (RGBA{0, 255, 0, 255}), 1);
    // Blue and yellow share z 2, so queue order holds and the yellow quad, added later, covers the
    // overlap at (45, 45).
    EXPECT_PIXEL_NEAR(pixel(45, 45), (RGBA{255, 255, 0, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(35, 35), (RGBA{0, 0, 255, 255}), 1);
}

struct BlendCase
{
    const char* name;
    BlendFunc blend;
    RGBA texel;
    RGBA expected; // over opaque blue
};

TEST_P(RendererTest, BlendsPremultipliedAndStraightAlphaOverWhatIsThere)
{
    const BlendCase cases[] = {
        // Straight alpha: 0.5 red over blue; alpha = a*a + (1 - a).
        {"non-premultiplied", BlendFunc::ALPHA_NON_PREMULTIPLIED, {255, 0, 0, 128}, {128, 0, 127, 191}},
        // Premultiplied: the texel already carries its alpha.
        {"premultiplied", BlendFunc::ALPHA_PREMULTIPLIED, {128, 0, 0, 128}, {128, 0, 127, 255}},
        {"additive", BlendFunc::ADDITIVE, {255, 0, 0, 128}, {128, 0, 255, 255}},
        {"disabled", BlendFunc::DISABLE, {255, 0, 0, 128}, {255, 0, 0, 128}},
    };
    for (const BlendCase& c : cases) {
        clear({0, 0, 255, 255});
        addQuad(8, 8, 16, 16, {255, 255, 255, 255}, 0.0f, texture(c.texel), c.blend);
        renderer->render();
        EXPECT_PIXEL_NEAR(pixel(16, 16), c.expected, 2) << c.name;
        // Outside the 8..24 quad the clear colour remains.
        EXPECT_PIXEL_NEAR(pixel(30, 30), (RGBA{0, 0, 255, 255}), 1) << c.name;
        // Blending is on exactly when the case has a blend function, so DISABLE also turns
        // GL_BLEND off after an earlier blended frame.
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blend != BlendFunc::DISABLE) << c.name;
    }
}

TEST_P(RendererTest, OversizedQuadCommandIsRefusedWithoutTouchingTheIndexBuffer)
{
    // VBO_SIZE + 5 quads of a full-viewport white quad; the refused command must leave the
    // viewport black at (30, 30).
    std::vector<V3F_C4B_T2F_Quad> huge(Renderer::VBO_SIZE + 5,
                                       render_test::makeQuad(0, 0, 64, 64, {255, 255, 255, 255}));
    QuadCommand& big = quadCommand(huge);
    addQuad(4, 4, 8, 8, {255, 0, 0, 255});
    renderer->addCommand(&big);
    addQuad(40, 40, 8, 8, {0, 255, 0, 255});
    renderer->render();

    // The commands around it still draw, as one batch.
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    EXPECT_EQ(renderer->getDrawnVertices(), 12);
    EXPECT_PIXEL_NEAR(pixel(8, 8), (RGBA{255, 0, 0, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(44, 44), (RGBA{0, 255, 0, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(30, 30), kBlack, 1);

    // The index pattern that follows the quad buffer is intact.
    const GLushort* indices = renderer->getIndexBuffer();
    // Samples every 997th quad; quad i uses indices 4i, 4i+1, 4i+2, 4i+3, 4i+2, 4i+1, so i = 997
    // starts at 3988.
    for (int i = 0; i < Renderer::VBO_SIZE; i += 997) {
        const GLushort* six = indices + i * 6;
        const GLushort first = static_cast<GLushort>(4 * i);
        ASSERT_EQ(six[0], first);
        ASSERT_EQ(six[1], first + 1);
        ASSERT_EQ(six[2], first + 2);
        ASSERT_EQ(six[3], first + 3);
        ASSERT_EQ(six[4], first + 2);
        ASSERT_EQ(six[5], first + 1);
    }
}

TEST_P(RendererTest, AFullBufferCommandAfterPendingQuadsFlushesFirst)
{
    addQuad(4, 4, 8, 8, {255, 0, 0, 255});
    std::vector<V3F_C4B_T2F_Quad> full(Renderer::VBO_SIZE, render_test::makeQuad(40, 40, 8, 8, {0, 255, 0, 255}));
    // One pending quad plus a command of exactly VBO_SIZE quads does not fit, so the pending quad
    // is drawn first and the full command second.
    renderer->addCommand(&quadCommand(full));
    renderer->render();
    // Same material: the second draw does not apply it again, and both are drawn.
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
    // 10923 quads of six indices over the two draws.
    EXPECT_EQ(renderer->getDrawnVertices(), 6 * (Renderer::VBO_SIZE + 1));
    EXPECT_PIXEL_NEAR(pixel(8, 8), (RGBA{255, 0, 0, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(44, 44), (RGBA{0, 255, 0, 255}), 1);
}

// Frames of different sizes, one of them split by a custom command: each shows exactly its
// own quads, and the vertex storage is made anew only when a batch outgrows it (doubling),
// never for a frame that fits.
TEST_P(RendererTest, BatchesOfChangingSizeKeepTheVertexStorageAndDrawOnlyTheirOwnQuads)
{
    struct Frame
    {
        int quads;      // in the frame, the marker included
        bool split;     // a custom command between the pile and the marker
        bool grows;     // needs more storage than any frame before
    };
    // The initial storage fits 3 quads but not 300, so the 300 and the first 1000 frames grow it;
    // frames of 40, 5, a split 1000 and 2 fit what is already there.
    const Frame frames[] = {{3, false, false},   {300, false, true}, {40, true, false}, {1000, false, true},
                            {5, false, false},   {1000, true, false}, {2, false, false}};
    const GLsizeiptr quadBytes = static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad));
    const GLsizeiptr initial = renderer->getVertexBufferCapacity();
    ASSERT_GT(initial, 3 * quadBytes);
    ASSERT_LT(initial, 300 * quadBytes);

    GLsizeiptr capacity = initial;
    for (size_t f = 0; f < std::size(frames); ++f) {
        SCOPED_TRACE(f);
        const Frame& frame = frames[f];
        clear(kBlack);
        // All but the last quad pile up at the origin; the last is this frame's marker, at a
        // place and in a colour of its own.
        const float x = 8.0f + 7.0f * static_cast<float>(f);
        // Each frame's marker gets its own colour, with green fixed at 255 and red and blue
        // stepping by 30.
        const Color4B colour(static_cast<GLubyte>(30 * (f + 1)), 255, static_cast<GLubyte>(255 - 30 * f), 255);
        std::vector<V3F_C4B_T2F_Quad> pile(static_cast<size_t>(frame.quads - 1),
                                           render_test::makeQuad(0, 0, 4, 4, {255, 0, 0, 255}));
        renderer->addCommand(&quadCommand(pile));
        if (frame.split)
            addCustom([] {});
        addQuad(x, 30, 6, 6, colour);

        engine::gles::resetCallCounts();
        renderer->render();
        EXPECT_EQ(renderer->getDrawnVertices(), 6 * frame.quads);
        if (frame.grows) {
            EXPECT_EQ(callCount(Call::BufferData), 1u);
            // Doubling, or the frame's own size if that is larger; for example, an initial size of
            // 100 quads followed by a 300-quad frame gives 300 quads.
            capacity = std::max(2 * capacity, frame.quads * quadBytes);
        } else {
            EXPECT_EQ(callCount(Call::BufferData), 0u) << "storage made anew for a frame that fits";
        }
        EXPECT_EQ(renderer->getVertexBufferCapacity(), capacity);
        EXPECT_PIXEL_NEAR(pixel(int(x) + 3, 33), (RGBA{colour.r, colour.g, colour.b, 255}), 1);
        EXPECT_PIXEL_NEAR(pixel(2, 2), (RGBA{255, 0, 0, 255}), 1);
        if (f > 0) { // the last frame's marker is gone
            // The previous marker sat 7 pixels to the left; its middle, at x - 4, must be black
            // after the clear.
            EXPECT_PIXEL_NEAR(pixel(int(x) - 4, 33), kBlack, 1);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// The CPU-side quad buffer is as large as the largest batch so far (doubling), not as the
// largest possible: a frame of a few quads leaves the rest of the megabyte unwritten.
TEST_P(RendererTest, QuadBufferGrowsWithTheLargestBatchAndIsKept)
{
    // Below a quarter of the 1048512 bytes a full buffer of quads takes, so the quad storage
    // cannot be held inside the object.
    EXPECT_LT(sizeof(Renderer), 256u * 1024) << "room for a full buffer of quads held up front";
    struct Frame
    {
        int quads;
        ssize_t leastCapacity, mostCapacity;
    };
    // After a frame of 1000 the capacity stays between 1000 and 2000 even for a frame of 2, then
    // reaches exactly VBO_SIZE for a full frame.
    const Frame frames[] = {{3, 3, 64}, {1000, 1000, 2000}, {2, 1000, 2000}, {Renderer::VBO_SIZE, Renderer::VBO_SIZE,
                                                                            Renderer::VBO_SIZE}};
    for (size_t f = 0; f < std::size(frames); ++f) {
        SCOPED_TRACE(f);
        clear(kBlack);
        std::vector<V3F_C4B_T2F_Quad> pile(static_cast<size_t>(frames[f].quads - 1),
                                           render_test::makeQuad(0, 0, 4, 4, {255, 0, 0, 255}));
        renderer->addCommand(&quadCommand(pile));
        addQuad(30, 30, 6, 6, {0, 255, 0, 255});
        renderer->render();
        EXPECT_EQ(renderer->getDrawnVertices(), 6 * frames[f].quads);
        EXPECT_GE(renderer->getQuadBufferCapacity(), frames[f].leastCapacity);
        EXPECT_LE(renderer->getQuadBufferCapacity(), frames[f].mostCapacity);
        EXPECT_PIXEL_NEAR(pixel(2, 2), (RGBA{255, 0, 0, 255}), 1);
        EXPECT_PIXEL_NEAR(pixel(33, 33), (RGBA{0, 255, 0, 255}), 1);
    }
}

TEST_P(RendererTest, DestructionDeletesTheBuffersItDrewFrom)
{
    addQuad(0, 0, 8, 8, {255, 0, 0, 255});
    const render_test::DrawBuffers buffers = render_test::captureDrawBuffers([this]() { renderer->render(); });
    ASSERT_NE(buffers.vertexBuffer, 0);
    ASSERT_NE(buffers.indexBuffer, 0);
    // A VAO is bound at the draw only on the VAO path.
    ASSERT_EQ(buffers.vao != 0, GetParam());
    ASSERT_TRUE(glIsBuffer(GLuint(buffers.vertexBuffer)));

    engine::gles::resetCallCounts();
    renderer.reset();
    render_test::expectDrawBuffersDeleted(buffers, GetParam());

    // One that never met GL gives nothing back to it.
    engine::gles::resetCallCounts();
    // A renderer that never had initGLView makes no GL call when destroyed.
    std::make_unique<Renderer>().reset();
    EXPECT_EQ(engine::gles::totalCallCount(), 0u);
}

// The names from bufferPathName give the cases a WithVAO or WithoutVAO suffix.
INSTANTIATE_TEST_SUITE_P(BufferPaths, RendererTest, ::testing::Values(true, false),
                         render_test::bufferPathName);

class RendererFrameTest : public RendererFixture
{
};

TEST_F(RendererFrameTest, CommandsRunInGlobalZOrderAndTheQueuesEmpty)
{
    std::vector<int> order;
    addCustom([&order]() { order.push_back(1); }, 1.0f);
    addCustom([&order]() { order.push_back(2); }, 0.0f);
    addCustom([&order]() { order.push_back(3); }, -1.0f);
    addCustom([&order]() { order.push_back(4); }, 0.0f);
    renderer->render();
    // z of 1, 0, -1, 0 sorts to -1, 0, 0, 1, and the two zeros keep queue order: 3, 2, 4, 1.
    EXPECT_EQ(order, (std::vector<int>{3, 2, 4, 1}));
    EXPECT_EQ(renderer->getRenderQueue(0).size(), 0);
    renderer->render();
    // The queue was emptied by the first render, so nothing runs a second time.
    EXPECT_EQ(order.size(), 4u);
}

TEST_F(RendererFrameTest, RenderBeforeGLInitialisationDrawsNothingButEmptiesTheQueues)
{
    Renderer fresh;
    EXPECT_FALSE(fresh.isGLViewAssigned());
    int calls = 0;
    CustomCommand custom;
    custom.init(0.0f);
    custom.func = [&calls]() { ++calls; };
    fresh.addCommand(&custom);
    engine::gles::resetCallCounts();
    fresh.render();
    EXPECT_EQ(calls, 0);
    // Without a GL view nothing runs, yet the queue is still emptied.
    EXPECT_EQ(fresh.getRenderQueue(0).size(), 0);
    EXPECT_EQ(engine::gles::totalCallCount(), 0u);
}

TEST_F(RendererFrameTest, UnknownCommandsAreSkipped)
{
    struct Unknown : engine::RenderCommand
    {
    } unknown;
    EXPECT_EQ(unknown.getType(), engine::RenderCommand::Type::UNKNOWN_COMMAND);
    renderer->addCommand(&unknown);
    addQuad(4, 4, 8, 8, {255, 0, 0, 255});
    renderer->render();
    // The unknown command neither draws nor splits the quad that follows.
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
}

TEST_F(RendererFrameTest, QueuesCreatedWhileDrawingLeaveTheFrameIntact)
{
    // A draw that makes group commands of its own (a render texture made on first use)
    // adds queues while the frame walks them.
    std::vector<int> order;
    addCustom([&]() {
        order.push_back(1);
        for (int i = 0; i < 64; ++i)
            renderer->createRenderQueue();
    });
    addCustom([&]() { order.push_back(2); });
    addQuad(4, 4, 8, 8, {255, 0, 0, 255}, 1.0f);
    const int queuesBefore = renderer->getRenderQueueCount();
    renderer->render();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    // The queues made during the frame are kept after it.
    EXPECT_EQ(renderer->getRenderQueueCount(), queuesBefore + 64);
    EXPECT_EQ(pixel(8, 8), (RGBA{255, 0, 0, 255}));
}

TEST_F(RendererFrameTest, CleanFromADrawEndsTheFrameThere)
{
    int later = 0;
    addCustom([&]() { renderer->clean(); });
    addCustom([&]() { ++later; });
    renderer->render();
    // clean empties the queues during the walk, so the command after it never runs.
    EXPECT_EQ(later, 0);
    EXPECT_EQ(renderer->getRenderQueue(0).size(), 0);
}

TEST_F(RendererFrameTest, CleanForgetsQueuedCommandsAndBatchedQuads)
{
    int calls = 0;
    addCustom([&calls]() { ++calls; });
    addQuad(4, 4, 8, 8, {255, 0, 0, 255});
    renderer->clean();
    renderer->render();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(renderer->getDrawnBatches(), 0);
    EXPECT_EQ(renderer->getBatchedQuadCount(), 0);
    // After clean, nothing is queued or batched and the last material is reset to 0.
    EXPECT_EQ(renderer->getLastMaterialID(), 0u);
}

TEST_F(RendererFrameTest, ConstructionIssuesNoGLCallAndInitialisationFillsTheIndexPattern)
{
    engine::gles::resetCallCounts();
    auto other = std::make_unique<Renderer>();
    EXPECT_EQ(engine::gles::totalCallCount(), 0u);
    // Queue 0, the default, exists from construction.
    EXPECT_EQ(other->getRenderQueueCount(), 1);
    other->initGLView();
    const GLushort* indices = other->getIndexBuffer();
    // Each quad i uses the six indices 4i, 4i+1, 4i+2, 4i+3, 4i+2, 4i+1, which form its two
    // triangles.
    const GLushort expectedFirst[12] = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(indices[i], expectedFirst[i]) << i;
    const int last = Renderer::VBO_SIZE - 1;
    EXPECT_EQ(indices[last * 6], 4 * last);
    EXPECT_EQ(indices[last * 6 + 3], 4 * last + 3);
    EXPECT_EQ(Renderer::VBO_SIZE, 10922);
    // 10922 quads of 96 bytes each, so the quad buffer fits in one megabyte.
    EXPECT_EQ(sizeof(V3F_C4B_T2F_Quad) * Renderer::VBO_SIZE, 1048512u);
}

TEST_F(RendererFrameTest, GroupStackKeepsTheDefaultQueueAtTheBottom)
{
    const int queue = renderer->createRenderQueue();
    // The default queue is 0, so the first created queue is 1.
    EXPECT_EQ(queue, 1);
    CustomCommand inner, outer;
    renderer->pushGroup(queue);
    renderer->addCommand(&inner);
    renderer->popGroup();
    // The extra pop leaves the default queue at the bottom of the stack, so outer goes to queue 0.
    renderer->popGroup(); // one pop too many: the default queue stays
    renderer->addCommand(&outer);
    EXPECT_EQ(renderer->getRenderQueue(queue).size(), 1);
    EXPECT_EQ(renderer->getRenderQueue(0).size(), 1);
    renderer->clean();
    // clean empties created queues as well as the default one.
    EXPECT_EQ(renderer->getRenderQueue(queue).size(), 0);
}

class QuadCommandTest : public RendererFixture
{
};

uint32_t expectedMaterial(GLuint programName, uint32_t blendID, GLuint textureName)
{
    const uint32_t words[3] = {programName, blendID, textureName};
    // Program, blend ID and texture are hashed as three 32-bit words with seed 0, in that order.
    return XXH32(words, sizeof(words), 0);
}

TEST_F(QuadCommandTest, MaterialIdHashesProgramBlendAndTexture)
{
    struct Case
    {
        BlendFunc blend;
        uint32_t blendID;
    };
    const Case cases[] = {
        {BlendFunc::DISABLE, 0},
        {BlendFunc::ALPHA_PREMULTIPLIED, 1},
        {BlendFunc::ALPHA_NON_PREMULTIPLIED, 2},
        {BlendFunc::ADDITIVE, 3},
        {{GL_ZERO, GL_ONE}, 4},
        {{GL_DST_COLOR, GL_ZERO}, 4},
    };
    V3F_C4B_T2F_Quad quad = render_test::makeQuad(0, 0, 1, 1, {});
    for (const Case& c : cases) {
        QuadCommand cmd;
        // The texture name 77 is only hashed and never bound.
        cmd.init(0.0f, 77, program, c.blend, &quad, 1, engine::Mat4(1.0f));
        EXPECT_EQ(cmd.getMaterialID(), expectedMaterial(program->getProgram(), c.blendID, 77)) << c.blendID;
    }
}

TEST_F(QuadCommandTest, StartsEmptyAndKeepsItsMaterialWhileTheInputsStay)
{
    QuadCommand cmd;
    EXPECT_EQ(cmd.getType(), engine::RenderCommand::Type::QUAD_COMMAND);
    EXPECT_EQ(cmd.getMaterialID(), 0u);
    EXPECT_EQ(cmd.getBlendType(), BlendFunc::DISABLE);
    EXPECT_EQ(cmd.getQuadCount(), 0);

    V3F_C4B_T2F_Quad quads[2] = {};
    cmd.init(3.0f, 5, program, BlendFunc::ADDITIVE, quads, 2, render_test::translation(1, 2));
    const uint32_t first = cmd.getMaterialID();
    cmd.init(-2.0f, 5, program, BlendFunc::ADDITIVE, quads + 1, 1, engine::Mat4(1.0f));
    // The material depends only on texture, program and blend, so a new z, quads or model-view
    // keeps the ID.
    EXPECT_EQ(cmd.getMaterialID(), first);
    EXPECT_EQ(cmd.getGlobalOrder(), -2.0f);
    EXPECT_EQ(cmd.getQuads(), quads + 1);
    EXPECT_EQ(cmd.getQuadCount(), 1);
    cmd.init(-2.0f, 6, program, BlendFunc::ADDITIVE, quads, 1, engine::Mat4(1.0f));
    EXPECT_NE(cmd.getMaterialID(), first);
    // ADDITIVE is blend ID 3, so this expects the hash of the program, 3 and texture 6.
    EXPECT_EQ(cmd.getMaterialID(), expectedMaterial(program->getProgram(), 3, 6));
}

TEST_F(QuadCommandTest, UseMaterialMakesProgramTextureAndBlendCurrent)
{
    const GLuint tex = texture({1, 2, 3, 255});
    V3F_C4B_T2F_Quad quad = {};
    QuadCommand cmd;
    cmd.init(0.0f, tex, program, BlendFunc::ALPHA_PREMULTIPLIED, &quad, 1, engine::Mat4(1.0f));
    engine::GL::bindTexture2D(0);
    // Both bindings are cleared first, so the checks below see what useMaterial set rather than
    // what was already bound.
    engine::GL::useProgram(0);
    cmd.useMaterial();
    GLint current = 0, bound = 0, src = 0, dst = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    EXPECT_EQ(GLuint(current), program->getProgram());
    EXPECT_EQ(GLuint(bound), tex);
    EXPECT_EQ(src, GL_ONE);
    // ALPHA_PREMULTIPLIED is GL_ONE with GL_ONE_MINUS_SRC_ALPHA, and useMaterial enables blending
    // for it.
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
}

} // namespace
