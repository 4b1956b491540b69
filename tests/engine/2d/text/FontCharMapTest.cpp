/*
 * Tests fonts cut from a single image into equal cells, where each cell is one character counting
 * up from a first character code. SetUp writes a solid white 120 x 32 PNG into a fresh temporary
 * directory. plist() wraps the given dictionary entries in a property-list document and writes it
 * beside that image. Each test builds an atlas through FontAtlasCache, either from an image path
 * with cell sizes and a first code or from a property list, reads letter definitions from it, and
 * hands it back with releaseFontAtlas.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/2d/text/FontAtlas.h"
#include "engine/2d/text/FontAtlasCache.h"
#include "engine/2d/text/FontCharMap.h"
#include "engine/renderer/Texture2D.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace engine;

namespace {

class FontCharMapTest : public sprite_test::Stage
{
protected:
    void SetUp() override
    {
        Stage::SetUp();
        dir = engine_test::TestEnvironment::instance().makeTempDir("charmap");
        // At 12-pixel cells this image gives ten columns in a single row, which the property-list
        // test relies on.
        ASSERT_TRUE(sprite_test::writePng(dir + "/digits.png", 120, 32, sprite_test::solid(120, 32, {255, 255, 255, 255})));
    }

    // Returns the written file's path so a test can pass it straight to the loaders.
    std::string plist(const std::string& name, const std::string& entries)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                               "<plist version=\"1.0\"><dict>"
                            << entries << "</dict></plist>\n";
        return path;
    }

    std::string dir;
};

} // namespace

TEST_F(FontCharMapTest, CellsMapToConsecutiveCharactersRowByRowFromTheTopLeft)
{
    // Five columns of 12 x 32 cells in two rows: ". / 0 1 2" on top, "3 4 5 6 7" below.
    ASSERT_TRUE(sprite_test::writePng(dir + "/grid.png", 60, 64, sprite_test::solid(60, 64, {255, 255, 255, 255})));
    // First code 46 is '.', so ten cells cover '.' through '7'; for example '4' (52) is cell 6,
    // which is row 1, column 1, giving U = 12 and V = 32.
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(dir + "/grid.png", 12, 32, 46);
    ASSERT_NE(atlas, nullptr);
    // The line height comes from the cell height alone.
    EXPECT_FLOAT_EQ(atlas->getCommonLineHeight(), 32);
    struct Case
    {
        unsigned short letter;
        float u, v;
    };
    for (const Case& c : {Case{'.', 0, 0}, Case{'/', 12, 0}, Case{'2', 48, 0}, Case{'3', 0, 32}, Case{'4', 12, 32},
                          Case{'7', 48, 32}}) {
        SCOPED_TRACE(static_cast<char>(c.letter));
        FontLetterDefinition def;
        ASSERT_TRUE(atlas->getLetterDefinitionForChar(c.letter, def));
        EXPECT_FLOAT_EQ(def.U, c.u);
        EXPECT_FLOAT_EQ(def.V, c.v);
        EXPECT_FLOAT_EQ(def.width, 12);
        EXPECT_FLOAT_EQ(def.height, 32);
        EXPECT_EQ(def.xAdvance, 12);
    }
    // Ten cells, no more.
    FontLetterDefinition def;
    // '8' (56) would be cell 10, one past the last cell; '-' (45) lies below the first code, so
    // neither has a definition.
    EXPECT_FALSE(atlas->getLetterDefinitionForChar('8', def));
    EXPECT_FALSE(atlas->getLetterDefinitionForChar('-', def));

    // No kerning: one zero for every letter.
    int count = 0;
    // The array holds one entry per UTF-16 unit, three here, and the caller frees it with
    // delete[].
    int* kerning = atlas->getFont()->getHorizontalKerningForTextUTF16(reinterpret_cast<const unsigned short*>(u"0./"), count);
    ASSERT_NE(kerning, nullptr);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(kerning[i], 0) << i;
    delete[] kerning;
    // Empty text allocates nothing and sets the count to zero.
    EXPECT_EQ(atlas->getFont()->getHorizontalKerningForTextUTF16(reinterpret_cast<const unsigned short*>(u""), count),
              nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
}

TEST_F(FontCharMapTest, PropertyListGivesTheImageAndItemSizes)
{
    const std::string good = plist("good.plist", "<key>textureFilename</key><string>digits.png</string>"
                                                 "<key>itemWidth</key><integer>12</integer>"
                                                 "<key>itemHeight</key><integer>32</integer>"
                                                 "<key>firstChar</key><integer>48</integer>");
    // The relative textureFilename resolves to the digits.png that SetUp wrote in the same
    // directory.
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(good);
    ASSERT_NE(atlas, nullptr);
    FontLetterDefinition def;
    // With firstChar 48 ('0'), '1' is cell 1, so U is one 12-pixel cell in.
    ASSERT_TRUE(atlas->getLetterDefinitionForChar('1', def));
    EXPECT_FLOAT_EQ(def.U, 12);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));

    // Without an item width there is no cell to divide the image by: no font.
    const std::string noWidth = plist("nowidth.plist", "<key>textureFilename</key><string>digits.png</string>"
                                                       "<key>itemHeight</key><integer>32</integer>"
                                                       "<key>firstChar</key><integer>48</integer>");
    // Both direct creation and the cache refuse the list, and the cache keeps nothing for it.
    EXPECT_EQ(FontCharMap::create(noWidth), nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(noWidth), nullptr);
    // A cell wider than the image leaves no column: no atlas.
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(dir + "/digits.png", 121, 32, 48), nullptr);
    // An image file that does not exist also yields no atlas.
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(dir + "/missing.png", 12, 32, 48), nullptr);
}
