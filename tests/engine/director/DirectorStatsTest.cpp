#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/2d/LayerColor.h"
#include "engine/director/Director.h"
#include "engine/renderer/TextureCache.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"

using sprite_test::RGBA;

namespace {

// The statistics labels over an empty scene on a 200 x 96 pixel view, one point a pixel. The
// glyphs are white, 12 x 32 pixel cells whose ink lies in rows 9 to 23 from the cell's top,
// and the labels stand 22 pixels apart from the bottom-left corner: the FPS label's ink lies
// in y 8..23, the GL-calls label's in 30..45 and the GL-verts label's in 52..67.
class DirectorStatsTest : public sprite_test::Stage
{
protected:
    DirectorStatsTest() : Stage(200, 96) {}

    struct Band
    {
        int from;
        int to; // exclusive
    };
    static constexpr Band kFps{4, 26};
    static constexpr Band kCalls{27, 49};
    static constexpr Band kVerts{50, 72};

    // One past the rightmost white pixel in the band, 0 when it holds none.
    int inkWidth(const std::vector<uint8_t>& pixels, const Band& band) const
    {
        int width = 0;
        for (int y = band.from; y < band.to; ++y)
            for (int x = 0; x < 200; ++x)
                if (isInk(pixels, x, y))
                    width = std::max(width, x + 1);
        return width;
    }

    static bool isInk(const std::vector<uint8_t>& pixels, int x, int y)
    {
        const size_t i = (static_cast<size_t>(95 - y) * 200 + static_cast<size_t>(x)) * 4;
        return pixels[i] > 200 && pixels[i + 1] > 200 && pixels[i + 2] > 200;
    }

    static bool anyInk(const std::vector<uint8_t>& pixels, int x0, int y0, int x1, int y1)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (isInk(pixels, x, y))
                    return true;
        return false;
    }

    // The ink of the FPS label's cell `index`, below the GL-calls label's ink.
    static std::vector<uint8_t> fpsCell(const std::vector<uint8_t>& pixels, int index)
    {
        std::vector<uint8_t> cell;
        for (int y = kFps.from; y < kFps.to; ++y)
            for (int x = index * 12; x < index * 12 + 12; ++x)
                cell.push_back(isInk(pixels, x, y) ? 1 : 0);
        return cell;
    }

    void stepAt(double seconds, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            clock.advance(seconds);
            director->mainLoop();
        }
    }
};

constexpr DirectorStatsTest::Band DirectorStatsTest::kFps;
constexpr DirectorStatsTest::Band DirectorStatsTest::kCalls;
constexpr DirectorStatsTest::Band DirectorStatsTest::kVerts;

} // namespace

TEST_F(DirectorStatsTest, TheThreeLabelsAppearInTheBottomLeftCornerOnlyWhenStatisticsAreOn)
{
    ASSERT_FALSE(director->isDisplayStats()) << "statistics are off by default";
    step();
    EXPECT_FALSE(anyInk(frame(), 0, 0, 200, 96));

    director->setDisplayStats(true);
    step();
    std::vector<uint8_t> pixels = frame();
    // First frame: the texts they were built with, "00.0", "000" and "00000".
    // The last cell's ink ends inside it.
    EXPECT_GT(inkWidth(pixels, kFps), 3 * 12);
    EXPECT_LE(inkWidth(pixels, kFps), 4 * 12);
    EXPECT_GT(inkWidth(pixels, kCalls), 2 * 12);
    EXPECT_LE(inkWidth(pixels, kCalls), 3 * 12);
    EXPECT_GT(inkWidth(pixels, kVerts), 4 * 12);
    EXPECT_LE(inkWidth(pixels, kVerts), 5 * 12);
    EXPECT_FALSE(anyInk(pixels, 0, 72, 200, 96)) << "nothing above the three labels";

    // The labels themselves were drawn last frame: the counts change to "GL calls:     1" and
    // "GL verts:    12" (15 cells).
    step();
    pixels = frame();
    EXPECT_GT(inkWidth(pixels, kCalls), 14 * 12);
    EXPECT_GT(inkWidth(pixels, kVerts), 14 * 12);

    director->setDisplayStats(false);
    step();
    EXPECT_FALSE(anyInk(frame(), 0, 0, 200, 96));
}

