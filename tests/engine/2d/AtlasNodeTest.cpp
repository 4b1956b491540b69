/*
 * Tests AtlasNode through TileRow, a subclass that lays its quads out as one row of tiles taken
 * from the top of a texture, on a sprite_test::Stage that renders the scene and reads pixels back.
 * The cases check how the tile grid is counted under content scale, how opacity changes the shown
 * colour for straight and premultiplied textures, and that every quad draws in one batch limited
 * by quadsToDraw. tiles() builds the shared 64 x 32 texture with four coloured 16-pixel tiles
 * along its top row.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/2d/AtlasNode.h"
#include "engine/2d/Scene.h"
#include "engine/director/Director.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"

using namespace engine;
using sprite_test::RGBA;

namespace {

// Writes tile i of the first row at x = i * item width, as a row of cells would.
class TileRow : public AtlasNode
{
public:
    // A failed init deletes the object directly; a successful one hands it to the autorelease
    // pool. The ignore flag is set before init so the grid it computes honours it.
    static TileRow* create(Texture2D* texture, int tile, int count, bool ignoreScale = false)
    {
        auto* row = new TileRow();
        row->setIgnoreContentScaleFactor(ignoreScale);
        // The tile size serves as both item width and height; count becomes the atlas capacity.
        if (!row->initWithTexture(texture, tile, tile, count)) {
            delete row;
            return nullptr;
        }
        row->autorelease();
        return row;
    }

    void updateAtlasValues() override
    {
        // Worked case, tile 16 on the 64 x 32 texture: quad 1 spans x 16 to 32, u 0.25 to 0.5, and
        // v 0 to 16/32 = 0.5.
        const float w = static_cast<float>(_itemWidth);
        const float h = static_cast<float>(_itemHeight);
        const float texW = static_cast<float>(getTexture()->getPixelsWide());
        const float texH = static_cast<float>(getTexture()->getPixelsHigh());
        V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
        for (ssize_t i = 0; i < _textureAtlas->getCapacity(); ++i) {
            const float x = static_cast<float>(i) * w;
            const float left = x / texW;
            const float right = (x + w) / texW;
            // v runs from 0 at the top to h/texH, so every quad samples only the top row of tiles.
            const float bottom = h / texH;
            V3F_C4B_T2F_Quad& q = quads[i];
            // Top vertices at y = h take v = 0 and bottom ones take `bottom`, flipping texture
            // rows against positions.
            q.tl = {{x, h, 0}, Color4B::WHITE, {left, 0}};
            q.bl = {{x, 0, 0}, Color4B::WHITE, {left, bottom}};
            q.tr = {{x + w, h, 0}, Color4B::WHITE, {right, 0}};
            q.br = {{x + w, 0, 0}, Color4B::WHITE, {right, bottom}};
        }
        // Marks every slot in use; the increase is the difference, so a second call adds nothing.
        _textureAtlas->increaseTotalQuadsWith(_textureAtlas->getCapacity() - _textureAtlas->getTotalQuads());
    }
};

class AtlasNodeTest : public sprite_test::Stage
{
protected:
    // 64 x 32: a red, a green, a blue and a white 16 x 16 tile along the top row.
    Texture2D* tiles(bool premultiplied = false)
    {
        const RGBA colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
        std::vector<RGBA> pixels;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                pixels.push_back(y < 16 ? colours[x / 16] : RGBA{0, 0, 0, 255});
        Texture2D* texture = sprite_test::makeTexture(premultiplied ? "tiles-pm" : "tiles", 64, 32, pixels, premultiplied);
        // Nearest filtering keeps tile edges sharp, so sampled pixels show the pure tile colours.
        texture->setAliasTexParameters();
        return texture;
    }
};

} // namespace

TEST_F(AtlasNodeTest, TilesAreCountedInPointsOrInPixels)
{
    struct Case
    {
        float scale;
        bool ignore;
        int perRow;
        int perColumn;
    };
    // At scale 1, 64/16 gives 4 per row and 32/16 gives 2 per column; at scale 2 the texture
    // counts as 32 x 16 points, giving 2 and 1; ignoring the scale counts pixels again, 4 and 2.
    const Case cases[] = {{1.0f, false, 4, 2}, {2.0f, false, 2, 1}, {2.0f, true, 4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " ignore " << c.ignore);
        // The factor stays on the director between cases, so the check after the loop runs at
        // scale 2.
        director->setContentScaleFactor(c.scale);
        TileRow* row = TileRow::create(tiles(), 16, 3, c.ignore);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->getItemsPerRow(), c.perRow);
        EXPECT_EQ(row->getItemsPerColumn(), c.perColumn);
        // Quads to draw and capacity both follow the count, whatever the grid size.
        EXPECT_EQ(row->getQuadsToDraw(), 3);
        EXPECT_EQ(row->getTextureAtlas()->getCapacity(), 3);
    }
    // A tile size of zero makes init fail, so create returns null.
    EXPECT_EQ(TileRow::create(tiles(), 0, 3), nullptr);
}

TEST_F(AtlasNodeTest, OpacityDarkensTheColourOnlyForPremultipliedTextures)
{
    TileRow* straight = TileRow::create(tiles(false), 16, 1);
    EXPECT_FALSE(straight->isOpacityModifyRGB());
    EXPECT_EQ(straight->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    straight->setColor(Color3B(200, 100, 50));
    straight->setOpacity(128);
    EXPECT_EQ(straight->getColor(), Color3B(200, 100, 50));
    EXPECT_EQ(straight->getDisplayedColor(), Color3B(200, 100, 50));

    TileRow* premultiplied = TileRow::create(tiles(true), 16, 1);
    EXPECT_TRUE(premultiplied->isOpacityModifyRGB());
    EXPECT_EQ(premultiplied->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    premultiplied->setColor(Color3B(200, 100, 50));
    premultiplied->setOpacity(128);
    EXPECT_EQ(premultiplied->getColor(), Color3B(200, 100, 50));
    // 200 x 128 / 255 = 100.4 gives 100, 100 gives 50.2 then 50, 50 gives 25.1 then 25.
    EXPECT_EQ(premultiplied->getDisplayedColor(), Color3B(100, 50, 25)); // x 128 / 255, truncated

    // Turning the flag off shows the colour as it was asked for.
    premultiplied->setOpacityModifyRGB(false);
    EXPECT_EQ(premultiplied->getDisplayedColor(), Color3B(200, 100, 50));

    // A new texture brings its own blend and flag.
    straight->setTexture(tiles(true));
    EXPECT_TRUE(straight->isOpacityModifyRGB());
}

TEST_F(AtlasNodeTest, DrawsItsQuadsToDrawInOneCall)
{
    TileRow* row = TileRow::create(tiles(), 16, 3);
    // Fills the quads before the first draw.
    row->updateAtlasValues();
    row->setPosition(8, 8);
    scene->addChild(row);
    step();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    // At x = 8 with 16-wide tiles, x 16 lies in tile 0 (8 to 24), x 32 in tile 1 (24 to 40), x 48
    // in tile 2 (40 to 56).
    EXPECT_RGBA_NEAR(pixel(16, 16), (RGBA{255, 0, 0, 255}), 2);
    EXPECT_RGBA_NEAR(pixel(32, 16), (RGBA{0, 255, 0, 255}), 2);
    EXPECT_RGBA_NEAR(pixel(48, 16), (RGBA{0, 0, 255, 255}), 2);

    row->setQuadsToDraw(1);
    step();
    EXPECT_RGBA_NEAR(pixel(16, 16), (RGBA{255, 0, 0, 255}), 2);
    // With one quad drawn, where the second tile was now shows black.
    EXPECT_RGBA_NEAR(pixel(32, 16), (RGBA{0, 0, 0, 255}), 2);

    // Asking for more than the atlas holds draws what it holds.
    row->setQuadsToDraw(50);
    step();
    EXPECT_RGBA_NEAR(pixel(48, 16), (RGBA{0, 0, 255, 255}), 2);

    row->setQuadsToDraw(0);
    step();
    // With no quads to draw, no batch is submitted.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
}
