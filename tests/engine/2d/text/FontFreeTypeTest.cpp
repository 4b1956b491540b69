/*
 * Tests the FreeType-backed font using the DejaVu Sans Bold file, which must be installed at
 * kDejaVuBold. Fonts from create() carry a reference that is given back with release(), directly
 * or through FontRef. The tests cover glyph bitmaps with and without an outline, copying a bitmap
 * into an atlas page, the distance-map helper, one shared copy of a file's bytes across sizes,
 * shutting FreeType down while fonts are still alive, and per-letter kerning. Bitmaps of outlined
 * fonts are freed here with delete[]; plain-font bitmaps are left to the font.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/2d/text/FontAtlas.h"
#include "engine/2d/text/FontFreeType.h"

using namespace engine;

namespace {

const std::string kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Fonts made by create() carry one reference the caller gives back.
struct FontRef
{
    // Accepts null, so a failed create() still destructs cleanly after the ASSERT.
    explicit FontRef(FontFreeType* f) : font(f) {}
    ~FontRef()
    {
        if (font)
            font->release();
    }
    FontFreeType* operator->() const { return font; }
    FontFreeType* font;
};

} // namespace

TEST(FontFreeTypeTest, SpaceAdvancesWithoutABitmapAndMissingLettersHaveNothing)
{
    FontRef font(FontFreeType::create(kDejaVuBold, 24, GlyphCollection::DYNAMIC, nullptr));
    ASSERT_NE(font.font, nullptr);
    EXPECT_GT(font->getFontMaxHeight(), 24);
    EXPECT_GT(font->getFontAscender(), 0);

    long w = -1;
    long h = -1;
    Rect rect;
    int advance = 0;
    // The space has no pixels, so no bitmap comes back, yet it still reports a positive advance.
    EXPECT_EQ(font->getGlyphBitmap(' ', w, h, rect, advance), nullptr);
    EXPECT_GT(advance, 0);

    // U+FFFF is no character: no image, no size, no advance.
    EXPECT_EQ(font->getGlyphBitmap(0xFFFF, w, h, rect, advance), nullptr);
    EXPECT_EQ(rect.size.width, 0);
    EXPECT_EQ(rect.size.height, 0);
    EXPECT_EQ(advance, 0);

    // A negative origin y puts the glyph's top above the baseline, with y growing downward.
    ASSERT_NE(font->getGlyphBitmap('H', w, h, rect, advance), nullptr);
    EXPECT_GT(w, 10);
    EXPECT_GT(h, 10);
    EXPECT_LT(rect.origin.y, 0); // above the baseline
}

TEST(FontFreeTypeTest, OutlineGrowsTheGlyphOnEverySideAndItsAdvanceByTheSame)
{
    FontRef plain(FontFreeType::create(kDejaVuBold, 40, GlyphCollection::DYNAMIC, nullptr));
    // The last argument is the outline width, two pixels here; the font is otherwise the same as
    // the plain one.
    FontRef outlined(FontFreeType::create(kDejaVuBold, 40, GlyphCollection::DYNAMIC, nullptr, false, 2));
    ASSERT_NE(plain.font, nullptr);
    ASSERT_NE(outlined.font, nullptr);

    long pw = 0, ph = 0, ow = 0, oh = 0;
    Rect prect, orect;
    int padvance = 0, oadvance = 0;
    unsigned char* p = plain->getGlyphBitmap('H', pw, ph, prect, padvance);
    ASSERT_NE(p, nullptr);
    // Keeps the plain glyph as one byte per pixel, pw * ph bytes, for the comparison against the
    // outlined fill below.
    const std::vector<unsigned char> fill(p, p + pw * ph);
    unsigned char* o = outlined->getGlyphBitmap('H', ow, oh, orect, oadvance);
    ASSERT_NE(o, nullptr);

    // Two pixels of stroke each side (grid fitting may add one).
    EXPECT_GE(ow, pw + 4);
    EXPECT_LE(ow, pw + 6);
    EXPECT_GE(oh, ph + 4);
    EXPECT_LE(oh, ph + 6);
    EXPECT_EQ(orect.size.width, ow);
    // The advance grows by exactly the width gain over the plain rect; for example, a plain width
    // of 20 and an outlined width of 25 add 5 to the advance.
    EXPECT_EQ(oadvance - padvance, ow - static_cast<long>(prect.size.width));
    // The stroke extends the glyph to the left, so its origin moves back at least the outline
    // width.
    EXPECT_LE(orect.origin.x, prect.origin.x - 2);

    // Byte 1 holds the fill one stroke in from the top-left; byte 0 the border, which covers
    // the left edge where the fill does not reach.
    for (long y = 0; y < ph; ++y)
        for (long x = 0; x < pw; ++x)
            ASSERT_EQ(o[((y + 2) * ow + x + 2) * 2 + 1], fill[static_cast<size_t>(y * pw + x)]) << x << "," << y;
    // Counts the rows whose leftmost pixel has border (byte 0) but no fill (byte 1); more than
    // half the plain height must be border-only.
    int borderOnly = 0;
    for (long y = 0; y < oh; ++y)
        if (o[(y * ow) * 2] > 0 && o[(y * ow) * 2 + 1] == 0)
            ++borderOnly;
    EXPECT_GT(borderOnly, ph / 2);
    delete[] o;
}

TEST(FontFreeTypeTest, OutlinedFillIsClippedToTheBorderBitmap)
{
    // Every printable letter at sizes where hinting moves the fill against the stroked box;
    // a fill written past the border bitmap is caught by AddressSanitizer.
    for (int size : {7, 9, 13, 27}) {
        // A one-pixel outline at small and odd sizes, drawn over codes 33 to 126; each must give a
        // bitmap whose width matches its rect.
        FontRef font(FontFreeType::create(kDejaVuBold, size, GlyphCollection::DYNAMIC, nullptr, false, 1));
        ASSERT_NE(font.font, nullptr);
        for (unsigned short c = 33; c < 127; ++c) {
            long w = 0, h = 0;
            Rect rect;
            int advance = 0;
            unsigned char* bitmap = font->getGlyphBitmap(c, w, h, rect, advance);
            ASSERT_NE(bitmap, nullptr) << c;
            EXPECT_EQ(w, static_cast<long>(rect.size.width));
            delete[] bitmap;
        }
    }
}

TEST(FontFreeTypeTest, RenderingIntoAPageStopsAtItsEdges)
{
    FontRef font(FontFreeType::create(kDejaVuBold, 40, GlyphCollection::DYNAMIC, nullptr));
    ASSERT_NE(font.font, nullptr);
    // An atlas page is one byte per pixel, kPageSize squared bytes, zeroed by calloc so any
    // nonzero byte was written by renderCharAt.
    const size_t pageBytes = static_cast<size_t>(FontAtlas::kPageSize) * FontAtlas::kPageSize;
    auto* page = static_cast<unsigned char*>(std::calloc(pageBytes, 1));
    long w = 0, h = 0;
    Rect rect;
    int advance = 0;
    unsigned char* bitmap = font->getGlyphBitmap('W', w, h, rect, advance);
    ASSERT_NE(bitmap, nullptr);
    // Drawn five pixels from both far edges, only a 5 x 5 corner lies inside the page, so clipping
    // must hold the count of written bytes to at most 25.
    font->renderCharAt(page, FontAtlas::kPageSize - 5, FontAtlas::kPageSize - 5, bitmap, w, h);
    // The first row of the glyph lands in the last rows' last five columns.
    int written = 0;
    for (size_t i = 0; i < pageBytes; ++i)
        written += page[i] != 0;
    EXPECT_GT(written, 0);
    EXPECT_LE(written, 25);
    std::free(page);
}

TEST(FontFreeTypeTest, DistanceFieldOfASquareIsInsideAtTheCentreAndOutsideAtTheCorners)
{
    const std::vector<unsigned char> square(100, 255);
    // The 10 x 10 input comes back as a 16 x 16 field, as the stride in at() shows, which adds
    // three pixels of margin on each side; 128 marks the edge.
    unsigned char* field = FontFreeType::makeDistanceMap(square.data(), 10, 10);
    ASSERT_NE(field, nullptr);
    auto at = [&](int x, int y) { return static_cast<int>(field[y * 16 + x]); };
    EXPECT_GT(at(7, 7), 128);
    EXPECT_GT(at(8, 8), 128);
    for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}})
        EXPECT_LT(at(x, y), 128) << x << "," << y;
    // Falling away from the edge on both sides: deeper inside is higher, further out lower.
    EXPECT_GT(at(8, 8), at(4, 8));
    EXPECT_GT(at(4, 8), at(1, 8));
    delete[] field;
}

TEST(FontFreeTypeTest, SizesOfOneFileShareItsBytes)
{
    // The use count is kept per file path and is zero while no font of that file is alive.
    EXPECT_EQ(FontFreeType::getFontDataUseCount(kDejaVuBold), 0);
    FontFreeType* small = FontFreeType::create(kDejaVuBold, 20, GlyphCollection::DYNAMIC, nullptr);
    FontFreeType* large = FontFreeType::create(kDejaVuBold, 30, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    // Two sizes of one file share its bytes, so the count is two and drops by one with each
    // release.
    EXPECT_EQ(FontFreeType::getFontDataUseCount(kDejaVuBold), 2);
    EXPECT_LT(small->getFontMaxHeight(), large->getFontMaxHeight());
    small->release();
    EXPECT_EQ(FontFreeType::getFontDataUseCount(kDejaVuBold), 1);
    large->release();
    EXPECT_EQ(FontFreeType::getFontDataUseCount(kDejaVuBold), 0);

    // A missing file gives no font, and this test shuts FreeType down after that failure.
    EXPECT_EQ(FontFreeType::create("/nonexistent/font.ttf", 20, GlyphCollection::DYNAMIC, nullptr), nullptr);
    FontFreeType::shutdownFreeType();
    // FreeType starts again for the next font.
    FontRef again(FontFreeType::create(kDejaVuBold, 20, GlyphCollection::DYNAMIC, nullptr));
    EXPECT_NE(again.font, nullptr);
}

TEST(FontFreeTypeTest, FontsAliveAtShutdownKeepRenderingAndTheNextFontStartsFreeTypeAgain)
{
    // The purge shuts FreeType down while labels may still hold their fonts.
    for (int outline : {0, 2}) {
        SCOPED_TRACE(outline);
        FontFreeType* font = FontFreeType::create(kDejaVuBold, 24, GlyphCollection::DYNAMIC, nullptr, false, outline);
        ASSERT_NE(font, nullptr);
        long w0 = 0, h0 = 0, w1 = 0, h1 = 0;
        Rect rect;
        int advance0 = 0, advance1 = 0;
        unsigned char* before = font->getGlyphBitmap('H', w0, h0, rect, advance0);
        ASSERT_NE(before, nullptr);
        if (outline > 0)
            delete[] before;

        // Shuts FreeType down while this font still holds a reference; the same glyph must then
        // render again with unchanged size and advance.
        FontFreeType::shutdownFreeType();
        unsigned char* after = font->getGlyphBitmap('H', w1, h1, rect, advance1);
        ASSERT_NE(after, nullptr);
        if (outline > 0)
            delete[] after;
        EXPECT_EQ(w1, w0);
        EXPECT_EQ(h1, h0);
        EXPECT_EQ(advance1, advance0);
        font->release(); // the last face goes, and FreeType with it
    }

    FontRef again(FontFreeType::create(kDejaVuBold, 24, GlyphCollection::DYNAMIC, nullptr));
    ASSERT_NE(again.font, nullptr);
    long w = 0, h = 0;
    Rect rect;
    int advance = 0;
    EXPECT_NE(again->getGlyphBitmap('H', w, h, rect, advance), nullptr);
    // The guard releases again after this shutdown, which the loop above shows a font survives.
    FontFreeType::shutdownFreeType();
}

TEST(FontFreeTypeTest, KerningHasOneEntryPerLetterTheFirstZeroAndNoneForNoText)
{
    FontRef font(FontFreeType::create(kDejaVuBold, 40, GlyphCollection::DYNAMIC, nullptr));
    ASSERT_NE(font.font, nullptr);
    int count = -1;
    // "AVA." is four UTF-16 units, so four entries; the later entries are bounded by the 40-pixel
    // size.
    int* kerning = font->getHorizontalKerningForTextUTF16(reinterpret_cast<const unsigned short*>(u"AVA."), count);
    ASSERT_NE(kerning, nullptr);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(kerning[0], 0) << "nothing stands before the first letter";
    for (int i = 1; i < count; ++i)
        EXPECT_LE(std::abs(kerning[i]), 40) << i;
    delete[] kerning;
    const unsigned short* empty = reinterpret_cast<const unsigned short*>(u"");
    for (const unsigned short* none : {empty, static_cast<const unsigned short*>(nullptr)}) {
        // Reset to -1 so the check shows the call itself writes zero, for empty text and for null
        // alike.
        count = -1;
        EXPECT_EQ(font->getHorizontalKerningForTextUTF16(none, count), nullptr);
        EXPECT_EQ(count, 0);
    }
}
