#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fstream>
#include <functional>
#include <iterator>

#include "engine/platform/Device.h"
#include "engine/platform/SystemFontRenderer.h"
#include "tests/engine/base/FileTestSupport.h"
#include "unicode/BlankText.h"
#include "tests/support/PinnedFonts.h"
#include "tests/support/ReferenceImage.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/UnicodeBreakTestFile.h"

using engine::Device;
using engine::FontDefinition;
using engine::SystemFontRenderer;

namespace {

constexpr uint8_t kTopLeft = Device::ALIGN_V_TOP | Device::ALIGN_H_LEFT;
constexpr uint8_t kCenter = Device::ALIGN_V_CENTER | Device::ALIGN_H_CENTER;

std::string fileName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// A rendered bitmap with the box of its ink.
struct Bitmap
{
    engine::Data data;
    int width = 0;
    int height = 0;

    const unsigned char* at(int x, int y) const { return data.getBytes() + (size_t(y) * size_t(width) + size_t(x)) * 4; }

    struct Box
    {
        int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
        bool empty() const { return maxX < 0; }
    };

    Box ink(int threshold = 0) const
    {
        Box box;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y)[3] > threshold) {
                    box.minX = std::min(box.minX, x);
                    box.minY = std::min(box.minY, y);
                    box.maxX = std::max(box.maxX, x);
                    box.maxY = std::max(box.maxY, y);
                }
        return box;
    }
};

FontDefinition font(const std::string& name, int size)
{
    FontDefinition def;
    def._fontName = name;
    def._fontSize = size;
    return def;
}

Bitmap draw(const char* text, const FontDefinition& def, uint8_t align = kTopLeft)
{
    Bitmap b;
    b.data = Device::getTextureDataForText(text, def, align, b.width, b.height);
    return b;
}

// The font's own numbers at a pixel size, straight from FreeType.
struct FaceMetrics
{
    double lineHeight;
    double advanceOf(const std::string& text) const
    {
        double sum = 0;
        for (unsigned char c : text)
            sum += advances[c];
        return sum;
    }
    double advances[128];
};

FaceMetrics metricsOf(const std::string& path, int size)
{
    FaceMetrics m{};
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0) << path;
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
    m.lineHeight = face->size->metrics.height / 64.0;
    for (int c = 32; c < 128; ++c) {
        FT_Load_Glyph(face, FT_Get_Char_Index(face, FT_ULong(c)), FT_LOAD_NO_BITMAP);
        m.advances[c] = face->glyph->advance.x / 64.0;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return m;
}

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class DeviceTextTest : public ::testing::Test
{
protected:
    void SetUp() override { engine_test::pinFonts(); }
    void TearDown() override { SystemFontRenderer::destroyInstance(); }
};

TEST_F(DeviceTextTest, FontNamesResolveThroughTheAliasPostScriptAndFamilyNames)
{
    struct Case
    {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"ArialRoundedMTBold", "Comfortaa-Bold.ttf"},
        {"fonts/ArialRoundedMTBold.ttf", "Comfortaa-Bold.ttf"}, // last component, no extension
        {"DejaVuSans-Bold", "DejaVuSans-Bold.ttf"},
        {"DejaVu Serif", "DejaVuSerif.ttf"},
        {"Comfortaa", "Comfortaa-Regular.ttf"},
        {"Helvetica", "DejaVuSans.ttf"}, // not installed: the system font
        {"", "DejaVuSans.ttf"},
    };
    auto* fonts = SystemFontRenderer::getInstance();
    for (const Case& c : cases)
        EXPECT_EQ(fileName(fonts->fontFileFor(c.name).path), c.file) << c.name;
    EXPECT_EQ(fileName(fonts->fallbackFontFile().path), "wqy-microhei.ttc");
}

TEST_F(DeviceTextTest, RoundedBoldFallsBackToDejaVuBoldWithoutComfortaa)
{
    engine_test::pinFonts("fonts-without-comfortaa.conf");
    EXPECT_EQ(fileName(SystemFontRenderer::getInstance()->fontFileFor("ArialRoundedMTBold").path),
              "DejaVuSans-Bold.ttf");
}

