/*
 * Checks FreeType-backed font atlases against two installed font files. The tests compare glyph
 * pixels read back from the page textures with FreeType's own rendering, and check two-byte pixels
 * for outlined fonts. They also check that glyphs are packed into rows and onto a second page
 * without overlapping, that glyphs too large for a page are refused, and that cache keys are
 * formed correctly. Atlases come from FontAtlasCache, and each test releases every atlas it
 * obtains, so the cache and the shared font-file data return to their earlier counts.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/2d/text/FontAtlas.h"
#include "engine/2d/text/FontAtlasCache.h"
#include "engine/2d/text/FontFreeType.h"
#include "engine/2d/text/TextUtils.h"
#include "engine/renderer/Texture2D.h"
#include "tests/engine/2d/TextureReadBack.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"

using namespace engine;

namespace {

// Absolute system paths; when a font is not installed, getFontAtlasTTF returns null and the test
// stops at its first assertion.
const char* const kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* const kMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

class FontAtlasTest : public sprite_test::Stage
{
protected:
    // Reads the letter's rectangle from its own page as 4-channel pixels in row order; the float
    // coordinates are truncated to whole pixels.
    std::vector<std::array<uint8_t, 4>> readCell(FontAtlas* atlas, const FontLetterDefinition& def)
    {
        Texture2D* page = atlas->getTexture(def.textureID);
        EXPECT_NE(page, nullptr);
        return font_test::readTexture(page->getName(), FontAtlas::kPageSize, FontAtlas::kPageSize,
                                      static_cast<int>(def.U), static_cast<int>(def.V), static_cast<int>(def.width),
                                      static_cast<int>(def.height));
    }

    void prepare(FontAtlas* atlas, const std::string& utf8)
    {
        // utf8ToUtf16 returns an array allocated with new[], hence delete[].
        unsigned short* text = utf8ToUtf16(utf8.c_str());
        EXPECT_TRUE(atlas->prepareLetterDefinitions(text));
        delete[] text;
    }
};

// Strict comparisons, so rectangles that only touch do not count: a at U 0 with width 10 and b at
// U 10 give 10 < 10, which is false.
bool overlap(const FontLetterDefinition& a, const FontLetterDefinition& b)
{
    return a.U < b.U + b.width && b.U < a.U + a.width && a.V < b.V + b.height && b.V < a.V + a.height;
}

} // namespace

TEST_F(FontAtlasTest, GlyphPixelsReadBackFromThePageMatchFreeType)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(TTFConfig(kDejaVuBold, 40));
    ASSERT_NE(atlas, nullptr);
    Texture2D* page = atlas->getTexture(0);
    ASSERT_NE(page, nullptr);
    // A plain font uses one byte per pixel, which the readback exposes in the alpha channel.
    EXPECT_EQ(page->getPixelFormat(), PixelFormat::A8);
    prepare(atlas, "xA");

    FontLetterDefinition a;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar('A', a));
    ASSERT_TRUE(a.validDefinition);
    EXPECT_EQ(a.textureID, 0);

    // The same glyph straight from FreeType.
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, kDejaVuBold, 0, &face), 0);
    // Char size is in 26.6 fixed point (40 * 64) at 72 dpi, so 40 pixels, the same as the atlas.
    FT_Set_Char_Size(face, 40 * 64, 40 * 64, 72, 72);
    ASSERT_EQ(FT_Load_Char(face, 'A', FT_LOAD_RENDER), 0);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    ASSERT_EQ(static_cast<float>(bitmap.width), a.width);
    ASSERT_EQ(static_cast<float>(bitmap.rows), a.height);
    // advance.x is also 26.6, so shifting right by 6 gives whole pixels.
    EXPECT_EQ(a.xAdvance, face->glyph->advance.x >> 6);

    const auto cell = readCell(atlas, a);
    int covered = 0;
    for (unsigned y = 0; y < bitmap.rows; ++y) {
        for (unsigned x = 0; x < bitmap.width; ++x) {
            // pitch is FreeType's row stride, which can differ from width.
            const int want = bitmap.buffer[y * static_cast<unsigned>(bitmap.pitch) + x];
            const auto& got = cell[y * bitmap.width + x];
            // The page's alpha must match FreeType's coverage to within one level.
            ASSERT_NEAR(got[3], want, 1) << x << "," << y;
            covered += want > 128;
        }
    }
    // More than 100 strongly covered pixels, so a blank cell matching a blank bitmap cannot pass.
    EXPECT_GT(covered, 100);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
}

TEST_F(FontAtlasTest, OutlinedPagesAreTwoBytesAPixelAndUploadBoth)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(TTFConfig(kDejaVuBold, 30, GlyphCollection::DYNAMIC, nullptr, false, 2));
    ASSERT_NE(atlas, nullptr);
    // A nonzero outline size switches the page to two bytes per pixel.
    EXPECT_EQ(atlas->getTexture(0)->getPixelFormat(), PixelFormat::AI88);
    prepare(atlas, "HI");
    FontLetterDefinition h;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar('H', h));

    // The page holds what the font makes for the letter, both bytes of every pixel.
    FontFreeType* reference = FontFreeType::create(kDejaVuBold, 30, GlyphCollection::DYNAMIC, nullptr, false, 2);
    ASSERT_NE(reference, nullptr);
    long w = 0, ht = 0;
    Rect rect;
    int advance = 0;
    // Returns two bytes per pixel, which the caller frees with delete[]; byte 0 is compared with
    // the red channel and byte 1 with the alpha channel.
    unsigned char* expected = reference->getGlyphBitmap('H', w, ht, rect, advance);
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(static_cast<float>(w), h.width);
    const auto cell = readCell(atlas, h);
    int borderOnly = 0;
    for (long i = 0; i < w * ht; ++i) {
        ASSERT_NEAR(cell[static_cast<size_t>(i)][0], expected[i * 2], 1) << i;
        ASSERT_NEAR(cell[static_cast<size_t>(i)][3], expected[i * 2 + 1], 1) << i;
        // Counts pixels whose first byte is set while the second is zero, so the two bytes must
        // really differ.
        borderOnly += expected[i * 2] > 0 && expected[i * 2 + 1] == 0;
    }
    EXPECT_GT(borderOnly, 50);
    delete[] expected;
    reference->release();
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
}

TEST_F(FontAtlasTest, FiveHundredCJKGlyphsSpillToTheNextPageWithoutOverlapping)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(TTFConfig(kMicroHei, 48));
    ASSERT_NE(atlas, nullptr);
    std::vector<unsigned short> text;
    // 500 consecutive code points from U+4E00 at 48 pixels, more than one page holds.
    for (unsigned short c = 0x4E00; c < 0x4E00 + 500; ++c)
        text.push_back(c);
    // prepareLetterDefinitions takes a zero-terminated string; the loop below stops before this
    // terminator.
    text.push_back(0);
    ASSERT_TRUE(atlas->prepareLetterDefinitions(text.data()));

    std::vector<FontLetterDefinition> pages[2];
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        FontLetterDefinition def;
        ASSERT_TRUE(atlas->getLetterDefinitionForChar(text[i], def));
        // Blank or refused glyphs occupy no space and are left out of the overlap check.
        if (!def.validDefinition || def.width == 0)
            continue;
        ASSERT_GE(def.textureID, 0);
        ASSERT_LE(def.textureID, 1);
        EXPECT_LE(def.U + def.width, FontAtlas::kPageSize);
        EXPECT_LE(def.V + def.height, FontAtlas::kPageSize);
        // The asserts above keep textureID at 0 or 1, which makes it a safe index into pages.
        pages[def.textureID].push_back(def);
    }
    ASSERT_FALSE(pages[0].empty());
    ASSERT_FALSE(pages[1].empty()) << "nothing reached page 1";
    EXPECT_NE(atlas->getTexture(1), nullptr);
    // Pairwise check within each page; glyphs on different pages may share coordinates.
    for (const auto& page : pages)
        for (size_t i = 0; i < page.size(); ++i)
            for (size_t j = i + 1; j < page.size(); ++j)
                ASSERT_FALSE(overlap(page[i], page[j])) << page[i].letteCharUTF16 << " and " << page[j].letteCharUTF16;

    // The last glyph of page 0 and a glyph of page 1 reached their textures.
    for (const FontLetterDefinition* def : {&pages[0].back(), &pages[1].back()}) {
        const auto cell = readCell(atlas, *def);
        int covered = 0;
        for (const auto& px : cell)
            covered += px[3] > 128;
        EXPECT_GT(covered, 20) << "page " << def->textureID;
    }
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
}

TEST_F(FontAtlasTest, RowsAreAsTallAsTheirTallestGlyph)
{
    // Short letters first, then tall ones: the next row must start below the tallest.
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(TTFConfig(kDejaVuBold, 90, GlyphCollection::DYNAMIC, nullptr, true));
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getLetterPadding(), 6);
    // Short letters are placed first, so the tall ones have to push the next row down.
    prepare(atlas, "acemnorsuvwxz|[]{}()ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    std::vector<FontLetterDefinition> defs;
    for (const auto& entry : atlas->getLetterDefinitions())
        if (entry.second.validDefinition && entry.second.width > 0)
            defs.push_back(entry.second);
    float lowest = 0;
    for (size_t i = 0; i < defs.size(); ++i) {
        lowest = std::max(lowest, defs[i].V);
        for (size_t j = i + 1; j < defs.size(); ++j)
            ASSERT_FALSE(overlap(defs[i], defs[j])) << defs[i].letteCharUTF16 << " and " << defs[j].letteCharUTF16;
    }
    // Any letter with V above 0 proves that a second row was started.
    EXPECT_GT(lowest, 0) << "all letters stayed on one row";
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
}

TEST_F(FontAtlasTest, SpaceIsAValidBlankAndAGlyphLargerThanAPageIsRefused)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(TTFConfig(kDejaVuBold, 24));
    ASSERT_NE(atlas, nullptr);
    prepare(atlas, " ");
    FontLetterDefinition space;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(' ', space));
    EXPECT_TRUE(space.validDefinition);
    // A space is valid with zero width and a positive advance, so it moves the pen without taking
    // page space.
    EXPECT_EQ(space.width, 0);
    EXPECT_GT(space.xAdvance, 0);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));

    // At 1400 pixels 'W' cannot fit on a page and is marked invalid, while '.' still fits on page
    // 0 and no second page is created.
    FontAtlas* huge = FontAtlasCache::getFontAtlasTTF(TTFConfig(kDejaVuBold, 1400));
    ASSERT_NE(huge, nullptr);
    prepare(huge, "W.");
    FontLetterDefinition w;
    ASSERT_TRUE(huge->getLetterDefinitionForChar('W', w));
    EXPECT_FALSE(w.validDefinition);
    FontLetterDefinition dot;
    ASSERT_TRUE(huge->getLetterDefinitionForChar('.', dot));
    EXPECT_TRUE(dot.validDefinition);
    EXPECT_EQ(dot.textureID, 0);
    EXPECT_EQ(huge->getTextures().size(), 1u);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(huge));
}

TEST_F(FontAtlasTest, SharedTTFAtlasIsFreedWithItsLastUser)
{
    const size_t before = FontAtlasCache::getCachedCount();
    FontAtlas* first = FontAtlasCache::getFontAtlasTTF(TTFConfig(kDejaVuBold, 20));
    FontAtlas* second = FontAtlasCache::getFontAtlasTTF(TTFConfig(kDejaVuBold, 20));
    FontAtlas* outlined = FontAtlasCache::getFontAtlasTTF(TTFConfig(kDejaVuBold, 20, GlyphCollection::DYNAMIC, nullptr, false, 1));
    ASSERT_NE(first, nullptr);
    // An identical config returns the same atlas; the outlined variant gets its own, giving two
    // cache entries.
    EXPECT_EQ(first, second);
    EXPECT_NE(first, outlined);
    EXPECT_EQ(FontAtlasCache::getCachedCount(), before + 2);
    // Two fonts use the file's loaded bytes, one for each distinct atlas.
    EXPECT_EQ(FontFreeType::getFontDataUseCount(kDejaVuBold), 2);

    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(first));
    // The first release only drops a reference, so the font and its use of the data remain.
    EXPECT_EQ(FontFreeType::getFontDataUseCount(kDejaVuBold), 2);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(second));
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(outlined));
    EXPECT_EQ(FontAtlasCache::getCachedCount(), before);
    // The fonts went with their atlases, and the file's bytes with the fonts.
    EXPECT_EQ(FontFreeType::getFontDataUseCount(kDejaVuBold), 0);
    // A font file that cannot be opened gives no atlas.
    EXPECT_EQ(FontAtlasCache::getFontAtlasTTF(TTFConfig("/nonexistent/font.ttf", 20)), nullptr);
}

TEST_F(FontAtlasTest, CacheKeysNameTheFontAndItsSettings)
{
    // Key format is path, collection name, then "df" when distance field is on, then size:
    // ("a.ttf", 50, NEHE, true) gives "a.ttf_NEHE_df50".
    EXPECT_EQ(FontAtlasCache::generateFontName("a.ttf", 20, GlyphCollection::DYNAMIC, false), "a.ttf_DYNAMIC_20");
    EXPECT_EQ(FontAtlasCache::generateFontName("a.ttf", 50, GlyphCollection::NEHE, true), "a.ttf_NEHE_df50");
    EXPECT_EQ(FontAtlasCache::generateFontName("b.fnt", 0, GlyphCollection::CUSTOM, false), "b.fnt_CUSTOM_0");
    EXPECT_EQ(FontAtlasCache::generateFontName("c", 1, GlyphCollection::ASCII, false), "c_ASCII_1");
}
