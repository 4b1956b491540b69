// System-font text drawn by a sprite: its edge pixels must blend by their coverage alone,
// on a dark background as on a light one (a wrong premultiplied flag darkens the fringes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/2d/LayerColor.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/platform/Device.h"
#include "engine/platform/SystemFontRenderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextRasterizer.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"
#include "tests/support/PinnedFonts.h"

using namespace engine;
using engine_test::RGBA;

namespace {

class SystemFontTextTest : public sprite_test::Stage
{
protected:
    void SetUp() override
    {
        engine_test::pinFonts();
        Stage::SetUp();
    }
    void TearDown() override
    {
        SystemFontRenderer::destroyInstance();
        Stage::TearDown();
    }
};

TEST_F(SystemFontTextTest, EdgePixelsBlendByTheirCoverageOnDarkAndLight)
{
    struct Case
    {
        const char* name;
        Color3B text;
        Color3B background;
    };
    for (const Case& c : {Case{"white text on black", Color3B(255, 255, 255), Color3B(0, 0, 0)},
                          Case{"black text on white", Color3B(0, 0, 0), Color3B(255, 255, 255)}}) {
        SCOPED_TRACE(c.name);
        scene->removeAllChildren();
        FontDefinition def;
        def._fontName = "DejaVu Sans";
        def._fontSize = 22;
        def._fontFillColor = c.text;
        const uint8_t align = TextRasterizer::ALIGN_V_TOP | TextRasterizer::ALIGN_H_LEFT;
        def._alignment = TextHAlignment::LEFT;
        def._vertAlignment = TextVAlignment::TOP;

        auto* texture = new Texture2D();
        ASSERT_TRUE(texture->initWithString("Aw", def));
        int w = 0, h = 0;
        const Data bitmap = Device::getTextureDataForText("Aw", def, align, w, h);
        ASSERT_FALSE(bitmap.isNull());
        ASSERT_LE(w, 64);
        ASSERT_LE(h, 64);

        scene->addChild(LayerColor::create(Color4B(c.background.r, c.background.g, c.background.b, 255), 64, 64));
        Sprite* sprite = Sprite::createWithTexture(texture);
        texture->release();
        sprite->setAnchorPoint(Point(0, 0));
        sprite->setPosition(Point(0, 64 - static_cast<float>(h)));
        scene->addChild(sprite);
        step();

        // Where the text covers a share a of a pixel, the pixel is the text's own (premultiplied)
        // colour plus 1 - a of the background.
        int edges = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const unsigned char* texel = bitmap.getBytes() + (static_cast<size_t>(y) * w + x) * 4;
                const int a = texel[3];
                if (a > 0 && a < 255)
                    ++edges;
                RGBA want;
                const int back[3] = {c.background.r, c.background.g, c.background.b};
                for (int i = 0; i < 3; ++i)
                    want[i] = static_cast<uint8_t>(texel[i] + (back[i] * (255 - a) + 127) / 255);
                want[3] = 255;
                const RGBA got = pixel(x, 63 - y);
                // The stage draws dithered into RGB565: one step of a 5-bit channel is 8.
                ASSERT_TRUE(engine_test::colorNear(got, want, 10))
                    << "at " << x << "," << y << " coverage " << a << ": got " << engine_test::toString(got)
                    << ", want " << engine_test::toString(want);
            }
        }
        EXPECT_GT(edges, 20) << "the text has partly covered edge pixels";
    }
}

} // namespace