TEST_F(DeviceTextTest, EachFontNameIsLookedUpOnceAndThenDrawnFromTheKeptAnswer)
{
    auto* fonts = SystemFontRenderer::getInstance();
    struct Case
    {
        const char* name;
        const char* file;
    };
    // A name found directly, one through the alias table, and one that matches nothing.
    const Case cases[] = {
        {"DejaVu Serif", "DejaVuSerif.ttf"},
        {"ArialRoundedMTBold", "Comfortaa-Bold.ttf"},
        {"NoSuchFontAnywhere", "DejaVuSans.ttf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(draw("Hi", font(c.name, 20)).data.isNull());
        const size_t asked = fonts->fontconfigQueries();
        EXPECT_GT(asked, 0u);
        const Bitmap again = draw("Hi", font(c.name, 20));
        EXPECT_FALSE(again.data.isNull());
        EXPECT_EQ(fileName(fonts->fontFileFor(c.name).path), c.file);
        EXPECT_EQ(fileName(fonts->fallbackFontFile().path), "wqy-microhei.ttc");
        EXPECT_EQ(fonts->fontconfigQueries(), asked) << "fontconfig asked again";
    }
    // Chinese still comes from the kept fallback font.
    EXPECT_FALSE(draw("\xe4\xb8\xad", font("NoSuchFontAnywhere", 20)).ink().empty());
}

// "Blank" is what the renderer draws nothing for, and the one rule that names blank text says
// so of each of these: spaces, joiners, fillers and marks with no letter draw no ink; a braille
// blank, a letter with its marks and a skin tone alone do.
TEST_F(DeviceTextTest, BlankTextDrawsNoInkAndOtherTextDoes)
{
    struct Row
    {
        const char* what;
        const char* text;
        bool blank;
    };
    const Row rows[] = {
        {"spaces", "   ", true},
        {"wide and no-break spaces", "\u3000\u2003\u00A0", true},
        {"combining marks alone", "\u0301\u0301\u0301", true},
        {"joiners and selectors", "\u200D\uFE0F\u200B", true},
        {"a keycap's enclosing mark alone", "\u20E3", true},
        {"Hangul fillers", "\u3164\uFFA0", true},
        {"tag letters", "\U000E0067\U000E0062\U000E007F", true},
        {"a keycap", "1\uFE0F\u20E3", false},
        {"a braille blank", "\u2800", false},
        {"a letter with marks", "e\u0301\u0301", false},
        {"an emoji", "\U0001F923", false},
        {"a skin tone alone", "\U0001F3FD", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(unicodetext::isBlank(std::string(row.text)), row.blank);
        const Bitmap b = draw(row.text, font("ArialRoundedMTBold", 24));
        EXPECT_EQ(b.ink().empty(), row.blank);
    }
}

TEST_F(DeviceTextTest, SizesFollowTheFontsMetrics)
{
    const FaceMetrics m = metricsOf(kDejaVu, 20);
    struct Case
    {
        const char* text;
        double width;
        int lines;
    };
    const Case cases[] = {
        {"Hello", m.advanceOf("Hello"), 1},
        {"ab\nabcdef", m.advanceOf("abcdef"), 2}, // the widest line
        {"abcdef\nab\nabc", m.advanceOf("abcdef"), 3},
    };
    for (const Case& c : cases) {
        const Bitmap b = draw(c.text, font("DejaVu Sans", 20));
        EXPECT_EQ(b.width, int(std::ceil(c.width))) << c.text;
        EXPECT_EQ(b.height, int(std::ceil(c.lines * m.lineHeight))) << c.text;
        EXPECT_EQ(b.data.getSize(), b.width * b.height * 4);
    }
}

TEST_F(DeviceTextTest, ConstraintsSizeTheBitmapAndPlaceTheText)
{
    const FaceMetrics m = metricsOf(kDejaVu, 20);
    const int textHeight = int(std::ceil(2 * m.lineHeight));
    FontDefinition def = font("DejaVu Sans", 20);
    def._dimensions = engine::Size(100, 100);
    struct Case
    {
        uint8_t align;
        int firstTextRow; // where the line box starts
    };
    const Case cases[] = {
        {Device::ALIGN_V_TOP | Device::ALIGN_H_LEFT, 0},
        {Device::ALIGN_V_CENTER | Device::ALIGN_H_LEFT, (100 - textHeight) / 2},
        {Device::ALIGN_V_BOTTOM | Device::ALIGN_H_LEFT, 100 - textHeight},
    };
    for (const Case& c : cases) {
        const Bitmap b = draw("Hg\nHg", def, c.align);
        ASSERT_EQ(b.width, 100);
        ASSERT_EQ(b.height, 100);
        const Bitmap::Box ink = b.ink();
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.minY, c.firstTextRow) << int(c.align);
        EXPECT_LT(ink.minY, c.firstTextRow + int(m.lineHeight) / 2) << int(c.align);
        EXPECT_LE(ink.maxY, c.firstTextRow + textHeight) << int(c.align);
    }

    // A constraint smaller than the text does not shrink the bitmap below the text.
    def._dimensions = engine::Size(5, 5);
    const Bitmap small = draw("H", def);
    EXPECT_EQ(small.height, int(std::ceil(m.lineHeight)));
    EXPECT_GE(small.width, 5);
}

TEST_F(DeviceTextTest, HorizontalAlignmentMovesTheInk)
{
    FontDefinition def = font("DejaVu Sans", 20);
    def._dimensions = engine::Size(200, 0);
    const Bitmap left = draw("I", def, Device::ALIGN_V_TOP | Device::ALIGN_H_LEFT);
    const Bitmap centre = draw("I", def, Device::ALIGN_V_TOP | Device::ALIGN_H_CENTER);
    const Bitmap right = draw("I", def, Device::ALIGN_V_TOP | Device::ALIGN_H_RIGHT);
    ASSERT_EQ(left.width, 200);
    const Bitmap::Box l = left.ink(), c = centre.ink(), r = right.ink();
    EXPECT_LT(l.maxX, 20);
    EXPECT_NEAR((c.minX + c.maxX) / 2.0, 100.0, 6.0);
    EXPECT_GT(r.minX, 180);
    // Only the position changes.
    EXPECT_EQ(l.maxX - l.minX, r.maxX - r.minX);
    EXPECT_EQ(l.minY, r.minY);
}

TEST_F(DeviceTextTest, WordsWrapToTheConstraintWidth)
{
    const FaceMetrics m = metricsOf(kDejaVu, 20);
    FontDefinition def = font("DejaVu Sans", 20);
    const double word = m.advanceOf("wordy");
    def._dimensions = engine::Size(float(std::ceil(word * 1.5)), 0);
    const Bitmap wrapped = draw("wordy wordy wordy", def);
    EXPECT_EQ(wrapped.height, int(std::ceil(3 * m.lineHeight)));
    EXPECT_EQ(wrapped.width, int(std::ceil(word * 1.5)));
    // Each line holds one word, flush left: the ink of every line starts at the same column.
    const Bitmap::Box ink = wrapped.ink();
    EXPECT_LE(ink.maxX, int(std::ceil(word)));

    // A word wider than the line breaks between letters.
    def._dimensions = engine::Size(float(std::ceil(m.advanceOf("www"))), 0);
    const Bitmap broken = draw("wwwwww", def);
    EXPECT_EQ(broken.height, int(std::ceil(2 * m.lineHeight)));
}

TEST_F(DeviceTextTest, FillColourIsDrawnPremultiplied)
{
    FontDefinition def = font("DejaVu Sans", 40);
    def._fontFillColor = engine::Color3B(255, 128, 0);
    const Bitmap b = draw("\u2588", def); // a full block: solid ink in its middle
    ASSERT_GT(b.width, 0);
    const unsigned char* middle = b.at(b.width / 2, b.height / 2);
    EXPECT_EQ(middle[0], 255);
    EXPECT_EQ(middle[1], 128);
    EXPECT_EQ(middle[2], 0);
    EXPECT_EQ(middle[3], 255);

    const Bitmap text = draw("Soft edges", def);
    int partial = 0;
    for (int y = 0; y < text.height; ++y)
        for (int x = 0; x < text.width; ++x) {
            const unsigned char* p = text.at(x, y);
            ASSERT_LE(p[0], p[3]);
            ASSERT_LE(p[1], p[3]);
            if (p[3] > 0 && p[3] < 255)
                ++partial;
        }
    EXPECT_GT(partial, 0);
}

TEST_F(DeviceTextTest, StrokeGrowsTheBitmapByItsMarginAndOutlinesTheText)
{
    FontDefinition def = font("DejaVu Sans", 30);
    def._fontFillColor = engine::Color3B(255, 255, 255);
    const Bitmap plain = draw("Ok", def);

    def._stroke._strokeEnabled = true;
    def._stroke._strokeSize = 1.5f;
    def._stroke._strokeColor = engine::Color3B(255, 0, 0);
    const Bitmap stroked = draw("Ok", def);
    EXPECT_EQ(stroked.width, plain.width + 4);
    EXPECT_EQ(stroked.height, plain.height + 4);

    // A wider outline shows in the stroke colour around white glyphs.
    def._stroke._strokeSize = 4.0f;
    const Bitmap wide = draw("Ok", def);
    EXPECT_EQ(wide.width, plain.width + 8);
    int outline = 0, fill = 0;
    for (int y = 0; y < wide.height; ++y)
        for (int x = 0; x < wide.width; ++x) {
            const unsigned char* p = wide.at(x, y);
            if (p[3] > 240 && p[0] > 240 && p[1] < 16)
                ++outline;
            if (p[3] > 240 && p[1] > 240)
                ++fill;
        }
    EXPECT_GT(outline, 50);
    EXPECT_GT(fill, 50);
    // The outline keeps off the edges: the margin holds it.
    const Bitmap::Box ink = wide.ink();
    EXPECT_GT(ink.minX, 0);
    EXPECT_GT(ink.minY, 0);
    EXPECT_LT(ink.maxX, wide.width - 1);

    // A disabled stroke adds nothing whatever its size.
    def._stroke._strokeEnabled = false;
    EXPECT_EQ(draw("Ok", def).width, plain.width);
}

TEST_F(DeviceTextTest, ChineseRendersThroughTheFallbackFont)
{
    FontDefinition def = font("ArialRoundedMTBold", 24);
    const Bitmap chinese = draw("中文", def);
    ASSERT_GT(chinese.width, 0);
    // WenQuanYi Micro Hei sets ideographs a full em apart.
    EXPECT_NEAR(chinese.width, 48, 1);
    int inked = 0;
    for (int y = 0; y < chinese.height; ++y)
        for (int x = 0; x < chinese.width; ++x)
            inked += chinese.at(x, y)[3] > 128;
    EXPECT_GT(inked, 60);

    // Different ideographs draw differently: real glyphs, not one missing-glyph box twice.
    const Bitmap zhong = draw("中", def);
    const Bitmap wen = draw("文", def);
    ASSERT_EQ(zhong.data.getSize(), wen.data.getSize());
    EXPECT_NE(0, std::memcmp(zhong.data.getBytes(), wen.data.getBytes(), size_t(zhong.data.getSize())));

    // Mixed text keeps its Latin letters in the chosen font and breaks lines between ideographs.
    def._dimensions = engine::Size(50, 0);
    const Bitmap wrapped = draw("中文中文", def);
    EXPECT_GE(wrapped.height, 2 * 24);
}

// Pixels whose colour is neither grey nor the fill's: the emoji's own colours.
int colouredPixels(const Bitmap& b)
{
    int count = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const unsigned char* p = b.at(x, y);
            const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
            count += p[3] > 128 && spread > 60;
        }
    return count;
}

