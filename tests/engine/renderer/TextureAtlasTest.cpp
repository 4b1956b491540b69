/*
 * Tests TextureAtlas in two groups. The first group covers capacity limits, the index pattern, and
 * the bookkeeping of quads in use across update, insert, remove, grow and resize. It also checks
 * the texture's reference count, and that the change count rises on changes and not on reads. The
 * second group draws through GL and runs once with vertex array objects and once without. It
 * checks lazy buffer creation, single uploads, draw calls, pixels, a BatchCommand placed between
 * quad commands, and buffer deletion on release. The fixture builds a 1×1 white texture after the
 * GL setup and releases every atlas it made before that texture.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/director/Director.h"
#include "engine/renderer/BatchCommand.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ShaderCache.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "tests/engine/renderer/RenderTestSupport.h"

using engine::BlendFunc;
using engine::Color4B;
using engine::GLProgram;
using engine::Texture2D;
using engine::TextureAtlas;
using engine::V3F_C4B_T2F_Quad;
using engine::gles::Call;
using engine::gles::callCount;
using render_test::RGBA;
using render_test::kBlack;

namespace {

// A quad whose top-left x tells quads apart.
V3F_C4B_T2F_Quad marked(float x)
{
    // Only the first argument varies, so tests tell quads apart by reading back `tl.vertices.x`.
    return render_test::makeQuad(x, 0, 1, 1, {255, 255, 255, 255});
}

class TextureAtlasTest : public render_test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // If GL setup failed, no texture is made; TearDown still runs, which is why it checks
        // `texture` for null.
        if (HasFatalFailure())
            return;
        texture = makeTexture({255, 255, 255, 255});
    }

    void TearDown() override
    {
        // Each atlas holds its own reference to the texture, so these releases only drop the
        // atlases' references; the fixture's own reference goes next.
        for (TextureAtlas* atlas : atlases)
            atlas->release();
        if (texture)
            texture->release();
        GLTest::TearDown();
    }

    Texture2D* makeTexture(const RGBA& colour)
    {
        auto* t = new Texture2D();
        // Four bytes make one RGBA8888 pixel, uploaded as a 1×1 texture.
        EXPECT_TRUE(t->initWithData(colour.data(), 4, engine::PixelFormat::RGBA8888, 1, 1, engine::Size(1, 1)));
        return t;
    }

    TextureAtlas* atlas(ssize_t capacity)
    {
        auto* a = new TextureAtlas();
        // A failed init is reported without stopping the test, and the atlas is still recorded so
        // TearDown releases it.
        EXPECT_TRUE(a->initWithTexture(texture, capacity));
        atlases.push_back(a);
        return a;
    }

    // Program and projection as a batch command sets them, then the atlas's draw.
    void drawWithProgram(TextureAtlas* a, ssize_t count = -1, ssize_t start = 0)
    {
        GLProgram* program =
            engine::ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
        program->use();
        // The identity matrix leaves the quads' positions unchanged. Blending ONE/ZERO makes each
        // drawn colour replace the framebuffer instead of mixing with it.
        program->setUniformsForBuiltins(engine::Mat4(1.0f));
        engine::GL::blendFunc(GL_ONE, GL_ZERO);
        // A negative count selects drawing every quad in use; otherwise only `count` quads from
        // `start` are drawn.
        if (count < 0)
            a->drawQuads();
        else
            a->drawNumberOfQuads(count, start);
    }

    Texture2D* texture = nullptr;
    std::vector<TextureAtlas*> atlases;
};

TEST_F(TextureAtlasTest, StartsEmptyWithZeroedQuadsAndTheIndexPattern)
{
    const unsigned before = texture->getReferenceCount();
    TextureAtlas* a = atlas(10);
    // Initialising retains the texture, so its count rises by exactly one.
    EXPECT_EQ(texture->getReferenceCount(), before + 1);
    EXPECT_EQ(a->getTexture(), texture);
    EXPECT_EQ(a->getTotalQuads(), 0);
    EXPECT_EQ(a->getCapacity(), 10);
    // A new atlas starts dirty, so its first draw uploads.
    EXPECT_TRUE(a->isDirty());
    EXPECT_EQ(a->getDescription(), "<TextureAtlas | totalQuads = 0>");
    const V3F_C4B_T2F_Quad* quads = a->getQuads();
    // All ten slots are zeroed, even though none is in use yet.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(quads[i].tl.vertices.x, 0.0f);
        EXPECT_EQ(quads[i].br.colors, Color4B(0, 0, 0, 0));
    }
    // Quad i uses vertices 4i..4i+3 as two triangles: 4i,4i+1,4i+2 and 4i+3,4i+2,4i+1.
    const GLushort expected[12] = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(a->getIndices()[i], expected[i]);
    // Slot 3 of quad 9 is 4·9+3 = 39, which shows the pattern is filled for the whole capacity.
    EXPECT_EQ(a->getIndices()[9 * 6 + 3], 39);
}

TEST_F(TextureAtlasTest, CapacityIsLimitedToWhatSixteenBitIndicesAddress)
{
    auto* tooBig = new TextureAtlas();
    // Both a capacity over the limit and a negative one are refused. This atlas is not in
    // `atlases`, so it is released here.
    EXPECT_FALSE(tooBig->initWithTexture(texture, TextureAtlas::MAX_CAPACITY + 1));
    EXPECT_FALSE(tooBig->initWithTexture(texture, -1));
    tooBig->release();

    TextureAtlas* largest = atlas(TextureAtlas::MAX_CAPACITY);
    EXPECT_EQ(TextureAtlas::MAX_CAPACITY, 16384);
    // 16384 quads × 4 vertices = 65536 vertices. The last index is 4·16383+3 = 65535, the largest
    // GLushort.
    EXPECT_EQ(largest->getIndices()[(TextureAtlas::MAX_CAPACITY - 1) * 6 + 3], 65535);

    TextureAtlas* small = atlas(4);
    EXPECT_FALSE(small->resizeCapacity(TextureAtlas::MAX_CAPACITY + 1));
    EXPECT_FALSE(small->resizeCapacity(-3));
    // A refused resize leaves the capacity as it was.
    EXPECT_EQ(small->getCapacity(), 4);
}

TEST_F(TextureAtlasTest, UpdateQuadGrowsTheQuadsInUseAndRefusesIndicesPastTheCapacity)
{
    TextureAtlas* a = atlas(8);
    const V3F_C4B_T2F_Quad q = marked(7);
    EXPECT_TRUE(a->updateQuad(&q, 5));
    // Writing slot 5 raises the total to 5+1 = 6; slots 0–4 stay zeroed.
    EXPECT_EQ(a->getTotalQuads(), 6);
    EXPECT_EQ(a->getQuads()[5].tl.vertices.x, 7.0f);
    EXPECT_EQ(a->getQuads()[4].tl.vertices.x, 0.0f);

    EXPECT_TRUE(a->updateQuad(&q, 1)); // below the total: the total stays
    EXPECT_EQ(a->getTotalQuads(), 6);

    // 8 equals the capacity, one past the last valid slot.
    for (ssize_t bad : {ssize_t(8), ssize_t(100), ssize_t(-1)}) {
        EXPECT_FALSE(a->updateQuad(&q, bad)) << bad;
        EXPECT_EQ(a->getTotalQuads(), 6) << bad;
    }
}

TEST_F(TextureAtlasTest, InsertQuadMovesTheLaterQuadsUp)
{
    TextureAtlas* a = atlas(5);
    for (int i = 0; i < 3; ++i) {
        const V3F_C4B_T2F_Quad q = marked(float(10 + i));
        ASSERT_TRUE(a->updateQuad(&q, i));
    }
    const V3F_C4B_T2F_Quad front = marked(99);
    EXPECT_TRUE(a->insertQuad(&front, 0));
    // Inserting at 0 moves 10, 11 and 12 into slots 1–3.
    EXPECT_EQ(a->getTotalQuads(), 4);
    const float expected[4] = {99, 10, 11, 12};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a->getQuads()[i].tl.vertices.x, expected[i]) << i;

    const V3F_C4B_T2F_Quad back = marked(50);
    // An index equal to the total (4) is accepted and appends. This fills the capacity of 5.
    EXPECT_TRUE(a->insertQuad(&back, 4)); // at the end
    EXPECT_EQ(a->getQuads()[4].tl.vertices.x, 50.0f);
}

TEST_F(TextureAtlasTest, InsertQuadIsRefusedWhenFullOrPastTheQuadsInUse)
{
    TextureAtlas* a = atlas(2);
    const V3F_C4B_T2F_Quad q = marked(1);
    // Inserting is allowed at indices 0 through the total, and the total is 0 here.
    EXPECT_FALSE(a->insertQuad(&q, 1)); // nothing in use yet: only 0 is allowed
    EXPECT_FALSE(a->insertQuad(&q, -1));
    EXPECT_TRUE(a->insertQuad(&q, 0));
    EXPECT_TRUE(a->insertQuad(&q, 0));
    // The total equals the capacity of 2, so even index 0 is refused.
    EXPECT_FALSE(a->insertQuad(&q, 0)); // full
    EXPECT_EQ(a->getTotalQuads(), 2);
}

TEST_F(TextureAtlasTest, RemoveQuadMovesLaterQuadsDownAndRefusesWhatIsNotInUse)
{
    TextureAtlas* a = atlas(4);
    EXPECT_FALSE(a->removeQuadAtIndex(0)); // empty
    EXPECT_EQ(a->getTotalQuads(), 0);
    for (int i = 0; i < 3; ++i) {
        const V3F_C4B_T2F_Quad q = marked(float(i + 1));
        ASSERT_TRUE(a->updateQuad(&q, i));
    }
    EXPECT_TRUE(a->removeQuadAtIndex(2)); // the last: nothing moves
    EXPECT_EQ(a->getTotalQuads(), 2);
    // Removing the last quad only lowers the total; the slot's bytes remain.
    EXPECT_EQ(a->getQuads()[2].tl.vertices.x, 3.0f);
    EXPECT_TRUE(a->removeQuadAtIndex(0));
    EXPECT_EQ(a->getTotalQuads(), 1);
    // Removing slot 0 shifts 2 and 3 down, so slot 0 now holds 2.
    EXPECT_EQ(a->getQuads()[0].tl.vertices.x, 2.0f);
    EXPECT_FALSE(a->removeQuadAtIndex(1));
    EXPECT_FALSE(a->removeQuadAtIndex(-1));
    EXPECT_EQ(a->getTotalQuads(), 1);
}

TEST_F(TextureAtlasTest, IncreaseTotalQuadsStaysWithinTheCapacity)
{
    TextureAtlas* a = atlas(4);
    EXPECT_TRUE(a->increaseTotalQuadsWith(3));
    // 3 + 2 = 5 exceeds the capacity of 4, so the increase is refused and the total stays 3.
    EXPECT_FALSE(a->increaseTotalQuadsWith(2));
    EXPECT_FALSE(a->increaseTotalQuadsWith(-1));
    EXPECT_EQ(a->getTotalQuads(), 3);
    a->removeAllQuads();
    EXPECT_EQ(a->getTotalQuads(), 0);
}

TEST_F(TextureAtlasTest, ResizeKeepsTheFirstQuadsAndCutsTheTotal)
{
    TextureAtlas* a = atlas(4);
    for (int i = 0; i < 4; ++i) {
        const V3F_C4B_T2F_Quad q = marked(float(i + 1));
        ASSERT_TRUE(a->updateQuad(&q, i));
    }
    // Resizing to the current capacity succeeds.
    EXPECT_TRUE(a->resizeCapacity(4));
    EXPECT_TRUE(a->resizeCapacity(2));
    EXPECT_EQ(a->getCapacity(), 2);
    // Shrinking below the total cuts the total to the new capacity.
    EXPECT_EQ(a->getTotalQuads(), 2);
    EXPECT_TRUE(a->resizeCapacity(6));
    EXPECT_EQ(a->getTotalQuads(), 2);
    EXPECT_EQ(a->getQuads()[1].tl.vertices.x, 2.0f);
    EXPECT_EQ(a->getQuads()[5].tl.vertices.x, 0.0f);
    // Growing keeps the total and the first quads, zeroes the new slots, and extends the index
    // pattern: slot 5 of quad 5 is 4·5+1 = 21.
    EXPECT_EQ(a->getIndices()[5 * 6 + 5], 21);
    const V3F_C4B_T2F_Quad q = marked(9);
    EXPECT_TRUE(a->updateQuad(&q, 5));
    EXPECT_TRUE(a->resizeCapacity(0));
    EXPECT_EQ(a->getTotalQuads(), 0);
    // With capacity 0, even slot 0 lies past the capacity.
    EXPECT_FALSE(a->updateQuad(&q, 0));
}

TEST_F(TextureAtlasTest, SetTextureRetainsTheNewAndReleasesTheOld)
{
    TextureAtlas* a = atlas(1);
    Texture2D* other = makeTexture({1, 2, 3, 255});
    const unsigned before = texture->getReferenceCount();
    a->setTexture(other);
    EXPECT_EQ(texture->getReferenceCount(), before - 1);
    // Two references: the fixture's own and the atlas's retain.
    EXPECT_EQ(other->getReferenceCount(), 2u);
    EXPECT_EQ(a->getTexture(), other);
    // Drops the fixture's reference; the atlas's reference goes when TearDown releases the atlas.
    other->release();
}

TEST_F(TextureAtlasTest, EveryChangeOfTheQuadsRaisesTheChangeCountAndReadingDoesNot)
{
    TextureAtlas* a = atlas(4);
    const V3F_C4B_T2F_Quad q = marked(3);
    struct Step
    {
        const char* name;
        std::function<bool()> run;
        bool changes;
    };
    // The steps share one atlas and build on each other. Update then insert at 0 give a total of
    // 2, removing slot 1 leaves 1, and the resize gives capacity 6. Slot 99 then lies past the
    // capacity, so the refused update's lambda negates the result for the ASSERT below.
    const Step steps[] = {
        {"updateQuad", [&] { return a->updateQuad(&q, 0); }, true},
        {"insertQuad", [&] { return a->insertQuad(&q, 0); }, true},
        {"removeQuadAtIndex", [&] { return a->removeQuadAtIndex(1); }, true},
        {"getQuads for writing", [&] { return a->getQuads() != nullptr; }, true},
        {"resizeCapacity", [&] { return a->resizeCapacity(6); }, true},
        {"getQuads for reading", [&] { return static_cast<const TextureAtlas*>(a)->getQuads() != nullptr; }, false},
        {"refused updateQuad", [&] { return !a->updateQuad(&q, 99); }, false},
        {"drawQuads", [&] { drawWithProgram(a); return true; }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Sampled before each step, so each step is judged on its own.
        const uint64_t before = a->getChangeCount();
        ASSERT_TRUE(step.run());
        if (step.changes)
            EXPECT_GT(a->getChangeCount(), before);
        else
            EXPECT_EQ(a->getChangeCount(), before);
    }
    // Reading leaves an uploaded atlas clean.
    EXPECT_FALSE(a->isDirty());
    // Every quad here is marked(3), so slot 0 reads 3 whatever the shifts did.
    EXPECT_EQ(static_cast<const TextureAtlas*>(a)->getQuads()[0].tl.vertices.x, 3.0f);
    EXPECT_FALSE(a->isDirty());
}

// The parameter selects the vertex-array-object path (true) or the plain buffer path (false).
class TextureAtlasDrawTest : public TextureAtlasTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        TextureAtlasTest::SetUp();
        if (HasFatalFailure())
            return;
        useVAO(GetParam());
        // Counters are reset after the texture is made, so only GL calls from the test body are
        // counted.
        engine::gles::resetCallCounts();
    }
};

TEST_P(TextureAtlasDrawTest, MakesItsGLBuffersOnlyWhenFirstDrawn)
{
    TextureAtlas* a = atlas(4);
    const V3F_C4B_T2F_Quad quad = render_test::makeQuad(2, 2, 8, 8, {255, 255, 255, 255});
    a->updateQuad(&quad, 0);
    EXPECT_EQ(engine::gles::callCount(engine::gles::Call::GenBuffers), 0u);
    EXPECT_EQ(engine::gles::callCount(engine::gles::Call::GenVertexArrays), 0u);
    // Updating a quad makes no GL call; buffers wait for the first draw.
    EXPECT_EQ(engine::gles::callCount(engine::gles::Call::BufferData), 0u);

    drawWithProgram(a);
    EXPECT_EQ(engine::gles::callCount(engine::gles::Call::GenBuffers), 1u);
    // A vertex array object is generated only on the VAO path.
    EXPECT_EQ(engine::gles::callCount(engine::gles::Call::GenVertexArrays), GetParam() ? 1u : 0u);
    EXPECT_PIXEL_NEAR(pixel(5, 5), (RGBA{255, 255, 255, 255}), 1);
    drawWithProgram(a);
    // The second draw reuses the buffers from the first.
    EXPECT_EQ(engine::gles::callCount(engine::gles::Call::GenBuffers), 1u);
}

TEST_P(TextureAtlasDrawTest, DrawsItsQuadsWithItsTextureInOneCall)
{
    texture->release();
    // The fixture owns the white texture, so it releases it and makes a green one before building
    // the atlas, which then samples green.
    texture = makeTexture({0, 255, 0, 255});
    TextureAtlas* a = atlas(3);
    const V3F_C4B_T2F_Quad quads[3] = {
        render_test::makeQuad(2, 2, 8, 8, {255, 255, 255, 255}),
        render_test::makeQuad(20, 20, 8, 8, {255, 0, 255, 255}), // times green: black
        render_test::makeQuad(40, 40, 8, 8, {255, 255, 255, 255}),
    };
    for (int i = 0; i < 3; ++i)
        a->updateQuad(&quads[i], i);
    engine::Renderer* counters = engine::Director::getInstance()->getRenderer();
    ASSERT_NE(counters, nullptr);
    const ssize_t batches = counters->getDrawnBatches();
    const ssize_t vertices = counters->getDrawnVertices();
    engine::gles::resetCallCounts();
    drawWithProgram(a);
    EXPECT_EQ(callCount(Call::DrawElements), 1u);
    EXPECT_EQ(counters->getDrawnBatches(), batches + 1);
    // One DrawElements call covers all three quads. The vertex counter grows by 3 quads × 6
    // indices = 18.
    EXPECT_EQ(counters->getDrawnVertices(), vertices + 18);
    EXPECT_PIXEL_NEAR(pixel(6, 6), (RGBA{0, 255, 0, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(44, 44), (RGBA{0, 255, 0, 255}), 1);
    // Vertex colour times texture: (255,0,255)·(0,255,0) gives black.
    EXPECT_PIXEL_NEAR(pixel(24, 24), kBlack, 1);
    // (15,15) lies between the first quad (2..10) and the second (20..28), so nothing is drawn
    // there.
    EXPECT_PIXEL_NEAR(pixel(15, 15), kBlack, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(TextureAtlasDrawTest, TwoUpdatesBetweenDrawsCauseOneUpload)
{
    TextureAtlas* a = atlas(4);
    const V3F_C4B_T2F_Quad q1 = render_test::makeQuad(0, 0, 8, 8, {255, 0, 0, 255});
    const V3F_C4B_T2F_Quad q2 = render_test::makeQuad(10, 0, 8, 8, {255, 0, 0, 255});
    drawWithProgram(a); // nothing in use yet
    // With a total of 0, no draw call is made.
    EXPECT_EQ(callCount(Call::DrawElements), 0u);

    a->updateQuad(&q1, 0);
    a->updateQuad(&q2, 1);
    engine::gles::resetCallCounts();
    drawWithProgram(a);
    drawWithProgram(a);
    // Both updates go out in one upload, by mapping or by sub-data; the second draw finds the
    // atlas clean.
    EXPECT_EQ(callCount(Call::MapBuffer) + callCount(Call::BufferSubData), 1u);
    EXPECT_EQ(callCount(Call::DrawElements), 2u);
    EXPECT_FALSE(a->isDirty());
}

TEST_P(TextureAtlasDrawTest, NothingIsDrawnAfterRemovingAllQuads)
{
    TextureAtlas* a = atlas(2);
    const V3F_C4B_T2F_Quad q = render_test::makeQuad(0, 0, 8, 8, {255, 0, 0, 255});
    a->updateQuad(&q, 0);
    a->removeAllQuads();
    drawWithProgram(a);
    // removeAllQuads sets the total to 0, so the draw is skipped and the pixel keeps the clear
    // colour.
    EXPECT_EQ(callCount(Call::DrawElements), 0u);
    EXPECT_PIXEL_NEAR(pixel(4, 4), kBlack, 1);
}

TEST_P(TextureAtlasDrawTest, APartialDrawLosesNoChangeOutsideItsRange)
{
    TextureAtlas* a = atlas(4);
    for (int i = 0; i < 4; ++i) {
        const V3F_C4B_T2F_Quad q = render_test::makeQuad(float(i * 12), 0, 8, 8, {255, 0, 0, 255});
        a->updateQuad(&q, i);
    }
    // The partial draw clears the dirty state, so the full draw below only shows quads 0 and 1 if
    // that upload included them.
    drawWithProgram(a, 2, 2); // uploads while drawing only the last two
    clear(kBlack);
    drawWithProgram(a); // nothing changed since: every quad must still be right
    for (int i = 0; i < 4; ++i)
        EXPECT_PIXEL_NEAR(pixel(i * 12 + 4, 4), (RGBA{255, 0, 0, 255}), 1) << i;
}

TEST_P(TextureAtlasDrawTest, DrawingPastTheCapacityIsRefused)
{
    TextureAtlas* a = atlas(2);
    a->increaseTotalQuadsWith(2);
    // Each of these is refused: 1+2 = 3 exceeds the capacity of 2, the start is negative, and 3
    // exceeds 2.
    drawWithProgram(a, 2, 1);
    drawWithProgram(a, 1, -1);
    drawWithProgram(a, 3, 0);
    EXPECT_EQ(callCount(Call::DrawElements), 0u);
    drawWithProgram(a, 1, 1);
    // 1+1 = 2 fits the capacity, so exactly one draw is made.
    EXPECT_EQ(callCount(Call::DrawElements), 1u);
}

TEST_P(TextureAtlasDrawTest, DrawsAfterGrowing)
{
    TextureAtlas* a = atlas(1);
    const V3F_C4B_T2F_Quad first = render_test::makeQuad(0, 0, 8, 8, {255, 0, 0, 255});
    a->updateQuad(&first, 0);
    // This draw sizes the GL buffers for a single quad.
    drawWithProgram(a);
    ASSERT_TRUE(a->resizeCapacity(3));
    const V3F_C4B_T2F_Quad third = render_test::makeQuad(40, 40, 8, 8, {0, 0, 255, 255});
    a->updateQuad(&third, 2);
    clear(kBlack);
    drawWithProgram(a);
    EXPECT_PIXEL_NEAR(pixel(4, 4), (RGBA{255, 0, 0, 255}), 1);
    // After growing, slot 2 must reach GL while slot 0's red quad stays.
    EXPECT_PIXEL_NEAR(pixel(44, 44), (RGBA{0, 0, 255, 255}), 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(TextureAtlasDrawTest, BatchCommandDrawsTheAtlasInPlaceBetweenQuads)
{
    auto renderer = std::make_unique<engine::Renderer>();
    // A separate renderer with its own view, so only the three commands below are rendered.
    renderer->initGLView();
    GLProgram* quadProgram =
        engine::ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    GLProgram* batchProgram =
        engine::ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);

    // Red under, the atlas's blue in between, green over; each overlaps the previous.
    V3F_C4B_T2F_Quad under = render_test::makeQuad(0, 0, 20, 20, {255, 0, 0, 255});
    V3F_C4B_T2F_Quad over = render_test::makeQuad(20, 20, 20, 20, {0, 255, 0, 255});
    engine::QuadCommand first, last;
    // Both quad commands use global order 0, so submission order decides what is drawn on top.
    first.init(0, texture->getName(), quadProgram, BlendFunc::DISABLE, &under, 1, engine::Mat4(1.0f));
    last.init(0, texture->getName(), quadProgram, BlendFunc::DISABLE, &over, 1, engine::Mat4(1.0f));

    TextureAtlas* a = atlas(1);
    const V3F_C4B_T2F_Quad local = render_test::makeQuad(0, 0, 20, 20, {0, 0, 255, 255});
    a->updateQuad(&local, 0);
    engine::BatchCommand batch;
    EXPECT_EQ(batch.getType(), engine::RenderCommand::Type::BATCH_COMMAND);
    // The translation moves the atlas quad from 0..20 to 10..30. It overlaps red at (15,15) and
    // green at (25,25), and the later command wins each overlap.
    batch.init(0, batchProgram, BlendFunc::DISABLE, a, render_test::translation(10, 10));
    // The batch takes its texture name from the atlas's texture.
    EXPECT_EQ(batch.getTextureID(), texture->getName());

    renderer->addCommand(&first);
    renderer->addCommand(&batch);
    renderer->addCommand(&last);
    engine::gles::resetCallCounts();
    renderer->render();

    // One draw per command: the two quad commands are not merged across the batch between them.
    EXPECT_EQ(callCount(Call::DrawElements), 3u);
    EXPECT_PIXEL_NEAR(pixel(5, 5), (RGBA{255, 0, 0, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(15, 15), (RGBA{0, 0, 255, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(25, 25), (RGBA{0, 255, 0, 255}), 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(TextureAtlasDrawTest, DestructionDeletesTheBuffersItDrewFromAndReleasesTheTexture)
{
    // Made directly, not through atlas(), so the test releases it itself and TearDown does not
    // release it again.
    auto* a = new TextureAtlas();
    ASSERT_TRUE(a->initWithTexture(texture, 2));
    const V3F_C4B_T2F_Quad q = marked(1);
    a->updateQuad(&q, 0);
    // Records the vertex and index buffer names bound during the draw.
    const render_test::DrawBuffers buffers = render_test::captureDrawBuffers([&]() { drawWithProgram(a); });
    ASSERT_NE(buffers.vertexBuffer, 0);
    ASSERT_NE(buffers.indexBuffer, 0);
    ASSERT_TRUE(glIsBuffer(GLuint(buffers.vertexBuffer)));

    const unsigned before = texture->getReferenceCount();
    engine::gles::resetCallCounts();
    a->release();
    // Checks deletion of the captured buffers, and of the vertex array object when the parameter
    // selects that path.
    render_test::expectDrawBuffersDeleted(buffers, GetParam());
    EXPECT_EQ(texture->getReferenceCount(), before - 1);
}

// Each TextureAtlasDrawTest runs twice, named by bufferPathName, once for each buffer path.
INSTANTIATE_TEST_SUITE_P(BufferPaths, TextureAtlasDrawTest, ::testing::Values(true, false),
                         render_test::bufferPathName);

} // namespace
