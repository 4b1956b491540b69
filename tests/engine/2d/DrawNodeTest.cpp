/*
 * Exercises DrawNode in two ways: some tests read its vertex buffer directly (capacity, vertex
 * counts, colours, positions), and others render shapes into the 64 x 64 window and sample pixels
 * after step(). The last two tests cover the shared program that DrawPrimitives holds and the
 * director purge that frees it, and drawing a node with and without vertex-array objects by
 * narrowing the GL extension list that Configuration sees.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <GLES2/gl2.h>

#include "engine/2d/DrawNode.h"
#include "engine/2d/DrawPrimitives.h"
#include "engine/2d/Scene.h"
#include "engine/base/Configuration.h"
#include "engine/director/Director.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ShaderCache.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"

using namespace engine;
using sprite_test::RGBA;

namespace {

// A 64 x 64 window, one point per pixel, cleared to opaque black each frame.
class DrawNodeTest : public sprite_test::Stage
{
protected:
    // The node goes on the fixture's scene so that step() renders it. Nodes made with
    // DrawNode::create alone, as in the first two tests, are only inspected and never drawn.
    DrawNode* addNode()
    {
        DrawNode* node = DrawNode::create();
        scene->addChild(node);
        return node;
    }

    // Each frame is cleared to this colour, so a pixel expected to be black is one that no shape
    // reached.
    const RGBA black{0, 0, 0, 255};
};

} // namespace

TEST_F(DrawNodeTest, NewNodeHasRoomFor512VerticesAndGrowsByDoubling)
{
    DrawNode* node = DrawNode::create();
    EXPECT_EQ(node->getShaderProgram(),
              ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR));
    EXPECT_EQ(node->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    EXPECT_EQ(node->getCapacity(), 512);
    EXPECT_EQ(node->getVertexCount(), 0);

    // Each segment appends 18 vertices. Capacity doubles only when the next segment would not fit:
    // 28 × 18 = 504 fits in 512, 29 × 18 = 522 does not, and 57 × 18 = 1026 is the step that
    // overflows 1024.
    for (int i = 0; i < 86; ++i) {
        node->drawSegment(Point(0, float(i)), Point(10, float(i)), 1.0f, Color4F::RED);
        if (i == 27) {
            EXPECT_EQ(node->getCapacity(), 512) << "28 segments fit 504 vertices";
        }
        if (i == 28) {
            EXPECT_EQ(node->getCapacity(), 1024) << "29 segments need 522 vertices";
        }
        if (i == 55) {
            EXPECT_EQ(node->getCapacity(), 1024) << "56 segments fit 1008 vertices";
        }
    }
    // 86 × 18 = 1548 fits in 2048, so exactly two doublings have happened.
    EXPECT_EQ(node->getVertexCount(), 86 * 18);
    EXPECT_EQ(node->getCapacity(), 2048);

    // Clearing keeps the room.
    node->clear();
    EXPECT_EQ(node->getVertexCount(), 0);
    EXPECT_EQ(node->getCapacity(), 2048);
}

TEST_F(DrawNodeTest, ShapesAppendTheirVertexCountsAndColoursTruncate)
{
    DrawNode* node = DrawNode::create();
    node->drawDot(Point(5, 5), 2, Color4F(0.5f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(node->getVertexCount(), 6);
    // 0.5 × 255 = 127.5 is truncated to 127, not rounded to 128.
    EXPECT_EQ(node->getVertices()[0].color, Color4B(127, 255, 0, 255));
    // The dot's first vertex is its lower-left square corner, centre minus radius: 5 − 2 = 3.
    // Vertex 2 is on the top edge: 5 + 2 = 7.
    EXPECT_FLOAT_EQ(node->getVertices()[0].x, 3.0f);
    EXPECT_FLOAT_EQ(node->getVertices()[2].y, 7.0f);

    const Point triangle[] = {Point(0, 0), Point(10, 0), Point(0, 10)};
    node->drawPolygon(triangle, 3, Color4F::GREEN, 0.0f, Color4F::BLUE);
    // Even with a border width of 0 the edge vertices are still appended.
    EXPECT_EQ(node->getVertexCount(), 6 + 21) << "3 for the fill and 18 for the edges";

    // Degenerate input draws nothing and reads nothing.
    node->drawPolygon(triangle, 2, Color4F::GREEN, 1.0f, Color4F::BLUE);
    // With fewer than three points, or with a null point array, the call must return before
    // reading the array.
    node->drawPolygon(nullptr, 3, Color4F::GREEN, 1.0f, Color4F::BLUE);
    // 6 from the dot plus 21 from the triangle: neither degenerate call added anything.
    EXPECT_EQ(node->getVertexCount(), 27);

    // A zero-length segment still makes its 18 vertices, with a made-up direction.
    node->drawSegment(Point(3, 3), Point(3, 3), 1.0f, Color4F::RED);
    EXPECT_EQ(node->getVertexCount(), 45);
    // Only the 18 new vertices, indices 27 to 44, are checked, since these are the ones built from
    // a zero-length direction.
    for (int i = 27; i < 45; ++i)
        EXPECT_TRUE(std::isfinite(node->getVertices()[i].x) && std::isfinite(node->getVertices()[i].y));
}

TEST_F(DrawNodeTest, DotIsADiscOfItsRadius)
{
    // Radius 8 around (32, 32) spans 24 to 40 on each axis. The points checked as green lie 6 and
    // 7 away from the centre. (24, 24) is inside that square but about 11.3 from the centre,
    // outside the disc.
    addNode()->drawDot(Point(32, 32), 8, Color4F::GREEN);
    step();
    const RGBA green{0, 255, 0, 255};
    EXPECT_RGBA_NEAR(pixel(32, 32), green, 2);
    EXPECT_RGBA_NEAR(pixel(38, 32), green, 2);
    EXPECT_RGBA_NEAR(pixel(32, 25), green, 2);
    // Inside the square the dot is drawn on, but outside the disc.
    EXPECT_RGBA_NEAR(pixel(24, 24), black, 2);
    EXPECT_RGBA_NEAR(pixel(39, 39), black, 2);
    EXPECT_RGBA_NEAR(pixel(41, 32), black, 2);
}

TEST_F(DrawNodeTest, SegmentIsAsWideAsTwiceItsRadiusWithRoundEnds)
{
    addNode()->drawSegment(Point(10, 32), Point(54, 32), 3, Color4F::WHITE);
    step();
    const RGBA white{255, 255, 255, 255};
    // The band covers y 29 to 35: pixel rows 29 to 34.
    for (int y : {29, 31, 34})
        EXPECT_RGBA_NEAR(pixel(32, y), white, 2) << "row " << y;
    for (int y : {27, 28, 35, 36})
        EXPECT_RGBA_NEAR(pixel(32, y), black, 2) << "row " << y;
    // The end caps reach past the ends on the axis but are cut round at the corners.
    EXPECT_RGBA_NEAR(pixel(56, 32), white, 2);
    EXPECT_RGBA_NEAR(pixel(7, 32), white, 2);
    EXPECT_RGBA_NEAR(pixel(56, 34), black, 2);
    EXPECT_RGBA_NEAR(pixel(7, 34), black, 2);
    EXPECT_RGBA_NEAR(pixel(58, 32), black, 2);
}

TEST_F(DrawNodeTest, PolygonIsFilledWithItsBorderAcrossTheEdges)
{
    const Point square[] = {Point(16, 16), Point(48, 16), Point(48, 48), Point(16, 48)};
    DrawNode* node = addNode();
    node->drawPolygon(square, 4, Color4F::RED, 2.0f, Color4F::BLUE);
    step();
    const RGBA red{255, 0, 0, 255};
    const RGBA blue{0, 0, 255, 255};
    // The square spans 16 to 48. (19, 32) lies past the inner edge of the border band, which ends
    // at 18.
    EXPECT_RGBA_NEAR(pixel(32, 32), red, 2);
    EXPECT_RGBA_NEAR(pixel(19, 32), red, 2);
    // The border runs 2 points on each side of the edge x = 16: pixels 14 to 17.
    for (int x : {14, 15, 16, 17})
        EXPECT_RGBA_NEAR(pixel(x, 32), blue, 2) << "x " << x;
    EXPECT_RGBA_NEAR(pixel(12, 32), black, 2);
    // The top edge is y 48, so the band covers 46 to 50: pixel row 49 is blue and row 51 is black.
    EXPECT_RGBA_NEAR(pixel(32, 49), blue, 2);
    EXPECT_RGBA_NEAR(pixel(32, 51), black, 2);
    // The corners are mitred, not cut.
    EXPECT_RGBA_NEAR(pixel(14, 14), blue, 2);
    // The bound works out to 3 × 10 = 30 and is checked as a minimum, not an exact count.
    EXPECT_EQ(director->getRenderer()->getDrawnVertices() >= 3 * (3 * 4 - 2), true);

    // Without a border the fill reaches the edge (half a point past it) in the fill colour.
    node->clear();
    // The width stays 2; it is the zero alpha of the border colour that removes the border.
    node->drawPolygon(square, 4, Color4F::RED, 2.0f, Color4F(0, 0, 1, 0));
    step();
    EXPECT_RGBA_NEAR(pixel(16, 32), red, 2);
    EXPECT_RGBA_NEAR(pixel(47, 32), red, 2);
    EXPECT_RGBA_NEAR(pixel(14, 32), black, 2);
}

TEST_F(DrawNodeTest, ClearedNodeDrawsNothing)
{
    DrawNode* node = addNode();
    node->drawDot(Point(32, 32), 8, Color4F::GREEN);
    step();
    EXPECT_RGBA_NEAR(pixel(32, 32), (RGBA{0, 255, 0, 255}), 2);
    // Each frame is cleared before drawing, so once the node is empty the centre returns to black.
    node->clear();
    step();
    EXPECT_RGBA_NEAR(pixel(32, 32), black, 2);
}

TEST_F(DrawNodeTest, DrawPrimitivesFreeReleasesTheSharedProgram)
{
    // The test starts with DrawPrimitives uninitialised and its draw colour still at opaque white.
    EXPECT_FALSE(DrawPrimitives::isInitialised());
    EXPECT_EQ(DrawPrimitives::getDrawColor(), Color4F(1, 1, 1, 1));
    DrawPrimitives::init();
    GLProgram* program = DrawPrimitives::getShaderProgram();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program, ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR));
    // The count is read after init(), so the drop checked below shows that free() gives up exactly
    // the one reference init() took.
    const unsigned held = program->getReferenceCount();
    DrawPrimitives::free();
    EXPECT_FALSE(DrawPrimitives::isInitialised());
    EXPECT_EQ(DrawPrimitives::getShaderProgram(), nullptr);
    EXPECT_EQ(program->getReferenceCount(), held - 1);

    // The director's purge frees it too.
    DrawPrimitives::init();
    EXPECT_TRUE(DrawPrimitives::isInitialised());
    // end() is followed by one mainLoop() pass, and the purge that frees DrawPrimitives is
    // expected to have run by the time it returns.
    director->end();
    director->mainLoop();
    director = nullptr;
    EXPECT_FALSE(DrawPrimitives::isInitialised());
    EXPECT_EQ(DrawPrimitives::getShaderProgram(), nullptr);
}

TEST_F(DrawNodeTest, DrawsWithAndWithoutVertexArrayObjects)
{
    Configuration* configuration = Configuration::getInstance();
    // Splits the extension string on spaces and rebuilds it without any name containing
    // "vertex_array_object". The last name runs to the end of the string, and the empty names
    // produced by doubled spaces are skipped.
    const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    std::string withoutVAO;
    size_t start = 0;
    while (start < extensions.size()) {
        size_t end = extensions.find(' ', start);
        if (end == std::string::npos)
            end = extensions.size();
        const std::string name = extensions.substr(start, end - start);
        if (!name.empty() && name.find("vertex_array_object") == std::string::npos)
            withoutVAO += name + " ";
        start = end + 1;
    }

    // The VAO pass runs first, against the unaltered extension list.
    for (bool vao : {true, false}) {
        SCOPED_TRACE(vao ? "with a vertex-array object" : "with client attribute pointers");
        if (vao)
            configuration->clearGLExtensionsOverride();
        else
            configuration->overrideGLExtensions(withoutVAO.c_str());
        configuration->gatherGPUInfo();
        // A GPU without shareable VAOs skips only the VAO pass; the client-pointer pass still
        // runs.
        if (vao && !configuration->supportsShareableVAO())
            continue; // this GPU has none to test with

        // Counts restart here, so GenVertexArrays reflects only the node created next: one VAO is
        // made at creation when VAOs are in use, none otherwise.
        gles::resetCallCounts();
        DrawNode* node = addNode();
        EXPECT_EQ(gles::callCount(gles::Call::GenVertexArrays), vao ? 1u : 0u);
        node->drawDot(Point(20, 20), 5, Color4F::RED);
        step();
        EXPECT_RGBA_NEAR(pixel(20, 20), (RGBA{255, 0, 0, 255}), 2);
        // Nothing uploaded again while the shapes stay the same.
        const unsigned long uploads = gles::callCount(gles::Call::BufferData);
        step();
        EXPECT_EQ(gles::callCount(gles::Call::BufferData), uploads);
        EXPECT_RGBA_NEAR(pixel(20, 20), (RGBA{255, 0, 0, 255}), 2);
        // Removing the node leaves the next pass's node alone on the scene.
        node->removeFromParent();
    }
    // The real extension list is restored and re-read so that later tests see the actual GPU.
    configuration->clearGLExtensionsOverride();
    configuration->gatherGPUInfo();
}