TEST_F(DeviceTextTest, EmojiAreDrawnInColourAtTheTextsSize)
{
    EXPECT_EQ(fileName(SystemFontRenderer::getInstance()->fontFileFor(SystemFontRenderer::EMOJI_FAMILY).path),
              "NotoColorEmoji.ttf");
    for (int size : {20, 45}) {
        SCOPED_TRACE(size);
        const FontDefinition def = font("ArialRoundedMTBold", size);
        // White text: any colour there is the picture's.
        const Bitmap smile = draw("\xF0\x9F\x99\x82", def);
        ASSERT_GT(smile.width, 0);
        EXPECT_GT(colouredPixels(smile), size * size / 4) << "a yellow face, not an empty box";
        const Bitmap::Box ink = smile.ink(128);
        ASSERT_FALSE(ink.empty());
        // Scaled from the font's one size to about an em, inside the line.
        EXPECT_NEAR(ink.maxX - ink.minX + 1, size, size / 4.0);
        EXPECT_NEAR(ink.maxY - ink.minY + 1, size, size / 4.0);
        EXPECT_GE(ink.minY, 0);
        EXPECT_LT(ink.maxY, smile.height);
        EXPECT_LE(smile.height, draw("Ag", def).height + 1) << "an emoji keeps the line's height";
        // Between letters it takes its own room, and the letters stay white.
        const Bitmap between = draw("a\xF0\x9F\x99\x82" "b", def);
        EXPECT_NEAR(between.width, draw("ab", def).width + smile.width, 2);
        EXPECT_EQ(colouredPixels(draw("ab", def)), 0);
    }
}

