/*
 * Checks Sprite's geometry and drawing: quad vertices and texture coordinates for trimmed, rotated
 * and flipped frames, colour premultiplied by opacity, culling, failed creation, the shared white
 * texture, frame switching, the content scale factor and retexturing from a file. The sprite_test
 * stage supplies a headless GL view. Some tests read the sprite's quad directly, and others add
 * the sprite to the scene, step the director and read pixels back. Textures come from
 * sprite_test::makeTexture, which registers them in the director's texture cache, or from PNG
 * files written to temporary directories.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/director/Director.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace engine;
using sprite_test::RGBA;

namespace {

class SpriteTest : public sprite_test::Stage
{
protected:
    // A 64 by 64 opaque white texture, cached under the key "white64".
    Texture2D* white64()
    {
        return sprite_test::makeTexture("white64", 64, 64, sprite_test::solid(64, 64, {255, 255, 255, 255}));
    }

    // Quads the renderer holds for this frame, before rendering.
    ssize_t queued() const { return director->getRenderer()->getRenderQueue(0).size(); }
};

// Also checks that z stays 0 for a 2D sprite.
void expectVertex(const V3F_C4B_T2F& v, float x, float y)
{
    EXPECT_FLOAT_EQ(v.vertices.x, x);
    EXPECT_FLOAT_EQ(v.vertices.y, y);
    EXPECT_FLOAT_EQ(v.vertices.z, 0.0f);
}

// The second coordinate is called t so that it does not clash with the vertex v.
void expectTex(const V3F_C4B_T2F& v, float u, float t)
{
    EXPECT_FLOAT_EQ(v.texCoords.u, u);
    EXPECT_FLOAT_EQ(v.texCoords.v, t);
}

} // namespace

TEST_F(SpriteTest, TrimmedFrameSitsAtItsOffsetAndFlipsMirrorIt)
{
    // A 10 x 10 trim at (0, 0) of a 64 x 64 sheet, offset (2, -3) in an untrimmed 20 x 20.
    SpriteFrame* frame = SpriteFrame::createWithTexture(white64(), Rect(0, 0, 10, 10), false, Point(2, -3), Size(20, 20));
    struct Case
    {
        bool flipX;
        bool flipY;
        float x1;
        float y1;
        float left, right, top, bottom;
    };
    // r = 0.15625, the far edge of a 10-texel trim at the origin. The texture's v runs from 0 at
    // the top, so the top is 0 and the bottom is r.
    const float r = 10.0f / 64.0f;
    // The corner is the offset plus half the trimmed-away size, (20 - 10) / 2 = 5: unflipped 2 + 5
    // = 7 and -3 + 5 = 2, and with an offset negated -2 + 5 = 3 or 3 + 5 = 8.
    const Case cases[] = {
        {false, false, 7, 2, 0, r, 0, r},
        {true, false, 3, 2, r, 0, 0, r},   // x of the offset negated, left and right swapped
        {false, true, 7, 8, 0, r, r, 0},   // y negated, top and bottom swapped
        {true, true, 3, 8, r, 0, r, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flipX " << c.flipX << " flipY " << c.flipY);
        Sprite* sprite = Sprite::createWithSpriteFrame(frame);
        ASSERT_NE(sprite, nullptr);
        sprite->setFlippedX(c.flipX);
        sprite->setFlippedY(c.flipY);
        // Content size is the untrimmed original size, not the trimmed rect.
        EXPECT_TRUE(sprite->getContentSize().equals(Size(20, 20)));
        EXPECT_TRUE(sprite->getOffsetPosition().equals(Point(c.x1, c.y1)));
        const V3F_C4B_T2F_Quad& q = sprite->getQuad();
        expectVertex(q.bl, c.x1, c.y1);
        expectVertex(q.br, c.x1 + 10, c.y1);
        expectVertex(q.tl, c.x1, c.y1 + 10);
        expectVertex(q.tr, c.x1 + 10, c.y1 + 10);
        expectTex(q.bl, c.left, c.bottom);
        expectTex(q.br, c.right, c.bottom);
        expectTex(q.tl, c.left, c.top);
        expectTex(q.tr, c.right, c.top);
    }
}

TEST_F(SpriteTest, RotatedFrameTurnsItsTextureCoordinates)
{
    // 10 wide and 20 high on screen, stored turned: 20 texels across and 10 down.
    SpriteFrame* frame = SpriteFrame::createWithTexture(white64(), Rect(0, 0, 10, 20), true, Point::ZERO, Size(10, 20));
    // right = 0.3125 and bottom = 0.15625: the stored region is 20 texels across and 10 down.
    const float right = 20.0f / 64.0f;
    const float bottom = 10.0f / 64.0f;
    struct Case
    {
        bool flipX;
        bool flipY;
        Tex2F bl, br, tl, tr;
    };
    // Unflipped, going up the screen moves right in the texture (bl to tl is u from 0 to right),
    // and going right on screen moves down in it (bl to br is v from 0 to bottom).
    const Case cases[] = {
        {false, false, {0, 0}, {0, bottom}, {right, 0}, {right, bottom}},
        {true, false, {0, bottom}, {0, 0}, {right, bottom}, {right, 0}},   // top and bottom swap
        {false, true, {right, 0}, {right, bottom}, {0, 0}, {0, bottom}},   // left and right swap
        {true, true, {right, bottom}, {right, 0}, {0, bottom}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flipX " << c.flipX << " flipY " << c.flipY);
        Sprite* sprite = Sprite::createWithSpriteFrame(frame);
        sprite->setFlippedX(c.flipX);
        sprite->setFlippedY(c.flipY);
        EXPECT_TRUE(sprite->isTextureRectRotated());
        EXPECT_TRUE(sprite->getContentSize().equals(Size(10, 20)));
        const V3F_C4B_T2F_Quad& q = sprite->getQuad();
        // Flips change only texture coordinates. The quad keeps the on-screen size, with its top
        // right at (10, 20).
        expectVertex(q.tr, 10, 20);
        expectTex(q.bl, c.bl.u, c.bl.v);
        expectTex(q.br, c.br.u, c.br.v);
        expectTex(q.tl, c.tl.u, c.tl.v);
        expectTex(q.tr, c.tr.u, c.tr.v);
    }
}

TEST_F(SpriteTest, RotatedFrameDrawsTheSamePixelsAsTheUprightImage)
{
    // An 8 x 4 picture with a colour per quadrant, drawn from itself and from a sheet that
    // stores it turned a quarter clockwise (its top-left corner at the region's top right).
    const int w = 8;
    const int h = 4;
    // The top two rows are red on the left and green on the right, and the bottom two are blue on
    // the left and yellow on the right.
    auto colourAt = [](int x, int yTop) -> RGBA {
        if (yTop < 2)
            return x < 4 ? RGBA{255, 0, 0, 255} : RGBA{0, 255, 0, 255};
        return x < 4 ? RGBA{0, 0, 255, 255} : RGBA{255, 255, 0, 255};
    };
    std::vector<RGBA> upright;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            upright.push_back(colourAt(x, y));
    // The sheet: 16 x 16 with the turned region (4 wide, 8 high) at (4, 2).
    std::vector<RGBA> sheet = sprite_test::solid(16, 16, {0, 0, 0, 0});
    // Sheet texel (4 + tx, 2 + ty) takes upright pixel (ty, h - 1 - tx). For example tx = 3, ty =
    // 0, the region's top right, gets upright (0, 0).
    for (int ty = 0; ty < w; ++ty)
        for (int tx = 0; tx < h; ++tx)
            sheet[static_cast<size_t>((2 + ty) * 16 + 4 + tx)] = colourAt(ty, h - 1 - tx);

    Texture2D* uprightTexture = sprite_test::makeTexture("upright", w, h, upright);
    Texture2D* sheetTexture = sprite_test::makeTexture("sheet", 16, 16, sheet);
    // Nearest filtering keeps texels from blending across the colour edges, so exact colours can
    // be compared.
    uprightTexture->setAliasTexParameters();
    sheetTexture->setAliasTexParameters();

    Sprite* plain = Sprite::createWithTexture(uprightTexture);
    // The rect gives the upright size, 8 by 4, while the texels it covers are 4 wide and 8 high
    // starting at (4, 2).
    SpriteFrame* frame = SpriteFrame::createWithTexture(sheetTexture, Rect(4, 2, 8, 4), true, Point::ZERO, Size(8, 4));
    Sprite* turned = Sprite::createWithSpriteFrame(frame);
    // With anchor zero, each sprite's bottom-left corner sits at its position: the plain one
    // covers y 8 to 11 and the turned one y 32 to 35.
    plain->setAnchorPoint(Point::ZERO);
    turned->setAnchorPoint(Point::ZERO);
    plain->setPosition(8, 8);
    turned->setPosition(8, 32);
    scene->addChild(plain);
    scene->addChild(turned);
    step();

    for (int yTop = 0; yTop < h; ++yTop) {
        for (int x = 0; x < w; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << yTop);
            const RGBA expected = colourAt(x, yTop);
            // pixel() counts y up from the bottom, so row yTop = 0 is at y 8 + 3 = 11.
            EXPECT_RGBA_NEAR(pixel(8 + x, 8 + h - 1 - yTop), expected, 2);
            EXPECT_RGBA_NEAR(pixel(8 + x, 32 + h - 1 - yTop), expected, 2);
        }
    }
}

TEST_F(SpriteTest, OpacityPremultipliesColoursOnlyForPremultipliedTextures)
{
    struct Case
    {
        bool premultiplied;
        Color4B colour;
        BlendFunc blend;
    };
    // At opacity 128, a premultiplied texture scales white to 255 × 128 / 255 = 128, and a
    // straight one keeps 255. Alpha is 128 either way.
    const Case cases[] = {
        {true, {128, 128, 128, 128}, BlendFunc::ALPHA_PREMULTIPLIED},
        {false, {255, 255, 255, 128}, BlendFunc::ALPHA_NON_PREMULTIPLIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.premultiplied ? "premultiplied" : "straight");
        Texture2D* texture = sprite_test::makeTexture(c.premultiplied ? "pm" : "straight", 4, 4,
                                                      sprite_test::solid(4, 4, {255, 255, 255, 255}), c.premultiplied);
        ASSERT_EQ(texture->hasPremultipliedAlpha(), c.premultiplied);
        Sprite* sprite = Sprite::createWithTexture(texture);
        // The blend function and the opacity-modify flag both follow the texture's premultiplied
        // flag.
        EXPECT_EQ(sprite->getBlendFunc(), c.blend);
        EXPECT_EQ(sprite->isOpacityModifyRGB(), c.premultiplied);
        sprite->setOpacity(128);
        sprite->setColor(Color3B(255, 255, 255));
        const V3F_C4B_T2F_Quad& q = sprite->getQuad();
        for (const V3F_C4B_T2F* v : {&q.bl, &q.br, &q.tl, &q.tr})
            EXPECT_EQ(v->colors, c.colour);
    }
}

TEST_F(SpriteTest, PremultipliedSpriteAtHalfOpacityDrawsHalfBright)
{
    Texture2D* texture = sprite_test::makeTexture("pm-white", 8, 8, sprite_test::solid(8, 8, {255, 255, 255, 255}), true);
    Sprite* sprite = Sprite::createWithTexture(texture);
    sprite->setPosition(32, 32);
    sprite->setOpacity(128);
    scene->addChild(sprite);
    step();
    // Over the director's black clear colour: colour 128 at alpha 128 adds 128 (255 if the
    // colour were not premultiplied, 64 if it were weighed by its alpha again). The view's
    // surface is RGB565, hence the tolerance.
    EXPECT_RGBA_NEAR(pixel(32, 32), (RGBA{128, 128, 128, 255}), 6);
}

TEST_F(SpriteTest, OffScreenSpriteQueuesNothingAndIsRetestedOnlyWhenMoved)
{
    Sprite* sprite = Sprite::createWithTexture(white64(), Rect(0, 0, 8, 8));
    sprite->setPosition(-100, -100);
    Renderer* renderer = director->getRenderer();
    // Empties the render queue so that queued() counts only this test's visits.
    renderer->clean();

    sprite->visit(renderer, Mat4(1.0f), true);
    EXPECT_EQ(queued(), 0);
    EXPECT_FALSE(sprite->isInsideBounds());

    // No transform change: the last result stands, even if the parent's matrix now differs.
    sprite->visit(renderer, Mat4(1.0f), false);
    EXPECT_EQ(queued(), 0);

    // Moving the sprite marks its transform as changed, so the bounds are tested again even though
    // the flag passed in is false.
    sprite->setPosition(32, 32);
    sprite->visit(renderer, Mat4(1.0f), false);
    EXPECT_EQ(queued(), 1);
    EXPECT_TRUE(sprite->isInsideBounds());
    renderer->clean();

    // Partly on screen counts as inside.
    sprite->setPosition(-3, 20);
    sprite->visit(renderer, Mat4(1.0f), false);
    EXPECT_EQ(queued(), 1);
    renderer->clean();
}

TEST_F(SpriteTest, CreationFailsForMissingFilesAndFrames)
{
    EXPECT_EQ(Sprite::create("no/such/file.png"), nullptr);
    EXPECT_EQ(Sprite::create(""), nullptr);
    EXPECT_EQ(Sprite::create("no/such/file.png", Rect(0, 0, 1, 1)), nullptr);
    EXPECT_EQ(Sprite::createWithSpriteFrameName("nothing.png"), nullptr);
    EXPECT_EQ(Sprite::createWithSpriteFrame(nullptr), nullptr);
}

TEST_F(SpriteTest, CreatesFromAnImageFileAndDrawsIt)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("images");
    std::vector<RGBA> pixels = sprite_test::solid(4, 2, {255, 0, 0, 255});
    // Columns 2 and 3 turn blue. The buffer is row-major, so index = y × 4 + x.
    for (int x = 2; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            pixels[static_cast<size_t>(y * 4 + x)] = {0, 0, 255, 255};
    ASSERT_TRUE(sprite_test::writePng(dir + "/two.png", 4, 2, pixels));

    Sprite* sprite = Sprite::create(dir + "/two.png");
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->getContentSize().equals(Size(4, 2)));
    EXPECT_EQ(sprite->getTexture(), Director::getInstance()->getTextureCache()->getTextureForKey(dir + "/two.png"));
    // A sprite with no tag set shows tag -1 and its texture's GL name.
    EXPECT_EQ(sprite->getDescription(),
              "<Sprite | Tag = -1, TextureID = " + std::to_string(sprite->getTexture()->getName()) + ">");

    sprite->getTexture()->setAliasTexParameters();
    sprite->setAnchorPoint(Point::ZERO);
    // Scaled by 4 from (10, 10), the 4 by 2 image covers x 10 to 26 and y 10 to 18.
    sprite->setScale(4.0f);
    sprite->setPosition(10, 10);
    scene->addChild(sprite);
    step();
    // x 12 is texel 0 (red), x 22 is texel (22 - 10) / 4 = 3 (blue), and x 30 lies outside the
    // sprite on the black clear colour.
    EXPECT_RGBA_NEAR(pixel(12, 12), (RGBA{255, 0, 0, 255}), 2);
    EXPECT_RGBA_NEAR(pixel(22, 16), (RGBA{0, 0, 255, 255}), 2);
    EXPECT_RGBA_NEAR(pixel(30, 12), (RGBA{0, 0, 0, 255}), 2);

    // Flipped, the blue half comes first.
    sprite->setFlippedX(true);
    step();
    // Flipped, x 12 shows texel 3 and x 22 shows texel 0.
    EXPECT_RGBA_NEAR(pixel(12, 12), (RGBA{0, 0, 255, 255}), 2);
    EXPECT_RGBA_NEAR(pixel(22, 16), (RGBA{255, 0, 0, 255}), 2);
}

TEST_F(SpriteTest, UntexturedSpriteUsesTheSharedWhiteTexture)
{
    Sprite* sprite = Sprite::create();
    ASSERT_NE(sprite, nullptr);
    Texture2D* white = Director::getInstance()->getTextureCache()->getTextureForKey(Sprite::WHITE_TEXTURE_KEY);
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(sprite->getTexture(), white);
    // The white texture is 2 pixels wide, and a sprite made without a rect has zero content size.
    EXPECT_EQ(white->getPixelsWide(), 2);
    EXPECT_TRUE(sprite->getContentSize().equals(Size::ZERO));
    EXPECT_EQ(Sprite::createWithTexture(nullptr, Rect(0, 0, 5, 5))->getTexture(), white);

    // A tinted white rectangle.
    sprite->setTextureRect(Rect(0, 0, 10, 10));
    sprite->setColor(Color3B(0, 255, 0));
    sprite->setPosition(32, 32);
    scene->addChild(sprite);
    step();
    EXPECT_RGBA_NEAR(pixel(32, 32), (RGBA{0, 255, 0, 255}), 2);
}

TEST_F(SpriteTest, SpriteFramesSwitchAndRoundTrip)
{
    Texture2D* a = white64();
    Texture2D* b = sprite_test::makeTexture("b", 32, 32, sprite_test::solid(32, 32, {1, 2, 3, 255}));
    SpriteFrame* first = SpriteFrame::createWithTexture(a, Rect(0, 0, 16, 16), false, Point::ZERO, Size(16, 16));
    SpriteFrame* second = SpriteFrame::createWithTexture(b, Rect(8, 8, 8, 4), false, Point(1, 1), Size(12, 8));

    Sprite* sprite = Sprite::createWithSpriteFrame(first);
    EXPECT_TRUE(sprite->isFrameDisplayed(first));
    EXPECT_FALSE(sprite->isFrameDisplayed(second));

    sprite->setSpriteFrame(second);
    EXPECT_EQ(sprite->getTexture(), b);
    EXPECT_TRUE(sprite->isFrameDisplayed(second));
    // Content size comes from the frame's original size, 12 by 8, not from its 8 by 4 rect.
    EXPECT_TRUE(sprite->getContentSize().equals(Size(12, 8)));
    EXPECT_TRUE(sprite->getTextureRect().equals(Rect(8, 8, 8, 4)));

    // The frame handed back carries the values of the one that was set, and isFrameDisplayed
    // accepts it.
    SpriteFrame* shown = sprite->getSpriteFrame();
    EXPECT_EQ(shown->getTexture(), b);
    EXPECT_TRUE(shown->getRectInPixels().equals(Rect(8, 8, 8, 4)));
    EXPECT_TRUE(shown->getOffsetInPixels().equals(Point(1, 1)));
    EXPECT_TRUE(shown->getOriginalSizeInPixels().equals(Size(12, 8)));
    EXPECT_TRUE(sprite->isFrameDisplayed(shown));

    // By name through the cache; an unknown name leaves the frame as it was.
    SpriteFrameCache::getInstance()->addSpriteFramesWithDictionary(ValueMap(), a);
    sprite->setSpriteFrame("unknown.png");
    EXPECT_TRUE(sprite->isFrameDisplayed(second));
    // An animation that does not exist changes nothing either.
    sprite->setDisplayFrameWithAnimationName("run", 0);
    EXPECT_TRUE(sprite->isFrameDisplayed(second));
}

TEST_F(SpriteTest, FramePointsFollowTheContentScaleFactor)
{
    director->setContentScaleFactor(2.0f);
    // 20 x 20 pixels of a 64 x 64 texture is 10 x 10 points; coordinates stay in pixels.
    SpriteFrame* frame = SpriteFrame::createWithTexture(white64(), Rect(20, 0, 20, 20), false, Point::ZERO, Size(20, 20));
    Sprite* sprite = Sprite::createWithSpriteFrame(frame);
    // 20 pixels at a content scale of 2 make 10 points.
    EXPECT_TRUE(sprite->getContentSize().equals(Size(10, 10)));
    // Texture coordinates come from pixels: 20 / 64 = 0.3125 at the left, and 40 / 64 = 0.625 and
    // 20 / 64 = 0.3125 at the bottom right.
    expectTex(sprite->getQuad().tl, 20.0f / 64.0f, 0.0f);
    expectTex(sprite->getQuad().br, 40.0f / 64.0f, 20.0f / 64.0f);
    EXPECT_TRUE(sprite->getSpriteFrame()->getRectInPixels().equals(Rect(20, 0, 20, 20)));
}

TEST_F(SpriteTest, TextureFromAFileShowsTheWholeImage)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("retexture");
    ASSERT_TRUE(sprite_test::writePng(dir + "/wide.png", 6, 3, sprite_test::solid(6, 3, {0, 0, 255, 255})));

    // A sprite showing part of another texture takes the new image whole.
    Sprite* sprite = Sprite::createWithTexture(white64(), Rect(8, 8, 16, 16));
    // Loads the file through the texture cache and resets the rect to the whole image, 6 by 3
    // pixels, dropping the old 16 by 16 rect.
    sprite->setTexture(dir + "/wide.png");
    Texture2D* loaded = Director::getInstance()->getTextureCache()->getTextureForKey(dir + "/wide.png");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(sprite->getTexture(), loaded);
    EXPECT_TRUE(sprite->getTextureRect().equals(Rect(0, 0, 6, 3)));
    EXPECT_TRUE(sprite->getContentSize().equals(Size(6, 3)));
    // A straight-alpha image: colours are not premultiplied.
    EXPECT_EQ(sprite->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    EXPECT_FALSE(sprite->isOpacityModifyRGB());
    const V3F_C4B_T2F_Quad& q = sprite->getQuad();
    expectVertex(q.tr, 6, 3);
    // v is 1 at the bottom and 0 at the top, because texture rows start at the top.
    expectTex(q.bl, 0, 1);
    expectTex(q.tr, 1, 0);

    sprite->setPosition(32, 32);
    scene->addChild(sprite);
    step();
    EXPECT_RGBA_NEAR(pixel(32, 32), (RGBA{0, 0, 255, 255}), 2);
}

TEST_F(SpriteTest, TurningOpacityModifyRgbRewritesTheColours)
{
    Texture2D* texture = sprite_test::makeTexture("pm-toggle", 4, 4, sprite_test::solid(4, 4, {255, 255, 255, 255}), true);
    Sprite* sprite = Sprite::createWithTexture(texture);
    sprite->setColor(Color3B(200, 100, 50));
    sprite->setOpacity(128);
    struct Step
    {
        bool modify;
        Color4B colour;
    };
    // 200 × 128 / 255 = 100.4, which becomes 100, and likewise 50.2 becomes 50 and 25.1 becomes
    // 25. The third step still expects 100 rather than 50, so turning the flag back on scales the
    // stored colour again and not the already scaled values.
    const Step steps[] = {
        {true, {100, 50, 25, 128}}, // x 128 / 255, truncated
        {false, {200, 100, 50, 128}},
        {true, {100, 50, 25, 128}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.modify ? "modify" : "plain");
        sprite->setOpacityModifyRGB(s.modify);
        EXPECT_EQ(sprite->isOpacityModifyRGB(), s.modify);
        const V3F_C4B_T2F_Quad& q = sprite->getQuad();
        for (const V3F_C4B_T2F* v : {&q.bl, &q.br, &q.tl, &q.tr})
            EXPECT_EQ(v->colors, s.colour);
    }
}
