#include <gtest/gtest.h>

#include <vector>

#include "engine/2d/Scene.h"
#include "engine/2d/text/LabelAtlas.h"
#include "engine/director/Director.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"

using namespace engine;
using sprite_test::RGBA;

namespace {

class LabelAtlasTest : public sprite_test::Stage
{
protected:
    // A character map of `columns` x `rows` cells of cellW x cellH pixels; cell i has colour
    // palette[i % palette size].
    Texture2D* charMap(const char* key, int columns, int rows, int cellW, int cellH)
    {
        const RGBA palette[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
        const int width = columns * cellW;
        const int height = rows * cellH;
        std::vector<RGBA> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(palette[((y / cellH) * columns + x / cellW) % 4]);
        Texture2D* texture = sprite_test::makeTexture(key, width, height, pixels);
        texture->setAliasTexParameters();
        return texture;
    }

    static LabelAtlas* make(const std::string& text, Texture2D* texture, int w, int h, int first)
    {
        LabelAtlas* label = LabelAtlas::create();
        if (!label || !label->initWithString(text, texture, w, h, first))
            return nullptr;
        return label;
    }

    static const V3F_C4B_T2F_Quad& quad(LabelAtlas* label, int i) { return label->getTextureAtlas()->getQuads()[i]; }
};

} // namespace

TEST_F(LabelAtlasTest, CharactersPickTheirCellsFromTheFirstCharacterOn)
{
    // Ten 12 x 32 cells in a row from the full stop.
    LabelAtlas* label = make("./0", charMap("map120", 10, 1, 12, 32), 12, 32, '.');
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), "./0");
    EXPECT_EQ(label->getQuadsToDraw(), 3);
    EXPECT_TRUE(label->getContentSize().equals(Size(36, 32)));

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const V3F_C4B_T2F_Quad& q = quad(label, i);
        EXPECT_FLOAT_EQ(q.tl.texCoords.u, i * 0.1f); // column i of ten
        EXPECT_FLOAT_EQ(q.tr.texCoords.u, (i + 1) * 0.1f);
        EXPECT_FLOAT_EQ(q.tl.texCoords.v, 0.0f);
        EXPECT_FLOAT_EQ(q.bl.texCoords.v, 1.0f);
        EXPECT_FLOAT_EQ(q.bl.vertices.x, 12.0f * i);
        EXPECT_FLOAT_EQ(q.br.vertices.x, 12.0f * (i + 1));
        EXPECT_FLOAT_EQ(q.tl.vertices.y, 32.0f);
        EXPECT_FLOAT_EQ(q.bl.vertices.y, 0.0f);
    }

    // A space lies below the full stop: it wraps to 242, row 24 of a one-row map, past the
    // image (the sampler clamps to its edge).
    label->setString(" ");
    EXPECT_FLOAT_EQ(quad(label, 0).tl.texCoords.u, 0.2f);
    EXPECT_FLOAT_EQ(quad(label, 0).tl.texCoords.v, 24.0f);
    EXPECT_EQ(label->getQuadsToDraw(), 1);
    EXPECT_EQ(label->getDescription(), "<LabelAtlas | Tag = -1, Label = ' '>");
}

TEST_F(LabelAtlasTest, ALongerTextGrowsTheAtlas)
{
    LabelAtlas* label = make("0000", charMap("map120", 10, 1, 12, 32), 12, 32, '.');
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getTextureAtlas()->getCapacity(), 4);
    label->setString("0123456789");
    EXPECT_EQ(label->getTextureAtlas()->getCapacity(), 10);
    EXPECT_EQ(label->getQuadsToDraw(), 10);
    EXPECT_TRUE(label->getContentSize().equals(Size(120, 32)));
    // '9' is cell 11: column 1 of the second row of a ten-column map.
    EXPECT_FLOAT_EQ(quad(label, 9).tl.texCoords.u, 0.1f);
    EXPECT_FLOAT_EQ(quad(label, 9).tl.texCoords.v, 1.0f);

    // A shorter text keeps the capacity and draws fewer quads.
    label->setString("12");
    EXPECT_EQ(label->getTextureAtlas()->getCapacity(), 10);
    EXPECT_EQ(label->getQuadsToDraw(), 2);

    // Empty text draws nothing.
    label->setString("");
    EXPECT_EQ(label->getQuadsToDraw(), 0);
    EXPECT_TRUE(label->getContentSize().equals(Size(0, 32)));
}