// A character no font has is one box, however many code points it is made of.
TEST_F(DeviceTextTest, WithoutAColourFontEachEmojiIsOneBox)
{
    engine_test::pinFonts("fonts-without-emoji.conf");
    const FontDefinition def = font("ArialRoundedMTBold", 30);
    const std::string woman = "\xF0\x9F\x91\xA9";
    const std::string joiner = "\xE2\x80\x8D";
    const int oneBox = draw(woman.c_str(), def).width;
    ASSERT_GT(oneBox, 0);
    const std::string family = woman + joiner + woman + joiner + "\xF0\x9F\x91\xA7";
    const std::string thumbToned = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    const std::string flag = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";
    const std::string smileSelected = "\xF0\x9F\x99\x82\xEF\xB8\x8F";
    for (const std::string& one : {family, thumbToned, flag, smileSelected}) {
        EXPECT_EQ(draw(one.c_str(), def).width, oneBox) << one;
        EXPECT_EQ(draw(("a" + one + "b").c_str(), def).width, draw(("a" + woman + "b").c_str(), def).width) << one;
    }
    EXPECT_GT(draw((woman + woman).c_str(), def).width, oneBox) << "two characters are two boxes";
    EXPECT_EQ(colouredPixels(draw(family.c_str(), def)), 0);
}

TEST_F(DeviceTextTest, NothingDrawableGivesEmptyData)
{
    int w = 7, h = 7;
    EXPECT_TRUE(Device::getTextureDataForText(nullptr, font("DejaVu Sans", 20), kCenter, w, h).isNull());
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(draw("abc", font("DejaVu Sans", 0)).data.isNull());
}

