/*
 * Tests a nine-slice sprite on a 128 x 64 rendering stage, built from a 30 x 30 picture of nine
 * differently coloured 10 x 10 cells written to a temporary PNG in SetUp. Each test creates a node
 * from that file or from a sprite frame, sets a preferred size, cap insets, colour or opacity, and
 * then either visits the node by hand or steps a frame. It then checks the nine piece sprites in
 * the node's single batch child (tags, z orders, positions, scales and texture rects) or the
 * pixels read back from the stage. A derived fixture swaps in a one-colour 16 x 16 image. It
 * checks that such nodes draw as plain rectangles in one batch, and that changing any piece brings
 * back the nine-piece drawing until the change is undone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/2d/LayerColor.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteBatchNode.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/director/Director.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "engine/widgets/Scale9Sprite.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"
#include "tests/engine/base/FileTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace engine;
using engine::extension::Scale9Sprite;
using sprite_test::RGBA;

namespace {

// Opens the initialisers to tests that need a node which is not made by create.
class Probe : public Scale9Sprite
{
public:
    // Public so the tests can construct a node with new and call initWithFile themselves, which
    // create would otherwise hide behind a null return.
    Probe() = default;
};

// A distinct colour for each 10 x 10 cell of a 30 x 30 picture, by column and row from the
// top left.
RGBA cellColour(int column, int row)
{
    // Indexed [row][column] with row 0 at the top of the picture, so cellColour(2, 0) is {0, 0,
    // 255, 255}, the top-right cell, and cellColour(0, 2) is white, the bottom-left cell.
    static const RGBA colours[3][3] = {
        {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}},
        {{255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}},
        {{255, 255, 255, 255}, {255, 128, 0, 255}, {128, 0, 255, 255}},
    };
    return colours[row][column];
}

// Builds 900 pixels row by row, with x varying fastest. Pixel (25, 5) falls in column 25 / 10 = 2,
// row 5 / 10 = 0, so it takes the top-right cell's colour.
std::vector<RGBA> ninePatch()
{
    std::vector<RGBA> pixels;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            pixels.push_back(cellColour(x / 10, y / 10));
    return pixels;
}

class Scale9SpriteTest : public sprite_test::Stage
{
protected:
    // Every pixel() and frame() read in these tests is taken from a 128 x 64 view.
    explicit Scale9SpriteTest() : Stage(128, 64) {}

    // The base SetUp runs first because the stage it prepares is used by every test. The ASSERT
    // ends the test early if the PNG cannot be written, so no test runs against a missing file.
    void SetUp() override
    {
        Stage::SetUp();
        dir = engine_test::TestEnvironment::instance().makeTempDir("nine");
        file = dir + "/panel.png";
        ASSERT_TRUE(sprite_test::writePng(file, 30, 30, ninePatch()));
    }

    // The same picture stored a quarter turn clockwise at (20, 10) of a 64 x 64 sheet.
    SpriteFrame* rotatedFrame()
    {
        // The sheet starts fully transparent, so only the 30 x 30 region at (20, 10) holds the
        // picture. Sheet texel (20 + tx, 10 + ty) takes picture column ty / 10 and row (29 - tx) /
        // 10. For example, tx = 29, ty = 0 gives the red top-left cell at sheet (49, 10), the
        // region's top-right corner.
        std::vector<RGBA> sheet = sprite_test::solid(64, 64, {0, 0, 0, 0});
        for (int ty = 0; ty < 30; ++ty)
            for (int tx = 0; tx < 30; ++tx)
                sheet[static_cast<size_t>((10 + ty) * 64 + 20 + tx)] = cellColour(ty / 10, (29 - tx) / 10);
        Texture2D* texture = sprite_test::makeTexture("turned-sheet", 64, 64, sheet);
        // Nearest sampling keeps the cell borders sharp, so the rotated and upright draws can be
        // compared pixel for pixel.
        texture->setAliasTexParameters();
        // The true argument marks the region as stored rotated. The offset is zero and the
        // original size is 30 x 30, the same as the upright frame.
        return SpriteFrame::createWithTexture(texture, Rect(20, 10, 30, 30), true, Point::ZERO, Size(30, 30));
    }

    SpriteFrame* uprightFrame()
    {
        // Covers the whole texture unrotated, the counterpart that rotatedFrame must match.
        Texture2D* texture = sprite_test::makeTexture("upright-nine", 30, 30, ninePatch());
        texture->setAliasTexParameters();
        return SpriteFrame::createWithTexture(texture, Rect(0, 0, 30, 30), false, Point::ZERO, Size(30, 30));
    }

    std::string dir;
    std::string file;
};

} // namespace

TEST_F(Scale9SpriteTest, ZeroInsetsCutThirdsAndTheLayoutFollowsThePieceTable)
{
    Scale9Sprite* nine = Scale9Sprite::create(file);
    ASSERT_NE(nine, nullptr);
    // With no insets given, the cut falls at thirds: origin (30 / 3, 30 / 3), size 30 - 10 - 10
    // each way.
    EXPECT_TRUE(nine->getInternalCapInsets().equals(Rect(10, 10, 10, 10)));
    EXPECT_TRUE(nine->getOriginalSize().equals(Size(30, 30)));
    EXPECT_TRUE(nine->getContentSize().equals(Size(30, 30)));
    EXPECT_TRUE(nine->getAnchorPoint().equals(Point(0.5f, 0.5f)));
    // The node's only child is its batch node. The pieces live inside the batch, not directly
    // under the node.
    ASSERT_EQ(nine->getChildrenCount(), 1u);
    SpriteBatchNode* batch = nine->getBatchNode();
    EXPECT_EQ(nine->getChildren().at(0), batch);
    // One quad per piece: nine.
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 9);

    nine->setPreferredSize(Size(300, 90));
    // A single visit by hand applies the layout for the new preferred size, so the pieces can be
    // read without drawing a frame.
    nine->visit(director->getRenderer(), Mat4(1.0f), true);
    director->getRenderer()->clean();

    struct Piece
    {
        Scale9Sprite::PieceTag tag;
        int z;
        Point position;
        float scaleX;
        float scaleY;
    };
    // Worked from a 300 x 90 size and 10-point corners. The centre scales by (300 - 10 - 10) / 10
    // = 28 across and (90 - 20) / 10 = 7 up. The right column starts at x 300 - 10 = 290 and the
    // top row at y 90 - 10 = 80. Corners sit above edges, and edges above the centre, by z order.
    const Piece table[] = {
        {Scale9Sprite::CENTRE, 0, {10, 10}, 28, 7},
        {Scale9Sprite::TOP, 1, {10, 80}, 28, 1},
        {Scale9Sprite::BOTTOM, 1, {10, 0}, 28, 1},
        {Scale9Sprite::LEFT, 1, {0, 10}, 1, 7},
        {Scale9Sprite::RIGHT, 1, {290, 10}, 1, 7},
        {Scale9Sprite::TOP_LEFT, 2, {0, 80}, 1, 1},
        {Scale9Sprite::TOP_RIGHT, 2, {290, 80}, 1, 1},
        {Scale9Sprite::BOTTOM_LEFT, 2, {0, 0}, 1, 1},
        {Scale9Sprite::BOTTOM_RIGHT, 2, {290, 0}, 1, 1},
    };
    for (const Piece& p : table) {
        SCOPED_TRACE(testing::Message() << "tag " << p.tag);
        Sprite* piece = nine->getPiece(p.tag);
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(batch->getChildByTag(p.tag), piece);
        EXPECT_EQ(piece->getLocalZOrder(), p.z);
        // Every piece keeps its 10 x 10 content size. The stretching is done only by scale.
        EXPECT_TRUE(piece->getContentSize().equals(Size(10, 10)));
        EXPECT_TRUE(piece->getAnchorPoint().equals(Point::ZERO));
        EXPECT_TRUE(piece->getPosition().equals(p.position));
        EXPECT_FLOAT_EQ(piece->getScaleX(), p.scaleX);
        EXPECT_FLOAT_EQ(piece->getScaleY(), p.scaleY);
    }
    // Pieces join the batch in the table's order.
    EXPECT_EQ(batch->getChildren().at(0), nine->getPiece(Scale9Sprite::CENTRE));
    EXPECT_EQ(batch->getChildren().at(3), nine->getPiece(Scale9Sprite::LEFT));
}

TEST_F(Scale9SpriteTest, CornersKeepTheirSizeAndTheRestStretches)
{
    Scale9Sprite* nine = Scale9Sprite::create(file);
    ASSERT_NE(nine, nullptr);
    // Nearest sampling, so pixels near the cuts are not blended with the neighbouring cell.
    nine->getBatchNode()->getTexture()->setAliasTexParameters();
    nine->setPreferredSize(Size(120, 60));
    nine->setAnchorPoint(Point::ZERO);
    nine->setPosition(4, 2);
    scene->addChild(nine);
    step();
    // All nine pieces share one texture and draw in a single batch.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);

    // Columns: x 4..14, 14..114, 114..124; rows from the bottom: y 2..12, 12..52, 52..62.
    const int xs[3] = {8, 60, 120};
    const int ys[3] = {58, 30, 6}; // top row of the picture first
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_RGBA_NEAR(pixel(xs[column], ys[row]), cellColour(column, row), 6) << column << "," << row;
    // The corners are exactly 10 x 10. (The view's surface is RGB565: hence the tolerance
    // for colours other than 0 and 255.)
    EXPECT_RGBA_NEAR(pixel(13, 11), cellColour(0, 2), 2);
    // One pixel further each way is already the centre cell.
    EXPECT_RGBA_NEAR(pixel(14, 12), cellColour(1, 1), 2);
    // Just left of the node the cleared black background shows.
    EXPECT_RGBA_NEAR(pixel(3, 2), (RGBA{0, 0, 0, 255}), 2);
}

TEST_F(Scale9SpriteTest, RotatedFrameDrawsTheSamePixelsAsAnUprightOne)
{
    std::vector<std::vector<uint8_t>> frames;
    for (bool turned : {false, true}) {
        // Made here: each frame's end drains the autorelease pool.
        Scale9Sprite* nine = Scale9Sprite::createWithSpriteFrame(turned ? rotatedFrame() : uprightFrame());
        ASSERT_NE(nine, nullptr);
        nine->setCapInsets(Rect(8, 6, 12, 15)); // uneven, so a turn the wrong way shows
        nine->setPreferredSize(Size(100, 50));
        nine->setAnchorPoint(Point::ZERO);
        nine->setPosition(10, 5);
        scene->addChild(nine);
        step();
        frames.push_back(frame());
        nine->removeFromParent();
    }
    // Both captures come from the same stage, so their lengths must match before they are compared
    // byte by byte.
    ASSERT_EQ(frames[0].size(), frames[1].size());
    size_t differing = 0;
    size_t lit = 0;
    // Four bytes per pixel. Only the three colour bytes are compared, each within 2, and alpha is
    // ignored.
    for (size_t i = 0; i < frames[0].size(); i += 4) {
        bool same = true;
        for (size_t k = 0; k < 3; ++k)
            same = same && std::abs(int(frames[0][i + k]) - int(frames[1][i + k])) <= 2;
        differing += same ? 0 : 1;
        // A pixel counts as lit when any colour byte of the upright capture is non-zero. None of
        // the nine cell colours is black, so every covered pixel counts.
        lit += (frames[0][i] | frames[0][i + 1] | frames[0][i + 2]) ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
    // 100 x 50 = 5000 pixels: the node covers exactly its preferred size at (10, 5), with nothing
    // lit outside it.
    EXPECT_EQ(lit, 100u * 50u);
}

TEST_F(Scale9SpriteTest, MissingImagesAndFramesMakeNoNode)
{
    file_test::LogCapture logs;
    EXPECT_EQ(Scale9Sprite::create(dir + "/missing.png"), nullptr);
    EXPECT_EQ(Scale9Sprite::create(dir + "/missing.png", Rect(0, 0, 4, 4)), nullptr);
    EXPECT_EQ(Scale9Sprite::createWithSpriteFrame(nullptr), nullptr);
    // The first three failures log no allocation message. Only the failed frame-name lookup does.
    EXPECT_FALSE(logs.contains("Could not allocate Scale9Sprite()"));
    EXPECT_EQ(Scale9Sprite::createWithSpriteFrameName("nothing.png"), nullptr);
    EXPECT_TRUE(logs.contains("Could not allocate Scale9Sprite()"));

    // An empty nine-slice is a node with nothing to draw; colour calls are harmless.
    Scale9Sprite* empty = Scale9Sprite::create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getChildrenCount(), 0u);
    empty->setOpacity(10);
    empty->setColor(Color3B::RED);
    scene->addChild(empty);
    step();
    // With no pieces nothing is queued, so no batch is drawn.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
}

TEST_F(Scale9SpriteTest, InsetsThatLeaveNoCentreAreRefused)
{
    struct Case
    {
        const char* name;
        Rect insets;
    };
    // The picture is 30 x 30. Rect(25, 10, 10, 10) ends at x 35, past its right edge, and Rect(10,
    // -2, 10, 10) starts above its top.
    const Case cases[] = {
        {"zero-width centre", Rect(10, 10, 0, 10)},
        {"zero-height centre", Rect(10, 10, 10, 0)},
        {"negative centre", Rect(10, 10, -5, 10)},
        {"centre past the right edge", Rect(25, 10, 10, 10)},
        {"centre above the top", Rect(10, -2, 10, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* probe = new Probe();
        // A refused cut fails the initialiser, so create would return null for these insets.
        EXPECT_FALSE(probe->initWithFile(c.insets, file));
        // Balances the reference taken by new. No autorelease pool holds the probe.
        probe->release();

        // On a built node the old pieces stay.
        Scale9Sprite* nine = Scale9Sprite::create(file);
        Sprite* centre = nine->getPiece(Scale9Sprite::CENTRE);
        nine->setCapInsets(c.insets);
        EXPECT_EQ(nine->getPiece(Scale9Sprite::CENTRE), centre);
        // The stored cut is left at thirds as well, not just the pieces.
        EXPECT_TRUE(nine->getInternalCapInsets().equals(Rect(10, 10, 10, 10)));
    }

    // Insets whose sum leaves no centre are refused the same way.
    Scale9Sprite* nine = Scale9Sprite::create(file);
    // Left 15 with right 0 leaves a centre of 30 - 15 - 0 = 15. Right 15 next would leave 30 - 15
    // - 15 = 0, which is refused.
    nine->setInsetLeft(15);
    nine->setInsetRight(15);
    EXPECT_TRUE(nine->getInternalCapInsets().equals(Rect(15, 0, 15, 30)));
    nine->setPreferredSize(Size(60, 60));
    nine->visit(director->getRenderer(), Mat4(1.0f), true);
    director->getRenderer()->clean();
    // The cut of the first setter stands: corners of 15 and 0 around a centre of 15.
    EXPECT_FLOAT_EQ(nine->getPiece(Scale9Sprite::CENTRE)->getScaleX(), 3.0f); // (60 - 15 - 0) / 15
}

// Each setter recuts at once, using the insets already set.
TEST_F(Scale9SpriteTest, InsetSettersCutAgainAndZeroInsetsRestoreThirds)
{
    Scale9Sprite* nine = Scale9Sprite::create(file);
    nine->setPreferredSize(Size(90, 40));
    nine->setInsetLeft(4);
    nine->setInsetTop(5);
    nine->setInsetRight(6);
    nine->setInsetBottom(7);
    // Width 30 - 4 - 6 = 20 and height 30 - 5 - 7 = 18, with the origin at (left, top).
    EXPECT_TRUE(nine->getInternalCapInsets().equals(Rect(4, 5, 20, 18)));
    EXPECT_TRUE(nine->getCapInsets().equals(Rect(4, 5, 20, 18)));
    // The size survives the new cut.
    EXPECT_TRUE(nine->getContentSize().equals(Size(90, 40)));
    // The bottom-right corner is right inset wide by bottom inset high: 6 x 7.
    EXPECT_TRUE(nine->getPiece(Scale9Sprite::BOTTOM_RIGHT)->getContentSize().equals(Size(6, 7)));

    nine->setInsetTop(0);
    nine->setInsetRight(0);
    nine->setInsetBottom(0);
    nine->setInsetLeft(0);
    EXPECT_TRUE(nine->getInternalCapInsets().equals(Rect(10, 10, 10, 10)));
    // Once every inset is zero, the stored insets read as zero while the cut used falls back to
    // thirds.
    EXPECT_TRUE(nine->getCapInsets().equals(Rect::ZERO));
}

TEST_F(Scale9SpriteTest, NewPiecesTakeTheColourAndOpacityAlreadySet)
{
    Scale9Sprite* nine = Scale9Sprite::create(file);
    // Set before the recut, so the first loop checks the original pieces and the second loop
    // checks the replacements.
    nine->setColor(Color3B(10, 20, 30));
    nine->setOpacity(99);
    for (Node* piece : nine->getBatchNode()->getChildren()) {
        EXPECT_EQ(piece->getColor(), Color3B(10, 20, 30));
        EXPECT_EQ(piece->getOpacity(), 99);
    }
    nine->setCapInsets(Rect(5, 5, 20, 20));
    // The recut replaces the pieces without adding to them: still nine.
    ASSERT_EQ(nine->getBatchNode()->getChildrenCount(), 9u);
    for (Node* piece : nine->getBatchNode()->getChildren()) {
        EXPECT_EQ(piece->getColor(), Color3B(10, 20, 30));
        EXPECT_EQ(piece->getOpacity(), 99);
    }
}

TEST_F(Scale9SpriteTest, PreferredSizeBelowTheCornersMirrorsTheMiddle)
{
    Scale9Sprite* nine = Scale9Sprite::create(file);
    nine->setPreferredSize(Size(10, 30));
    nine->visit(director->getRenderer(), Mat4(1.0f), true);
    director->getRenderer()->clean();
    // Width 10 is below the two 10-point corners, so the centre's scale becomes negative and
    // mirrors it.
    EXPECT_FLOAT_EQ(nine->getPiece(Scale9Sprite::CENTRE)->getScaleX(), -1.0f); // (10 - 20) / 10
    EXPECT_FLOAT_EQ(nine->getPiece(Scale9Sprite::CENTRE)->getScaleY(), 1.0f);
    // The right column starts at 10 - 10 = 0, on top of the left one.
    EXPECT_TRUE(nine->getPiece(Scale9Sprite::BOTTOM_RIGHT)->getPosition().equals(Point(0, 0)));
}

TEST_F(Scale9SpriteTest, ANewSpriteFrameCutsItAndClearsTheInsets)
{
    Scale9Sprite* nine = Scale9Sprite::create(file);
    nine->setInsetLeft(3);
    // A new frame replaces the cut, so the left inset of 3 set just before does not carry over.
    nine->setSpriteFrame(rotatedFrame());
    EXPECT_EQ(nine->getInsetLeft(), 0.0f);
    EXPECT_TRUE(nine->getSpriteRect().equals(Rect(20, 10, 30, 30)));
    // The pieces take over the frame's rotated flag.
    EXPECT_TRUE(nine->getPiece(Scale9Sprite::CENTRE)->isTextureRectRotated());
    // Region (10, 10, 10, 10) of the upright picture sits at (20 + 30 - 10 - 10, 10 + 10).
    EXPECT_TRUE(nine->getPiece(Scale9Sprite::CENTRE)->getTextureRect().equals(Rect(30, 20, 10, 10)));
    // Upright region (0, 0, 10, 10) maps to (20 + 30 - 0 - 10, 10 + 0) = (40, 10).
    EXPECT_TRUE(nine->getPiece(Scale9Sprite::TOP_LEFT)->getTextureRect().equals(Rect(40, 10, 10, 10)));
}

TEST_F(Scale9SpriteTest, ColourAndOpacityFromAboveAndTheOpacityFlagReachEveryPiece)
{
    Node* parent = Node::create();
    // Both cascades are on, so the parent's opacity and colour reach the node and then each piece.
    parent->setCascadeOpacityEnabled(true);
    parent->setCascadeColorEnabled(true);
    Scale9Sprite* nine = Scale9Sprite::create(file);
    ASSERT_NE(nine, nullptr);
    parent->addChild(nine);

    parent->setOpacity(102);
    parent->setColor(Color3B(0, 128, 255));
    EXPECT_EQ(nine->getDisplayedOpacity(), 102);
    ASSERT_EQ(nine->getBatchNode()->getChildrenCount(), 9u);
    for (Node* node : nine->getBatchNode()->getChildren()) {
        auto* piece = static_cast<Sprite*>(node);
        EXPECT_EQ(piece->getDisplayedOpacity(), 102);
        EXPECT_EQ(piece->getDisplayedColor(), Color3B(0, 128, 255));
        // The quad's vertex colour is updated too, not only the displayed value. Checking
        // tl.colors.a covers that.
        EXPECT_EQ(piece->getQuad().tl.colors.a, 102);
    }

    // Runs true and then false, so the flag is seen to propagate both ways.
    for (bool modify : {true, false}) {
        SCOPED_TRACE(modify);
        nine->setOpacityModifyRGB(modify);
        EXPECT_EQ(nine->isOpacityModifyRGB(), modify);
        for (Node* piece : nine->getBatchNode()->getChildren())
            EXPECT_EQ(piece->isOpacityModifyRGB(), modify);
    }

    // Without an image there is nothing to pass on, and the flag stays as it was.
    Scale9Sprite* empty = Scale9Sprite::create();
    empty->setOpacityModifyRGB(true);
    EXPECT_FALSE(empty->isOpacityModifyRGB());
}

// A one-colour image: its nine pieces are one rectangle of that colour.
class SolidScale9SpriteTest : public Scale9SpriteTest
{
protected:
    void SetUp() override
    {
        Scale9SpriteTest::SetUp();
        solidFile = dir + "/blue.png";
        ASSERT_TRUE(sprite_test::writePng(solidFile, 16, 16, sprite_test::solid(16, 16, kBlue)));
    }

    // Uses EXPECT rather than ASSERT, because gtest's ASSERT macros return from a function that
    // returns void and this one returns a pointer. Callers ASSERT on the result instead.
    Scale9Sprite* add(const Point& at, const Size& size)
    {
        Scale9Sprite* nine = Scale9Sprite::create(solidFile);
        EXPECT_NE(nine, nullptr);
        if (!nine)
            return nullptr;
        nine->setPreferredSize(size);
        nine->setAnchorPoint(Point::ZERO);
        nine->setPosition(at);
        scene->addChild(nine);
        return nine;
    }

    // Fully opaque, which the single-rectangle tests depend on.
    static constexpr RGBA kBlue{0, 0, 255, 255};
    std::string solidFile;
};

TEST_F(SolidScale9SpriteTest, OpaqueOneColourImagesDrawAsPlainRectanglesInOneBatchWithoutBlending)
{
    ASSERT_NE(add(Point(4, 2), Size(50, 30)), nullptr);
    ASSERT_NE(add(Point(70, 10), Size(40, 20)), nullptr);
    step();
    // Each nine-piece batch would be a draw of its own.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    // Opaque: the last draw of the frame left blending off.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // Pixels outside both nodes show the cleared background.
    const RGBA black{0, 0, 0, 255};
    // Exactly the rectangles, edges included, and nothing around them.
    for (const auto& [x, y, inside] : std::vector<std::tuple<int, int, bool>>{
             {4, 2, true}, {53, 31, true}, {30, 16, true}, {3, 10, false}, {54, 10, false}, {30, 1, false},
             {30, 32, false}, {70, 10, true}, {109, 29, true}, {110, 20, false}, {69, 20, false}})
        EXPECT_RGBA_NEAR(pixel(x, y), inside ? kBlue : black, 2) << x << "," << y;
}

TEST_F(SolidScale9SpriteTest, TintedAndTranslucentOnesBlendAsTheirNinePiecesDo)
{
    // The same node twice: once as one rectangle, once with a corner that differs by one step
    // of colour, which makes it draw its nine pieces. Their centres must match.
    std::vector<RGBA> centres;
    std::vector<ssize_t> batches;
    for (bool pieces : {false, true}) {
        SCOPED_TRACE(pieces);
        // A white layer below the node at z -1, so blending shows as a colour between the node and
        // white.
        auto* background = LayerColor::create(Color4B(255, 255, 255, 255), 128, 64);
        scene->addChild(background, -1);
        Scale9Sprite* nine = add(Point(10, 10), Size(60, 40));
        ASSERT_NE(nine, nullptr);
        // Red and green are tinted with the blue image, which has none of either, so only blue
        // changes: 255 x 128 / 255 is about 128.
        nine->setColor(Color3B(255, 128, 128));
        nine->setOpacity(128);
        if (pieces)
            nine->getPiece(Scale9Sprite::TOP_LEFT)->setColor(Color3B(254, 128, 128));
        step();
        centres.push_back(pixel(40, 30));
        batches.push_back(director->getRenderer()->getDrawnBatches());
        nine->removeFromParent();
        background->removeFromParent();
    }
    EXPECT_RGBA_NEAR(centres[0], centres[1], 2);
    // Blue tinted to half, at half opacity over white: neither the image nor the background.
    EXPECT_RGBA_NEAR(centres[0], (RGBA{127, 127, 191, 255}), 6);
    EXPECT_EQ(batches[1], batches[0]); // the background and one draw each way
}

TEST_F(SolidScale9SpriteTest, APieceChangedAfterADrawShowsInTheNextFrameAndUndoingItDrawsOneRectangleAgain)
{
    const RGBA black{0, 0, 0, 255};
    struct Case
    {
        const char* name;
        std::function<void(Scale9Sprite*, Sprite*)> change;
        std::function<void(Scale9Sprite*, Sprite*)> undo;
        RGBA corner; // the bottom-left corner once changed
        RGBA centre; // and the middle
    };
    // Each case alters the bottom-left corner piece or the node and then reverses it. The stranger
    // case keeps nine children in the batch, but the corner is not among them, and the stranger is
    // hidden.
    const std::vector<Case> cases = {
        {"recoloured", [](Scale9Sprite*, Sprite* piece) { piece->setColor(Color3B(128, 128, 128)); },
         [](Scale9Sprite*, Sprite* piece) { piece->setColor(Color3B::WHITE); }, RGBA{0, 0, 128, 255}, kBlue},
        {"faded", [](Scale9Sprite*, Sprite* piece) { piece->setOpacity(0); },
         [](Scale9Sprite*, Sprite* piece) { piece->setOpacity(255); }, black, kBlue},
        {"hidden", [](Scale9Sprite*, Sprite* piece) { piece->setVisible(false); },
         [](Scale9Sprite*, Sprite* piece) { piece->setVisible(true); }, black, kBlue},
        {"taken out", [](Scale9Sprite*, Sprite* piece) { piece->removeFromParent(); },
         [](Scale9Sprite* nine, Sprite* piece) { nine->getBatchNode()->addChild(piece); }, black, kBlue},
        {"taken out for a stranger", [](Scale9Sprite* nine, Sprite* piece) {
             piece->removeFromParent();
             Sprite* stranger = Sprite::createWithTexture(piece->getTexture());
             stranger->setVisible(false);
             nine->getBatchNode()->addChild(stranger, 0, 99);
         },
         [](Scale9Sprite* nine, Sprite* piece) {
             nine->getBatchNode()->removeChildByTag(99);
             nine->getBatchNode()->addChild(piece);
         },
         black, kBlue},
        {"faded with its node", [](Scale9Sprite* nine, Sprite*) { nine->setOpacity(0); },
         [](Scale9Sprite* nine, Sprite*) { nine->setOpacity(255); }, black, black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scale9Sprite* nine = add(Point(4, 2), Size(50, 30));
        ASSERT_NE(nine, nullptr);
        Sprite* corner = nine->getPiece(Scale9Sprite::BOTTOM_LEFT);
        // The first frame draws the corner as part of one opaque rectangle.
        step();
        EXPECT_RGBA_NEAR(pixel(5, 3), kBlue, 2);
        ASSERT_FALSE(glIsEnabled(GL_BLEND)); // one opaque rectangle

        // The rectangle drawn last frame must not be drawn again over the change.
        c.change(nine, corner);
        step();
        EXPECT_RGBA_NEAR(pixel(5, 3), c.corner, 6); // the window keeps 5 or 6 bits a channel
        EXPECT_RGBA_NEAR(pixel(30, 16), c.centre, 2);

        // The undo must bring back the single opaque rectangle, shown by blending being off after
        // the frame.
        c.undo(nine, corner);
        step();
        EXPECT_RGBA_NEAR(pixel(5, 3), kBlue, 2);
        EXPECT_RGBA_NEAR(pixel(30, 16), kBlue, 2);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        // Each case starts from a new node with the stage otherwise empty.
        nine->removeFromParent();
    }
}

TEST_F(SolidScale9SpriteTest, APieceKeptAfterItsNodeIsGoneStillTakesChanges)
{
    Scale9Sprite* nine = add(Point(4, 2), Size(50, 30));
    ASSERT_NE(nine, nullptr);
    step();
    Sprite* corner = nine->getPiece(Scale9Sprite::BOTTOM_LEFT);
    // The extra reference keeps the piece alive once the node and its batch are released.
    corner->retain();
    nine->removeFromParent(); // the last reference: the node is gone
    step();
    // Nothing is left on the stage, so the centre is background black.
    EXPECT_RGBA_NEAR(pixel(30, 16), (RGBA{0, 0, 0, 255}), 2);
    // The piece no longer has a node to tell.
    corner->setColor(Color3B(128, 128, 128));
    corner->setVisible(false);
    corner->removeFromParent();
    // The piece still updates its own quad colours when it has no node to notify.
    EXPECT_EQ(corner->getQuad().bl.colors, Color4B(128, 128, 128, 255));
    // Balances the retain above.
    corner->release();
}
