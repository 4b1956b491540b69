#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/2d/text/LineBreaker.h"
#include "tests/support/UnicodeBreakTestFile.h"

using namespace engine;

namespace {

// Well-formed UTF-8 to code points.
std::u32string decode(const std::string& bytes)
{
    std::u32string out;
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

std::string encode(const std::u32string& text)
{
    return engine_test::utf8Of(text);
}

// Wide characters are two units, the rest one, as a font draws them about.
std::vector<double> advancesOf(const std::u32string& text)
{
    std::vector<double> advances;
    for (char32_t c : text)
        advances.push_back(LineBreaker::isCJK(c) ? 2.0 : 1.0);
    return advances;
}

// The lines joined by "|".
std::string wrapped(const std::string& bytes, double width)
{
    const std::u32string text = decode(bytes);
    std::string out;
    for (const LineBreaker::Line& line : LineBreaker::wrap(text, advancesOf(text), width)) {
        if (!out.empty())
            out += "|";
        out += encode(text.substr(line.begin, line.end - line.begin));
    }
    return out;
}

struct BreakCase
{
    const char* name;
    const char* text;
    double width;
    const char* lines;
};

void PrintTo(const BreakCase& c, std::ostream* os)
{
    *os << c.name;
}

class LineBreakerTest : public ::testing::TestWithParam<BreakCase>
{
};

TEST_P(LineBreakerTest, BreaksWhereALineMayBreak)
{
    EXPECT_EQ(wrapped(GetParam().text, GetParam().width), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineBreakerTest,
    ::testing::Values(
        BreakCase{"FullStopTakesTheCharacterBeforeIt", "在线对战人数已满，请稍后再试。", 28,
                  "在线对战人数已满，请稍后再|试。"},
        BreakCase{"Comma", "一二三，四五", 6, "一二|三，四|五"},
        BreakCase{"EnumerationComma", "一二三、四五", 6, "一二|三、四|五"},
        BreakCase{"QuestionMark", "再来一局？", 8, "再来一|局？"},
        BreakCase{"ExclamationMark", "做得好！", 6, "做得|好！"},
        // An opening bracket or quote stays with what it opens, the closing one with what it closes.
        BreakCase{"ClosingBracket", "一二（三）", 8, "一二|（三）"},
        BreakCase{"ClosingCornerQuote", "获得成就「三」", 12, "获得成就|「三」"},
        BreakCase{"Ellipsis", "正在寻找玩家……", 12, "正在寻找玩|家……"},
        BreakCase{"CJKStillBreaksBetweenAnyOtherTwo", "一二三四五", 6, "一二三|四五"},
        BreakCase{"FitsWhole", "挑战开始！", 10, "挑战开始！"},
        BreakCase{"LatinAtSpaces", "hello world", 7, "hello|world"},
        BreakCase{"SpacesEndingALineAreDropped", "ab   cd", 3, "ab|cd"},
        BreakCase{"LatinWordWiderThanTheLine", "abcdefgh", 3, "abc|def|gh"},
        BreakCase{"ForcedBreakKeepsAFullStopOffTheNextLine", "abc.", 3, "ab|c."},
        BreakCase{"LatinAfterCJKStartsAWord", "名字abc很长", 6, "名字|abc很|长"},
        BreakCase{"OnlyPunctuationStillEnds", "。。。", 2, "。|。|。"},
        BreakCase{"Empty", "", 5, ""},
        // The spaces at a break are dropped, so what follows them starts the line.
        BreakCase{"NoBreakAtSpacesBeforeAClosingBracket", "ab  )", 5, "ab  )"},
        BreakCase{"NoBreakAtSpacesBeforeAClosingBracketInAWiderLine", "x ab  )", 6, "x|ab  )"},
        // Where the line is narrower than a stretch the rules forbid breaking, its words stay
        // whole: a closing mark then starts the next line rather than a word being split.
        BreakCase{"AWordThatFitsIsNotSplitBeforeAClosingBracket", "ab  )", 4, "ab|)"},
        BreakCase{"AWordThatFitsIsNotSplitAtAnyNarrowWidth", "ab  )", 2, "ab|)"},
        BreakCase{"AWordWiderThanTheLineBeforeAClosingBracket", "abcd )", 3, "abc|d )"},
        BreakCase{"NoBreakAtASpaceBeforeAFullStop", "一二 。", 5, "一|二 。"},
        BreakCase{"NoBreakAtAnIdeographicSpaceBeforeAComma", "一二　，", 6, "一|二　，"},
        BreakCase{"SpacesAndAFullStopThatFitStay", "一 。", 5, "一 。"},
        BreakCase{"ForcedBreakKeepsAWordThatFitsWhole", "abc  .", 4, "abc|."},
        BreakCase{"ForcedBreakPrefersSpacesBeforeAWord", "ab cd  )", 6, "ab|cd  )"},
        // Characters of several code points are never split, and marks stay on their letters.
        BreakCase{"MarksStayOnTheirLetters", "e\u0301e\u0301e\u0301", 3, "e\u0301|e\u0301|e\u0301"},
        // A line separator ends a line wherever it stands; it is not shown.
        BreakCase{"LineSeparatorEndsALine", "ab\u2028cd", 10, "ab|cd"},
        BreakCase{"SpacesBeforeAWordStillBreak", "ab  cd", 4, "ab|cd"}),
    [](const auto& info) { return std::string(info.param.name); });

// At any width that holds the longest run that may not be split (here "的）……", six columns), no
// line starts with closing punctuation, every character stays, in order, and no line is wider
// than asked.
TEST(LineBreaker, NoLineStartsWithClosingPunctuationAtAnyWidth)
{
    const std::u32string text = decode("这一局太险了，我差点就在最后一堵墙那里赢了你！再来一局吧？这次我要选最上面那条线、"
                                       "看看你还能不能跟上我的速度。「好的」（真的）……");
    const std::vector<double> advances = advancesOf(text);
    for (double width = 6; width <= 60; width += 1) {
        SCOPED_TRACE(width);
        std::u32string joined;
        for (const LineBreaker::Line& line : LineBreaker::wrap(text, advances, width)) {
            ASSERT_LT(line.begin, line.end);
            EXPECT_FALSE(LineBreaker::isClosingPunctuation(text[line.begin])) << encode(text.substr(line.begin));
            double lineWidth = 0;
            for (size_t i = line.begin; i < line.end; ++i)
                lineWidth += advances[i];
            EXPECT_LE(lineWidth, width) << encode(text.substr(line.begin, line.end - line.begin));
            joined += text.substr(line.begin, line.end - line.begin);
        }
        EXPECT_EQ(joined, text);
    }
}

// Random lines of letters, spaces, CJK and closing punctuation at random widths: every visible
// character is kept, in order, with only spaces left out between lines; no line is wider than
// asked unless it holds one character; and a line starts with closing punctuation only after a
// line of at most one character (besides the spaces a paragraph starts with), where no earlier
// break was left, or where the break is at spaces (the word before them is kept whole).
TEST(LineBreaker, RandomLinesKeepClosingPunctuationOffALinesStart)
{
    const std::u32string alphabet = decode("ab )..一二。，　");
    std::mt19937 random(80);
    for (int round = 0; round < 20000; ++round) {
        std::u32string text;
        const int length = std::uniform_int_distribution<int>(1, 16)(random);
        for (int k = 0; k < length; ++k)
            text.push_back(alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)]);
        const double width = std::uniform_int_distribution<int>(1, 12)(random);
        const std::vector<double> advances = advancesOf(text);
        const std::vector<LineBreaker::Line> lines = LineBreaker::wrap(text, advances, width);
        const std::string trace = "'" + encode(text) + "' at width " + std::to_string(width);

        size_t at = 0;
        for (size_t k = 0; k < lines.size(); ++k) {
            const LineBreaker::Line& line = lines[k];
            ASSERT_LE(at, line.begin) << trace;
            ASSERT_LE(line.begin, line.end) << trace;
            for (; at < line.begin; ++at)
                ASSERT_TRUE(LineBreaker::isBreakingSpace(text[at])) << trace << ": a character is lost";
            at = line.end;
            double lineWidth = 0;
            for (size_t i = line.begin; i < line.end; ++i)
                lineWidth += advances[i];
            if (line.end - line.begin > 1) {
                ASSERT_LE(lineWidth, width) << trace;
            }
            if (k > 0 && line.begin < line.end && LineBreaker::isClosingPunctuation(text[line.begin]) &&
                line.begin == lines[k - 1].end) {
                // The spaces a paragraph starts with stay, and are not counted.
                size_t first = lines[k - 1].begin;
                while (first < lines[k - 1].end && LineBreaker::isBreakingSpace(text[first]))
                    ++first;
                ASSERT_LE(lines[k - 1].end - first, 1u) << trace << ": line " << k;
            }
        }
        for (; at < text.size(); ++at)
            ASSERT_TRUE(LineBreaker::isBreakingSpace(text[at])) << trace << ": a character is lost";
    }
}

// Text for a place that draws it unwrapped: lines of at most the columns asked for, cut at
// spaces, line feeds kept, nothing lost, and Chinese cut between characters but never before
// its closing punctuation.
TEST(LineBreaker, WrapsToColumnsForTextShownUnwrapped)
{
    const std::string english = "The settings folder /home/someone/.local/share/lineheroes/ cannot be written to "
                                "(Permission denied). Best times and unlocks from now on are lost when the game ends.";
    const std::string chinese = "设置文件夹/home/someone/.local/share/lineheroes/无法写入（Permission denied）。"
                                "从现在起，最佳纪录和解锁的难度会在游戏结束时丢失。";
    for (const std::string& text : {english, chinese, english + "\n\n" + chinese}) {
        const std::string wrapped = LineBreaker::wrapToColumns(text, 60);
        std::string joined;
        size_t lines = 0;
        for (size_t start = 0; start <= wrapped.size();) {
            size_t end = wrapped.find('\n', start);
            if (end == std::string::npos)
                end = wrapped.size();
            const std::u32string line = decode(wrapped.substr(start, end - start));
            double columns = 0;
            for (char32_t c : line)
                columns += LineBreaker::isCJK(c) ? 2 : 1;
            EXPECT_LE(columns, 60) << encode(line);
            if (!line.empty()) {
                EXPECT_FALSE(LineBreaker::isClosingPunctuation(line[0])) << encode(line);
            }
            ++lines;
            start = end + 1;
        }
        EXPECT_GE(lines, 3u) << wrapped;
        // Only spaces became line feeds.
        std::string flat = wrapped, original = text;
        for (std::string* s : {&flat, &original})
            for (char& c : *s)
                if (c == '\n' || c == ' ')
                    c = '_';
        std::string squeezed;
        for (char c : flat)
            if (c != '_')
                squeezed += c;
        std::string expected;
        for (char c : original)
            if (c != '_')
                expected += c;
        EXPECT_EQ(squeezed, expected);
    }
    EXPECT_EQ(LineBreaker::wrapToColumns("short", 60), "short");
    EXPECT_EQ(LineBreaker::wrapToColumns("a\nb", 60), "a\nb");
    EXPECT_EQ(LineBreaker::wrapToColumns("", 60), "");
    EXPECT_EQ(LineBreaker::wrapToColumns("x\xff y", 3), "x\xff\ny");
}

// Where ICU's rules (and so the engine's) knowingly differ from this file: a hyphen that starts
// a word stays with it ("-a"; Unicode's later rule for word-initial hyphens, which ICU follows
// already), and a full stop, comma or hyphen stays with the digit after it ("a.2", ",0"; the
// plain form of the number rule, where the file follows the longer regular expression), and a
// full stop that starts a number after a space goes to the next line with it. None touches
// Chinese text.
bool isKnownDifference(const std::u32string& text, const std::vector<bool>& expected, const std::vector<bool>& got)
{
    for (size_t i = 1; i < expected.size(); ++i) {
        if (expected[i] == got[i])
            continue;
        if (got[i]) {
            // Unicode's later rule again: after a space, a full stop or comma that starts a
            // number (" .35") starts it on the next line with it.
            const bool numberAfterSpace = i + 1 < text.size() && (text[i] == '.' || text[i] == ',') &&
                                          text[i + 1] >= '0' && text[i + 1] <= '9' && text[i - 1] == ' ';
            if (!numberAfterSpace)
                return false;
            continue;
        }
        if (i >= text.size())
            return false;
        size_t before = i - 1;
        while (before > 0 && text[before] == 0x0308)
            --before;
        const char32_t mark = text[before];
        const bool digitAfter = text[i] >= '0' && text[i] <= '9';
        const bool wordInitialHyphen = mark == '-' && before == 0;
        if (!((mark == '-' || mark == ',' || mark == '.') && digitAfter) && !wordInitialHyphen)
            return false;
    }
    return true;
}

// Every case of Unicode's own line break tests, through the call the engine wraps lines with.
TEST(LineBreaker, FollowsUnicodesLineBreakTests)
{
    const std::string path = engine_test::unicodeTestFilePath("LineBreakTest.txt");
    const std::vector<engine_test::UnicodeBreakCase> cases = engine_test::readUnicodeBreakTests(path);
    ASSERT_GT(cases.size(), 7000u) << path << " (from the unicode-data package) is missing or unreadable";
    size_t known = 0;
    for (const engine_test::UnicodeBreakCase& c : cases) {
        const std::vector<UnicodeBreaks::Boundary> breaks = LineBreaker::opportunities(c.text);
        std::vector<bool> got(c.text.size() + 1, false);
        for (size_t i = 1; i < got.size(); ++i)
            got[i] = breaks[i] != UnicodeBreaks::None;
        std::vector<bool> expected = c.breakBefore;
        expected[0] = false; // the file marks no break before the first character; nor does the engine
        if (got == expected)
            continue;
        if (isKnownDifference(c.text, expected, got)) {
            ++known;
            continue;
        }
        ADD_FAILURE() << "line " << c.line << ": expected " << engine_test::describeBreaks(c.text, expected)
                      << "\n got " << engine_test::describeBreaks(c.text, got) << "\n" << c.comment;
    }
    // The known differences are few; a new ICU that has more would be looked at.
    EXPECT_LE(known, 30u) << "of " << cases.size();
}

} // namespace