TEST_F(DeviceTextTest, BitmapsLargerThanATextureCanBeAreRefused)
{
    // Wider than any texture: refused whole, never cut to 16 bits.
    std::string line(120, 'W');
    const Bitmap wide = draw(line.c_str(), font("DejaVu Sans", 200));
    EXPECT_TRUE(wide.data.isNull());
    EXPECT_EQ(wide.width, 0);

    FontDefinition def = font("DejaVu Sans", 20);
    def._dimensions = engine::Size(70000.0f, 70000.0f);
    EXPECT_TRUE(draw("a", def).data.isNull());
    def._dimensions = engine::Size(3e9f, 10.0f);
    EXPECT_TRUE(draw("a", def).data.isNull());
    def._dimensions = engine::Size(-50.0f, -1e30f); // negative constraints mean none
    EXPECT_FALSE(draw("a", def).data.isNull());

    // A stroke whose margin alone passes the limit, however large, is refused before any
    // rounding to whole pixels.
    def._dimensions = engine::Size();
    def._stroke._strokeEnabled = true;
    for (float size : {70000.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
        def._stroke._strokeSize = size;
        const Bitmap stroked = draw("a", def);
        EXPECT_TRUE(stroked.data.isNull()) << size;
        EXPECT_EQ(stroked.width, 0) << size;
    }
}

// What a text would take, measured without drawing, is what drawing it takes: one line, wrapped
// lines, a constraint box, a stroke, Chinese through the fallback font, several paragraphs.
TEST_F(DeviceTextTest, MeasuringGivesTheSizeDrawingWouldTake)
{
    struct Case
    {
        const char* text;
        const char* fontName;
        int size;
        float width;
        float height;
        float stroke;
    };
    const Case cases[] = {
        {"Hello", "ArialRoundedMTBold", 30, 0, 0, 0},
        {"a line long enough to wrap over several lines of the box", "ArialRoundedMTBold", 24, 200, 0, 0},
        {"boxed", "DejaVu Sans", 20, 300, 120, 0},
        {"Ok", "DejaVu Sans", 30, 0, 0, 2.5f},
        {"\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97", "ArialRoundedMTBold", 36, 90, 0, 0},
        {"one\ntwo\n\nfour", "DejaVu Sans", 18, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FontDefinition def = font(c.fontName, c.size);
        def._dimensions = engine::Size(c.width, c.height);
        def._stroke._strokeEnabled = c.stroke > 0;
        def._stroke._strokeSize = c.stroke;
        int width = -1, height = -1;
        ASSERT_TRUE(Device::measureText(c.text, def, width, height));
        const Bitmap drawn = draw(c.text, def);
        ASSERT_FALSE(drawn.data.isNull());
        EXPECT_EQ(width, drawn.width);
        EXPECT_EQ(height, drawn.height);
    }
    int width = -1, height = -1;
    EXPECT_FALSE(Device::measureText(nullptr, font("DejaVu Sans", 20), width, height));
    EXPECT_FALSE(Device::measureText("a", font("DejaVu Sans", 0), width, height));
}

// Loading a glyph runs the font's hinting, the dearest step of drawing text: each glyph of a font
// at a pixel size is loaded once, and what is drawn from the kept glyph is what a fresh load draws.
TEST_F(DeviceTextTest, EachGlyphIsLoadedOnceAPixelSizeAndDrawsAlike)
{
    auto* fonts = SystemFontRenderer::getInstance();
    const char* text = "Banana bread \xe4\xb8\xad\xe6\x96\x87";
    const FontDefinition def = font("ArialRoundedMTBold", 26);
    const Bitmap first = draw(text, def);
    ASSERT_FALSE(first.data.isNull());
    const size_t loaded = fonts->glyphLoads();
    // "Banana bread" has 8 different characters, the Chinese 2: no more loads than those.
    EXPECT_GE(loaded, 10u);
    EXPECT_LE(loaded, 10u);
    int width = 0, height = 0;
    ASSERT_TRUE(Device::measureText(text, def, width, height));
    const Bitmap again = draw(text, def);
    EXPECT_EQ(fonts->glyphLoads(), loaded) << "a glyph was loaded again";
    ASSERT_EQ(again.data.getSize(), first.data.getSize());
    EXPECT_EQ(std::memcmp(again.data.getBytes(), first.data.getBytes(), first.data.getSize()), 0);
    // Another size is other glyphs.
    draw(text, font("ArialRoundedMTBold", 27));
    EXPECT_EQ(fonts->glyphLoads(), 2 * loaded);

    // Drawn by a fresh renderer, which loads every glyph anew: the same pixels.
    SystemFontRenderer::destroyInstance();
    const Bitmap fresh = draw(text, def);
    ASSERT_EQ(fresh.data.getSize(), first.data.getSize());
    EXPECT_EQ(std::memcmp(fresh.data.getBytes(), first.data.getBytes(), first.data.getSize()), 0);
}

// A text of ever new characters does not keep its glyphs without bound.
TEST_F(DeviceTextTest, KeptGlyphsStayBounded)
{
    auto* fonts = SystemFontRenderer::getInstance();
    std::string text;
    for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    for (int size : {20, 21}) {
        FontDefinition def = font("ArialRoundedMTBold", size);
        def._dimensions = engine::Size(2000, 0);
        int width = 0, height = 0;
        ASSERT_TRUE(Device::measureText(text.c_str(), def, width, height));
    }
    const size_t loads = fonts->glyphLoads();
    EXPECT_EQ(loads, 6000u);
    // Kept: at most the bound, so the first text's glyphs have gone and load again.
    FontDefinition def = font("ArialRoundedMTBold", 20);
    def._dimensions = engine::Size(2000, 0);
    int width = 0, height = 0;
    ASSERT_TRUE(Device::measureText(text.c_str(), def, width, height));
    EXPECT_EQ(fonts->glyphLoads(), loads + 3000u);
}

// The bound holds within one text too: a text of far more different characters than are kept
// loads each and keeps no more than the bound at any time, and draws as its lines do alone.
TEST_F(DeviceTextTest, KeptGlyphsStayBoundedWithinOneText)
{
    SystemFontRenderer::destroyInstance();
    auto* fonts = SystemFontRenderer::getInstance();
    const int lines = 200;
    const int perLine = 100; // 20,000 different characters, a line each hundred
    auto utf8 = [](char32_t c) {
        return std::string{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (c & 0x3F))};
    };
    std::vector<std::string> lineTexts;
    std::string text;
    for (int line = 0; line < lines; ++line) {
        std::string one;
        for (int k = 0; k < perLine; ++k)
            one += utf8(static_cast<char32_t>(0x4E00 + line * perLine + k));
        lineTexts.push_back(one);
        text += (line ? "\n" : "") + one;
    }
    const FontDefinition def = font("ArialRoundedMTBold", 8);
    int width = 0, height = 0;
    ASSERT_TRUE(Device::measureText(text.c_str(), def, width, height));
    EXPECT_GE(fonts->glyphLoads(), static_cast<size_t>(lines * perLine));
    EXPECT_LE(fonts->mostKeptGlyphs(), 4096u);

    const Bitmap all = draw(text.c_str(), def);
    ASSERT_FALSE(all.data.isNull());
    EXPECT_LE(fonts->mostKeptGlyphs(), 4096u);
    // The first line and the last, drawn alone, are the top and bottom bands of the whole.
    for (int line : {0, lines - 1}) {
        SCOPED_TRACE(line);
        const Bitmap alone = draw(lineTexts[static_cast<size_t>(line)].c_str(), def);
        ASSERT_FALSE(alone.data.isNull());
        ASSERT_LE(alone.width, all.width);
        ASSERT_EQ(all.height % alone.height, 0);
        const int top = line * alone.height;
        size_t differing = 0, inked = 0;
        for (int y = 0; y < alone.height; ++y) {
            for (int x = 0; x < alone.width; ++x) {
                const uint8_t a = alone.data.getBytes()[(static_cast<size_t>(y) * alone.width + x) * 4 + 3];
                const uint8_t b = all.data.getBytes()[(static_cast<size_t>(top + y) * all.width + x) * 4 + 3];
                differing += a != b;
                inked += a != 0;
            }
        }
        EXPECT_GT(inked, 0u);
        EXPECT_EQ(differing, 0u);
    }
}

// Writes a drawn text where a person can look at it, when asked to (LINEHEROES_TEXT_PICTURES).
void keepPicture(const Bitmap& b, const std::string& name)
{
    const char* dir = std::getenv("LINEHEROES_TEXT_PICTURES");
    if (!dir || b.data.isNull())
        return;
    std::vector<uint8_t> rgba(b.data.getBytes(), b.data.getBytes() + b.data.getSize());
    engine_test::writePng(std::string(dir) + "/" + name + ".png", rgba, b.width, b.height);
}

const std::string kSmile = "\xF0\x9F\x99\x82";
const std::string kJoiner = "\xE2\x80\x8D";
const std::string kWoman = "\xF0\x9F\x91\xA9";
const std::string kGirl = "\xF0\x9F\x91\xA7";
const std::string kThumb = "\xF0\x9F\x91\x8D";
const std::string kMediumTone = "\xF0\x9F\x8F\xBD";
const std::string kFlagCN = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";
const std::string kHeart = "\xE2\x9D\xA4";
const std::string kPictureSelector = "\xEF\xB8\x8F";

// Opaque pixels not in the text's white: a picture's own (a family is drawn in greys).
int pictureTintedPixels(const Bitmap& b)
{
    int count = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const unsigned char* p = b.at(x, y);
            count += p[3] > 128 && std::min({p[0], p[1], p[2]}) * 255 < (p[3] - 40) * 255;
        }
    return count;
}