TEST_F(DirectorStatsTest, TheLabelsStandOnADarkBackingThatShowsThemOnAWhiteScreen)
{
    scene->addChild(engine::LayerColor::create(engine::Color4B(255, 255, 255, 255)));
    director->setDisplayStats(true);
    step(2);
    const std::vector<uint8_t> pixels = frame();
    // Between and beside the glyphs, within the widest text and the three rows: dark.
    for (const auto& at : {std::pair<int, int>{178, 70}, {178, 2}, {100, 48}, {2, 74}})
        EXPECT_FALSE(isInk(pixels, at.first, at.second)) << at.first << ", " << at.second;
    // The glyphs themselves still show, and the screen beyond the backing stays white.
    EXPECT_TRUE(anyInk(pixels, 0, kVerts.from, 180, kVerts.to));
    EXPECT_TRUE(anyInk(pixels, 0, kFps.from, 180, kFps.to));
    for (const auto& at : {std::pair<int, int>{195, 10}, {100, 90}})
        EXPECT_TRUE(isInk(pixels, at.first, at.second)) << at.first << ", " << at.second;
}

TEST_F(DirectorStatsTest, TheirGlyphTextureIsMadeOnlyWhenTheyAreFirstShown)
{
    engine::TextureCache* cache = director->getTextureCache();
    step(3);
    EXPECT_EQ(cache->getTextureForKey("/engine_fps_images"), nullptr) << "statistics off: no glyphs";

    director->setDisplayStats(true);
    step();
    EXPECT_NE(cache->getTextureForKey("/engine_fps_images"), nullptr);
    EXPECT_GT(inkWidth(frame(), kFps), 3 * 12) << "shown in the frame that asked for them";
}

TEST_F(DirectorStatsTest, TheFrameRateIsShownAndFollowsTheFrameTime)
{
    director->setDisplayStats(true);
    stepAt(1.0 / 60.0, 10);
    EXPECT_NEAR(director->getFrameRate(), 60.0f, 0.01f);
    std::vector<uint8_t> at60 = frame();
    // "60.0 / 0.000": twelve cells.
    EXPECT_GT(inkWidth(at60, kFps), 11 * 12);

    // The first update after the change mixes both rates; the last one is 30 frames a second.
    stepAt(1.0 / 30.0, 12);
    EXPECT_NEAR(director->getFrameRate(), 30.0f, 0.01f);
    std::vector<uint8_t> at30 = frame();
    EXPECT_GT(inkWidth(at30, kFps), 11 * 12);
    // "30.0 / 0.000": only the first digit changed.
    EXPECT_NE(fpsCell(at60, 0), fpsCell(at30, 0));
    for (int cell = 1; cell < 12; ++cell)
        EXPECT_EQ(fpsCell(at60, cell), fpsCell(at30, cell)) << "cell " << cell;
    // The same digit drawn at 60 and at 30 frames a second looks the same: "0" is cell 1 of both.
    EXPECT_EQ(fpsCell(at30, 1), fpsCell(at60, 3));
}

TEST_F(DirectorStatsTest, ALargerContentScaleShrinksTheLabelsAndTheirSpacing)
{
    director->setContentScaleFactor(2.0f);
    director->setDisplayStats(true);
    step();
    const std::vector<uint8_t> pixels = frame();
    // Half size: "00.0" is 24 pixels wide, and the labels stand 11 pixels apart.
    int width = 0;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 200; ++x)
            if (isInk(pixels, x, y))
                width = std::max(width, x + 1);
    EXPECT_GT(width, 18);
    EXPECT_LE(width, 24);
    EXPECT_FALSE(anyInk(pixels, 0, 40, 200, 96));
}
