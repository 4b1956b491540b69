#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/Graphemes.h"
#include "tests/support/UnicodeBreakTestFile.h"

namespace {

namespace G = engine::Graphemes;

// "woman, ZWJ, woman, ZWJ, girl, ZWJ, boy": one family.
const std::string kFamily = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D"
                            "\xF0\x9F\x91\xA6";

// The characters of a text as a reader counts them.
std::vector<std::string> characters(const std::string& text)
{
    std::vector<std::string> out;
    size_t begin = 0;
    for (size_t end : G::ends(text)) {
        out.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return out;
}

struct SplitCase
{
    const char* what;
    std::string text;
    std::vector<std::string> characters;
};

class GraphemeSplit : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(GraphemeSplit, CharactersAreWhatAReaderSees)
{
    EXPECT_EQ(characters(GetParam().text), GetParam().characters);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GraphemeSplit,
    ::testing::Values(
        SplitCase{"empty", "", {}},
        SplitCase{"ascii", "ab c", {"a", "b", " ", "c"}},
        SplitCase{"chinese", "你好", {"你", "好"}},
        SplitCase{"combining marks", "e\xCC\x81\xCC\xA7x", {"e\xCC\x81\xCC\xA7", "x"}},
        SplitCase{"family", kFamily + "a", {kFamily, "a"}},
        SplitCase{"skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "!"}},
        SplitCase{"variation selector", "\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x9D\xA4",
                  {"\xE2\x9D\xA4\xEF\xB8\x8F", "\xE2\x9D\xA4"}},
        // Three flag letters: a flag, then one letter alone.
        SplitCase{"flags", "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xAB",
                  {"\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3", "\xF0\x9F\x87\xAB"}},
        // A joiner after a letter joins nothing that follows.
        SplitCase{"joiner after a letter", "a\xE2\x80\x8D\xF0\x9F\x91\xA6",
                  {"a\xE2\x80\x8D", "\xF0\x9F\x91\xA6"}},
        SplitCase{"hangul jamo", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8\xEA\xB0\x80",
                  {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "\xEA\xB0\x80"}},
        SplitCase{"line ends", "a\r\n\nb", {"a", "\r\n", "\n", "b"}},
        // A broken byte is a character of its own, never a reason to stop.
        SplitCase{"malformed", "a\xF0\x9F" "b", {"a", "\xF0", "\x9F", "b"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

TEST(Graphemes, ACutNeverLeavesADanglingJoiner)
{
    const std::string name = "Ann" + kFamily;
    for (size_t limit = 0; limit < name.size(); ++limit) {
        const std::string kept = G::cut(name, limit);
        EXPECT_LE(kept.size(), limit);
        EXPECT_TRUE(kept.size() <= 3 || kept == name) << "cut at " << limit << " keeps part of the family";
    }
    EXPECT_EQ(G::cut(name, name.size()), name);
    EXPECT_EQ(G::cut("Ann", 2), "An");
}

// Every case of Unicode's own grapheme break tests, through the calls the engine cuts text with.
TEST(Graphemes, FollowUnicodesGraphemeBreakTests)
{
    const std::string path = engine_test::unicodeTestFilePath("GraphemeBreakTest.txt");
    const std::vector<engine_test::UnicodeBreakCase> cases = engine_test::readUnicodeBreakTests(path);
    ASSERT_GT(cases.size(), 500u) << path << " (from the unicode-data package) is missing or unreadable";
    size_t wrong = 0;
    for (const engine_test::UnicodeBreakCase& c : cases) {
        // Over UTF-8, as callers ask: the byte offsets where characters end.
        const std::string text = engine_test::utf8Of(c.text);
        std::vector<bool> got(c.text.size() + 1, false);
        got[0] = true;
        std::vector<size_t> codePointEnds; // byte offset after each code point
        for (char32_t cp : c.text)
            codePointEnds.push_back((codePointEnds.empty() ? 0 : codePointEnds.back()) + engine_test::utf8Of(std::u32string(1, cp)).size());
        for (size_t end : G::ends(text)) {
            for (size_t i = 0; i < codePointEnds.size(); ++i)
                if (codePointEnds[i] == end)
                    got[i + 1] = true;
        }
        // And over code points, as the renderer asks.
        const std::vector<bool> starts = G::starts(c.text);
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_EQ(starts[i], c.breakBefore[i]) << "line " << c.line << ": " << engine_test::describeBreaks(c.text, c.breakBefore);
        if (got != c.breakBefore) {
            ++wrong;
            ADD_FAILURE() << "line " << c.line << ": expected " << engine_test::describeBreaks(c.text, c.breakBefore)
                          << "\n got " << engine_test::describeBreaks(c.text, got) << "\n" << c.comment;
        }
    }
    EXPECT_EQ(wrong, 0u) << "of " << cases.size();
}

} // namespace