TEST_F(LabelAtlasTest, ACellThatDoesNotFitTheTextureFailsCreation)
{
    Texture2D* map = charMap("map120", 10, 1, 12, 32);
    struct Case
    {
        const char* what;
        Texture2D* texture;
        int width;
        int height;
    };
    const Case cases[] = {
        {"wider than the texture", map, 121, 32},
        {"taller than the texture", map, 12, 33},
        {"no width", map, 0, 32},
        {"no height", map, 12, 0},
        {"negative width", map, -12, 32},
        {"no texture", nullptr, 12, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LabelAtlas* label = LabelAtlas::create();
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->initWithString("0/.", c.texture, c.width, c.height, '.'));
        // A label that failed still takes text without dividing by its empty grid.
        label->setString("123");
        EXPECT_EQ(label->getString(), "123");
    }
    // The whole texture as one cell is fine.
    EXPECT_NE(make("..", map, 120, 32, '.'), nullptr);
}

TEST_F(LabelAtlasTest, CellsAreMeasuredInPixelsOnlyWhenTheScaleIsIgnored)
{
    // At a content scale of 2 a 12-point cell is 24 pixels of the texture: five to a row.
    director->setContentScaleFactor(2.0f);
    Texture2D* map = charMap("map120", 10, 1, 12, 32);
    LabelAtlas* scaled = make("/", map, 12, 16, '.');
    ASSERT_NE(scaled, nullptr);
    EXPECT_FLOAT_EQ(quad(scaled, 0).tl.texCoords.u, 0.2f);
    EXPECT_FLOAT_EQ(quad(scaled, 0).tr.texCoords.u, 0.4f);
    EXPECT_FLOAT_EQ(quad(scaled, 0).br.vertices.x, 12.0f); // points
    EXPECT_FLOAT_EQ(quad(scaled, 0).tl.vertices.y, 16.0f);

    LabelAtlas* pixels = LabelAtlas::create();
    pixels->setIgnoreContentScaleFactor(true);
    ASSERT_TRUE(pixels->initWithString("/", map, 12, 32, '.'));
    EXPECT_FLOAT_EQ(quad(pixels, 0).tl.texCoords.u, 0.1f);
    EXPECT_FLOAT_EQ(quad(pixels, 0).tr.texCoords.u, 0.2f);
}

TEST_F(LabelAtlasTest, DrawsItsCellsInOneCallAndRecolours)
{
    // Four 8 x 8 cells: red, green, blue, white from 'a'.
    LabelAtlas* label = make("dcba", charMap("map4", 4, 1, 8, 8), 8, 8, 'a');
    ASSERT_NE(label, nullptr);
    label->setPosition(8, 8);
    scene->addChild(label);
    step();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    EXPECT_RGBA_NEAR(pixel(12, 12), (RGBA{255, 255, 255, 255}), 2);
    EXPECT_RGBA_NEAR(pixel(20, 12), (RGBA{0, 0, 255, 255}), 2);
    EXPECT_RGBA_NEAR(pixel(28, 12), (RGBA{0, 255, 0, 255}), 2);
    EXPECT_RGBA_NEAR(pixel(36, 12), (RGBA{255, 0, 0, 255}), 2);
    EXPECT_RGBA_NEAR(pixel(44, 12), (RGBA{0, 0, 0, 255}), 2);

    // New text redraws; the colour tints every cell.
    label->setString("a");
    label->setColor(Color3B(255, 0, 255));
    step();
    EXPECT_RGBA_NEAR(pixel(12, 12), (RGBA{255, 0, 0, 255}), 2);
    EXPECT_RGBA_NEAR(pixel(20, 12), (RGBA{0, 0, 0, 255}), 2);
    label->setString("d");
    step();
    EXPECT_RGBA_NEAR(pixel(12, 12), (RGBA{255, 0, 255, 255}), 2);

    // Half opacity over black: the straight-alpha texture blends to half.
    label->setOpacity(128);
    step();
    EXPECT_RGBA_NEAR(pixel(12, 12), (RGBA{128, 0, 128, 255}), 6); // a 16-bit surface rounds
    EXPECT_EQ(quad(label, 0).tl.colors.a, 128);
}