// A sequence the colour font draws as one picture is drawn as that one picture: joined people
// as one family, a skin tone on its hand, two regional letters as their flag, a heart the text
// font also has as the colour picture U+FE0F asks for.
TEST_F(DeviceTextTest, SequencesTheFontDrawsAsOnePictureAreOnePicture)
{
    const int size = 40;
    const FontDefinition def = font("DejaVu Sans", size);
    const Bitmap smile = draw(kSmile.c_str(), def);
    ASSERT_GT(smile.width, 0);
    struct Case
    {
        const char* name;
        std::string text;
        std::string parts; // the same code points not joined into one picture
    };
    const Case cases[] = {
        {"family", kWoman + kJoiner + kWoman + kJoiner + kGirl, kWoman + kWoman + kGirl},
        {"skin_tone", kThumb + kMediumTone, kThumb},
        {"flag", kFlagCN, "\xF0\x9F\x87\xA8"},
        {"heart_picture", kHeart + kPictureSelector, kHeart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap one = draw(c.text.c_str(), def);
        keepPicture(one, c.name);
        ASSERT_FALSE(one.data.isNull());
        EXPECT_NEAR(one.width, smile.width, size / 4.0) << "one picture, an emoji wide";
        EXPECT_EQ(one.height, smile.height) << "it keeps the line's height";
        EXPECT_GT(pictureTintedPixels(one), size * size / 4) << "the colour font's picture";
        // Not what the parts alone draw: the people apart, a hand without its tone, one letter
        // in a tile, a heart in the text's colour.
        const Bitmap parts = draw(c.parts.c_str(), def);
        const bool same = parts.data.getSize() == one.data.getSize() &&
                          std::memcmp(parts.data.getBytes(), one.data.getBytes(), one.data.getSize()) == 0;
        EXPECT_FALSE(same);
        // Within a line of text, the same picture between the letters.
        const Bitmap between = draw(("a" + c.text + "b").c_str(), def);
        EXPECT_NEAR(between.width, draw("ab", def).width + one.width, 2);
    }
    // Without U+FE0F the heart is the text font's own, in the text's colour.
    EXPECT_EQ(pictureTintedPixels(draw(kHeart.c_str(), def)), 0);
}

// A letter typed with its marks apart is drawn as the font draws the letter with them: as the
// composed letter where the font has one, else with the mark placed over the letter.
TEST_F(DeviceTextTest, MarksSitOnTheirLetters)
{
    struct Case
    {
        const char* fontName;
        const char* apart;
        const char* composed; // null where the font has no such letter
        const char* base;
    };
    const Case cases[] = {
        {"DejaVu Sans", "e\xCC\x81", "\xC3\xA9", "e"},
        {"DejaVu Sans", "i\xCC\x81", "\xC3\xAD", "i"},
        {"DejaVu Sans", "W\xCC\x81", "\xE1\xBA\x82", "W"},
        {"ArialRoundedMTBold", "n\xCC\x83", "\xC3\xB1", "n"},
        {"DejaVu Sans", "x\xCC\x81", nullptr, "x"},
        {"DejaVu Sans", "m\xCC\x88", nullptr, "m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apart);
        const FontDefinition def = font(c.fontName, 40);
        const Bitmap apart = draw(c.apart, def);
        keepPicture(apart, std::string("mark_") + c.base);
        const Bitmap base = draw(c.base, def);
        ASSERT_FALSE(apart.data.isNull());
        EXPECT_EQ(apart.width, base.width) << "the mark takes no room of its own";
        const Bitmap::Box letter = base.ink(64);
        const Bitmap::Box marked = apart.ink(64);
        EXPECT_LT(marked.minY, letter.minY) << "the mark is drawn above the letter";
        EXPECT_GE(marked.minX, letter.minX - 5) << "and over it, not beside it";
        EXPECT_LE(marked.maxX, letter.maxX + 5);
        if (c.composed) {
            const Bitmap composed = draw(c.composed, def);
            ASSERT_EQ(composed.data.getSize(), apart.data.getSize());
            EXPECT_EQ(std::memcmp(composed.data.getBytes(), apart.data.getBytes(), apart.data.getSize()), 0);
        }
    }
}

// A glyph at any size costs no more kept memory than the cache's bound: a picture or a coverage
// bitmap too large to keep is drawn and let go, a text too large for a texture is refused before
// any glyph is drawn, and one at a size no face can be set to is refused outright.
TEST_F(DeviceTextTest, GlyphsAtAnySizeKeepNoMoreThanTheCachesBound)
{
    auto* fonts = SystemFontRenderer::getInstance();
    const size_t pictureBound = SystemFontRenderer::MAX_COLOUR_BYTES;
    const size_t bitmapBound = SystemFontRenderer::MAX_BITMAP_BYTES;
    auto withinBounds = [&] {
        EXPECT_LE(fonts->mostKeptColourBytes(), pictureBound);
        EXPECT_LE(fonts->keptColourBytes(), pictureBound);
        EXPECT_LE(fonts->mostKeptBitmapBytes(), bitmapBound);
        EXPECT_LE(fonts->keptBitmapBytes(), bitmapBound);
    };
    const std::string text = "W" + kSmile;
    int width = 0, height = 0;

    // Measured at 8,192 px: a size, and no picture made.
    FontDefinition def = font("DejaVu Sans", 8192);
    ASSERT_TRUE(fonts->measure(text.c_str(), def, width, height));
    EXPECT_GT(width, 8192);
    EXPECT_EQ(fonts->keptColourBytes(), 0u);
    withinBounds();
    // Drawn there, it is larger than a texture may be: refused.
    EXPECT_TRUE(fonts->render(text.c_str(), def, kTopLeft, 4096, width, height).isNull());
    withinBounds();

    // Drawn at 1,200 px (a picture and a letter larger than any kept one): both are there.
    def._fontSize = 1200;
    Bitmap big;
    big.data = fonts->render(text.c_str(), def, kTopLeft, 4096, big.width, big.height);
    ASSERT_FALSE(big.data.isNull());
    EXPECT_GT(colouredPixels(big), 1200 * 1200 / 4) << "the picture is drawn";
    const Bitmap::Box ink = big.ink(128);
    EXPECT_LT(ink.minX, 200) << "the letter is drawn";
    withinBounds();

    // A letter whose coverage alone is more than the bound.
    def._fontSize = 3000;
    Bitmap letter;
    letter.data = fonts->render("W", def, kTopLeft, 4096, letter.width, letter.height);
    ASSERT_FALSE(letter.data.isNull());
    const Bitmap::Box letterInk = letter.ink(128);
    EXPECT_GT(letterInk.maxX - letterInk.minX, 2500);
    withinBounds();

    // Past what a face can be set to: refused, not drawn at another size.
    def._fontSize = 100000;
    EXPECT_FALSE(fonts->measure(text.c_str(), def, width, height));
    EXPECT_TRUE(fonts->render(text.c_str(), def, kTopLeft, 4096, width, height).isNull());
    withinBounds();
}

// The pictures of one text are kept within the bound too: a text of a hundred different emoji
// makes room as it goes, and every one of them is drawn.
TEST_F(DeviceTextTest, ColourPicturesStayBoundedWithinOneText)
{
    auto* fonts = SystemFontRenderer::getInstance();
    std::u32string animals;
    for (char32_t c = 0x1F400; c < 0x1F400 + 100; ++c)
        animals.push_back(c);
    const std::string text = engine_test::utf8Of(animals);
    FontDefinition def = font("DejaVu Sans", 160);
    def._dimensions = engine::Size(2100, 0);
    Bitmap all;
    all.data = fonts->render(text.c_str(), def, kTopLeft, 8192, all.width, all.height);
    ASSERT_FALSE(all.data.isNull());
    keepPicture(all, "hundred_emoji");
    EXPECT_GE(all.height, 9 * 160) << "ten lines of ten";
    // Together they are more than the bound: it was reached, and never passed.
    EXPECT_GT(fonts->mostKeptColourBytes(), SystemFontRenderer::MAX_COLOUR_BYTES / 2);
    EXPECT_LE(fonts->mostKeptColourBytes(), SystemFontRenderer::MAX_COLOUR_BYTES);
    EXPECT_LE(fonts->keptColourBytes(), SystemFontRenderer::MAX_COLOUR_BYTES);
    // The last line is drawn as it is alone, though the first lines' pictures were let go on the
    // way.
    const std::string lastTen = text.substr(text.size() - 40);
    Bitmap alone;
    def._dimensions = engine::Size();
    alone.data = fonts->render(lastTen.c_str(), def, kTopLeft, 8192, alone.width, alone.height);
    ASSERT_FALSE(alone.data.isNull());
    ASSERT_LE(alone.width, all.width);
    EXPECT_GT(colouredPixels(alone), 160 * 160 * 3);
    const int top = all.height - alone.height;
    size_t differing = 0;
    for (int y = 0; y < alone.height; ++y)
        differing += std::memcmp(alone.at(0, y), all.at(0, top + y), size_t(alone.width) * 4) != 0;
    EXPECT_EQ(differing, 0u);
}

// A copy of the colour emoji font with one of its tables damaged, and a fontconfig file that
// finds it in place of the installed one.
struct DamagedEmojiFont
{
    std::string dir;
    std::string path;

    explicit DamagedEmojiFont(const std::function<void(std::vector<char>&, size_t offset, size_t length)>& damage,
                              const char* table)
    {
        dir = engine_test::TestEnvironment::instance().makeTempDir("damaged-emoji");
        std::ifstream in("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto read32 = [&](size_t at) {
            return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
                   (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
        };
        EXPECT_GT(bytes.size(), 12u);
        const size_t tables = (size_t(uint8_t(bytes[4])) << 8) | uint8_t(bytes[5]);
        bool found = false;
        for (size_t k = 0; k < tables; ++k) {
            const size_t record = 12 + 16 * k;
            if (std::memcmp(bytes.data() + record, table, 4) == 0) {
                damage(bytes, read32(record + 8), read32(record + 12));
                found = true;
            }
        }
        EXPECT_TRUE(found) << table;
        path = dir + "/NotoColorEmoji.ttf";
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(dir + "/fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                                              "<dir>/usr/share/fonts/truetype/comfortaa</dir>\n"
                                              "<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                                              "<dir>/usr/share/fonts/truetype/wqy</dir>\n"
                                           << "<dir>" << dir << "</dir>\n<cachedir>" << dir
                                           << "/cache</cachedir>\n</fontconfig>\n";
        ::setenv("FONTCONFIG_FILE", (dir + "/fonts.conf").c_str(), 1);
    }
};

// Each strike's size in the colour bitmap index: bytes 44 and 45 of each 48-byte record.
void setStrikeSizes(std::vector<char>& bytes, size_t offset, uint8_t ppem)
{
    const size_t strikes = (size_t(uint8_t(bytes[offset + 4])) << 24) | (size_t(uint8_t(bytes[offset + 5])) << 16) |
                           (size_t(uint8_t(bytes[offset + 6])) << 8) | uint8_t(bytes[offset + 7]);
    for (size_t k = 0; k < strikes; ++k) {
        bytes[offset + 8 + 48 * k + 44] = static_cast<char>(ppem);
        bytes[offset + 8 + 48 * k + 45] = static_cast<char>(ppem);
    }
}

// A colour font whose pictures or sizes cannot be trusted is left out, with a log line: a line
// holding an emoji stays as tall as the plain line, and the emoji is one box.
TEST_F(DeviceTextTest, AnEmojiFontThatCannotBeTrustedIsLeftOut)
{
    struct Case
    {
        const char* name;
        const char* table;
        std::function<void(std::vector<char>&, size_t, size_t)> damage;
    };
    const Case cases[] = {
        {"pictures unreadable", "CBDT",
         [](std::vector<char>& b, size_t offset, size_t length) { std::fill_n(b.begin() + long(offset) + 4, length - 4, 0); }},
        {"strike size absurdly small", "CBLC", [](std::vector<char>& b, size_t offset, size_t) { setStrikeSizes(b, offset, 2); }},
        {"pictures far larger than their size", "CBLC",
         [](std::vector<char>& b, size_t offset, size_t) { setStrikeSizes(b, offset, 30); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemFontRenderer::destroyInstance();
        DamagedEmojiFont damaged(c.damage, c.table);
        file_test::LogCapture logs;
        const FontDefinition def = font("DejaVu Sans", 48);
        const Bitmap plain = draw("ab", def);
        const Bitmap withEmoji = draw(("a" + kSmile + "b").c_str(), def);
        keepPicture(withEmoji, std::string("damaged_") + c.table);
        ASSERT_FALSE(withEmoji.data.isNull());
        EXPECT_EQ(withEmoji.height, plain.height) << "the line keeps its height";
        const Bitmap::Box ink = withEmoji.ink(128);
        EXPECT_LT(ink.maxX - ink.minX, 3 * 48) << "nothing is drawn larger than an em or so";
        EXPECT_EQ(colouredPixels(withEmoji), 0) << "the font's pictures are not drawn";
        EXPECT_TRUE(logs.contains("emoji font " + damaged.path + " is left out"));
    }
    SystemFontRenderer::destroyInstance();
}

} // namespace
