/*
 * Tests that LabelTextFormatter places, wraps, cuts by height and aligns the letters of a
 * LabelLayout. The font has fixed letter widths, so each expected coordinate can be worked out by
 * hand. The fixture builds the font's atlas in SetUp, points the layout at it and releases the
 * atlas in TearDown. Each test converts UTF-8 text into the layout and runs layOut, which calls
 * the formatter in the order it needs: place the letters, wrap only if the text is too wide, place
 * them again, then align. Letters are checked by index, and a line feed takes an index of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/2d/text/Font.h"
#include "engine/2d/text/FontAtlas.h"
#include "engine/2d/text/LabelTextFormatter.h"
#include "engine/2d/text/TextUtils.h"

using namespace engine;

namespace {

// Latin letters 13 px wide, the space 6 px, CJK characters 20 px; lines 20 px high; '?' has
// no letter. A ('A', 'V') pair kerns by -2.
class GridFont : public Font
{
public:
    // The font is handed to autorelease, so the fixture never deletes it itself.
    GridFont() { autorelease(); }
    FontAtlas* createFontAtlas() override
    {
        auto* atlas = new FontAtlas(*this);
        // Each line sits 20 px below the one before, so two lines put the first line at y 40 and
        // the second at y 20.
        atlas->setCommonLineHeight(20);
        auto add = [&](unsigned short c, int width) {
            FontLetterDefinition def;
            def.letteCharUTF16 = c;
            def.width = static_cast<float>(width);
            def.height = 20;
            def.validDefinition = true;
            // The advance equals the width, so letters sit edge to edge: "abcd" spans 52 px and
            // "ab" 26 px.
            def.xAdvance = width;
            atlas->addLetterDefinition(def);
        };
        // The range starts at 'A', so '?' gets no definition, which the alignment case with an
        // invalid letter relies on.
        for (unsigned short c = 'A'; c <= 'z'; ++c)
            add(c, 13);
        add(' ', 6);
        add(0x4E2D, 20);
        return atlas;
    }
    int* getHorizontalKerningForTextUTF16(const unsigned short* text, int& count) const override
    {
        count = utf16Length(text);
        if (!count)
            return nullptr;
        // The array is zero-filled by the (), so only 'A','V' pairs get a non-zero entry. Entry i
        // is applied before letter i.
        int* k = new int[static_cast<size_t>(count)]();
        for (int i = 1; i < count; ++i)
            if (text[i - 1] == 'A' && text[i] == 'V')
                k[i] = -2;
        return k;
    }
};

class LabelTextFormatterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        font = new GridFont();
        atlas = font->createFontAtlas();
        layout.fontAtlas = atlas;
        // The formatter reads the line height from the layout, not from the atlas.
        layout.commonLineHeight = atlas->getCommonLineHeight();
    }
    void TearDown() override
    {
        // The pointer is cleared before the release, so the layout is not left holding the atlas
        // it no longer owns.
        layout.fontAtlas = nullptr;
        atlas->release();
    }

    void setText(const std::string& utf8) { layout.setCurrentString(utf8ToUtf16(utf8.c_str())); }

    std::string current() const
    {
        char* utf8 = utf16ToUtf8(layout.getCurrentString());
        // A null conversion becomes "<null>", so the comparison fails visibly instead of
        // dereferencing null.
        std::string s = utf8 ? utf8 : "<null>";
        delete[] utf8;
        return s;
    }

    // Places, wraps when wider than the maximum line width, places again and aligns, as an
    // atlas label lays itself out.
    void layOut()
    {
        ASSERT_TRUE(LabelTextFormatter::createStringSprites(layout));
        if (layout.maxLineWidth > 0 && layout.contentSize.width > layout.maxLineWidth) {
            LabelTextFormatter::multilineText(layout);
            ASSERT_TRUE(LabelTextFormatter::createStringSprites(layout));
        }
        // A single left-aligned line with no label width is already in place, so alignText is
        // skipped for it.
        if (layout.labelWidth > 0 || (layout.currentLineCount > 1 && layout.hAlignment != TextHAlignment::LEFT))
            LabelTextFormatter::alignText(layout);
    }

    const Point& at(int i) const { return layout.lettersInfo[static_cast<size_t>(i)].position; }

    GridFont* font = nullptr;
    FontAtlas* atlas = nullptr;
    LabelLayout layout;
};

} // namespace

TEST_F(LabelTextFormatterTest, LineFeedIsAPlaceholderAndTheNextLineStartsLower)
{
    setText("A\nB");
    // The line count is known as soon as the string is set, before anything is placed.
    EXPECT_EQ(layout.currentLineCount, 2);
    layOut();
    // 'A', the line feed and 'B' make three letters.
    ASSERT_EQ(layout.limitShowCount, 3);
    EXPECT_TRUE(layout.lettersInfo[0].def.validDefinition);
    EXPECT_FALSE(layout.lettersInfo[1].def.validDefinition);
    EXPECT_TRUE(at(0).equals(Point(0, 40)));
    EXPECT_TRUE(at(2).equals(Point(0, 20)));
    EXPECT_TRUE(layout.contentSize.equals(Size(13, 40)));
}

TEST_F(LabelTextFormatterTest, HeightCutKeepsTheLinesThatFit)
{
    setText("ab\ncd\nef");
    // 40 px holds exactly two 20 px lines.
    layout.labelHeight = 40;
    layOut();
    // "ab", its line feed, "cd" and its line feed; "ef" is not placed.
    EXPECT_EQ(layout.limitShowCount, 6);
    EXPECT_FLOAT_EQ(at(0).y, 40);
    EXPECT_FLOAT_EQ(at(3).y, 20);
    EXPECT_FLOAT_EQ(layout.contentSize.height, 40);
}

TEST_F(LabelTextFormatterTest, KerningMovesTheFollowingLettersOnly)
{
    setText("AVA");
    layOut();
    EXPECT_FLOAT_EQ(at(0).x, 0);
    EXPECT_FLOAT_EQ(at(1).x, 11);
    EXPECT_FLOAT_EQ(at(2).x, 24);
}

TEST_F(LabelTextFormatterTest, WrapsAtSpacesAndBetweenCJKCharacters)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string wrapped;
    };
    const std::string cjk = "\xE4\xB8\xAD";
    // At 100 px, "hello" is 65 px and " world" would reach 136, so the break replaces the space.
    // Five 20 px CJK characters fill 100 exactly, so the sixth starts a new line. Four of them
    // (80) plus "abcd" (52) overflow, so the word moves down whole.
    const Case cases[] = {
        {"hello world at 100 px", "hello world", "hello\nworld"},
        {"a CJK run breaks between characters", cjk + cjk + cjk + cjk + cjk + cjk + cjk,
         cjk + cjk + cjk + cjk + cjk + "\n" + cjk + cjk},
        {"a Latin word after CJK starts a new word", cjk + cjk + cjk + cjk + "abcd", cjk + cjk + cjk + cjk + "\nabcd"},
        {"fits: unchanged", "ab cd", "ab cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setText(c.text);
        layout.maxLineWidth = 100;
        layOut();
        EXPECT_EQ(current(), c.wrapped);
    }
    // The second line of "hello\nworld" starts at the left, one line lower.
    setText("hello world");
    layout.maxLineWidth = 100;
    layOut();
    // Index 6 is 'w', because the line feed took the place of the space at index 5.
    EXPECT_TRUE(at(6).equals(Point(0, 20)));
}

TEST_F(LabelTextFormatterTest, ACharacterWiderThanTheLineStillGetsALine)
{
    const std::string cjk = "\xE4\xB8\xAD";
    setText(cjk + cjk);
    // 10 px is narrower than one 20 px character, so each character ends up on a line of its own.
    layout.maxLineWidth = 10;
    layOut();
    EXPECT_EQ(current(), cjk + "\n" + cjk);
}

TEST_F(LabelTextFormatterTest, AlignmentShiftsEachLineByItsOwnWidth)
{
    struct Case
    {
        const char* name;
        TextHAlignment alignment;
        std::string text;
        unsigned int labelWidth;
        std::vector<std::pair<int, float>> expectedX;
    };
    // Right: "ab" moves 52 - 26 = 26. Centre: it moves half of that, 13. With a label width of 60,
    // right alignment moves a 26 px line to 34.
    const Case cases[] = {
        // "abcd" is 52 wide, "ab" 26; the empty line between them moves nothing.
        {"right, empty line between", TextHAlignment::RIGHT, "abcd\n\nab", 0, {{0, 0}, {3, 39}, {6, 26}, {7, 39}}},
        {"centre", TextHAlignment::CENTER, "abcd\nab", 0, {{0, 0}, {5, 13}, {6, 26}}},
        {"left with a label width", TextHAlignment::LEFT, "abcd\nab", 80, {{0, 0}, {5, 0}}},
        {"right with a label width", TextHAlignment::RIGHT, "ab", 60, {{0, 34}, {1, 47}}},
        // The first line ends in a letter the font lacks: it stays; the next line moves.
        {"invalid last letter", TextHAlignment::RIGHT, "ab?\nab", 60, {{0, 0}, {1, 13}, {4, 34}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setText(c.text);
        layout.hAlignment = c.alignment;
        layout.labelWidth = c.labelWidth;
        layOut();
        for (const auto& [index, x] : c.expectedX)
            EXPECT_FLOAT_EQ(at(index).x, x) << "letter " << index;
    }
}

TEST_F(LabelTextFormatterTest, AlignmentStopsAtTheLettersPlacedBeforeTheHeightCut)
{
    // A longer text first leaves letters behind the ones the cut layout records.
    setText("abcdefgh");
    layOut();
    // The 8-letter layout leaves an x at index 7 that the later, height-cut layout does not
    // overwrite.
    const float staleX = at(7).x;

    setText("ab\ncd\nefgh");
    layout.labelHeight = 40;
    layout.labelWidth = 60;
    layout.hAlignment = TextHAlignment::RIGHT;
    layOut();
    ASSERT_EQ(layout.limitShowCount, 6);
    // Both placed lines are 26 px wide, so each moves to 60 - 26 = 34.
    EXPECT_FLOAT_EQ(at(0).x, 34);
    EXPECT_FLOAT_EQ(at(3).x, 34);
    // The third line was never placed: its letters are not shifted.
    EXPECT_FLOAT_EQ(at(7).x, staleX);
}

TEST_F(LabelTextFormatterTest, EmptyStringPlacesNothing)
{
    setText("");
    EXPECT_EQ(layout.currentLineCount, 0);
    // Placing an empty string reports failure and shows no letters.
    EXPECT_FALSE(LabelTextFormatter::createStringSprites(layout));
    EXPECT_EQ(layout.limitShowCount, 0);
}
