#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/FittedText.h"
#include "engine/base/Graphemes.h"

namespace {

namespace F = engine::FittedText;

const std::string kEllipsis = "\xE2\x80\xA6"; // three bytes
// "woman, ZWJ, woman, ZWJ, girl": one character of 18 bytes.
const std::string kFamilyOfThree = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kFlag = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";

struct FitCase
{
    const char* what;
    std::string text;
    size_t room; // bytes: a candidate fits when it has at most this many
    std::string shown;
};

void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.what;
}

class FittedTextTest : public ::testing::TestWithParam<FitCase>
{
};

// The text whole when it fits; else the longest start of whole characters that fits with the
// ellipsis, no blank left before it; the ellipsis alone when nothing fits.
TEST_P(FittedTextTest, TheLongestStartOfWholeCharactersThatFits)
{
    const FitCase& c = GetParam();
    size_t asked = 0;
    const std::string shown = F::shortened(c.text, [&](const std::string& candidate) {
        ++asked;
        return candidate.size() <= c.room;
    });
    EXPECT_EQ(shown, c.shown);
    // Halving: a few asks, not one per character.
    EXPECT_LE(asked, 2 + 2 * static_cast<size_t>(std::log2(c.text.size() + 1)));
    if (shown == c.text || shown == kEllipsis)
        return;
    // One more whole character (past the blanks dropped before the ellipsis) would not fit.
    const std::string kept = shown.substr(0, shown.size() - kEllipsis.size());
    const std::vector<size_t> ends = engine::Graphemes::ends(c.text);
    size_t next = 0;
    size_t begin = 0;
    for (size_t end : ends) {
        const std::string character = c.text.substr(begin, end - begin);
        begin = end;
        if (end > kept.size() && character != " " && character != "\xE3\x80\x80") {
            next = end;
            break;
        }
    }
    ASSERT_GT(next, 0u);
    EXPECT_GT(next + kEllipsis.size(), c.room);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FittedTextTest,
    ::testing::Values(FitCase{"fits", "Ann", 3, "Ann"},
                      FitCase{"letters", "Bartholomew", 8, "Barth" + kEllipsis},
                      FitCase{"no blank before the ellipsis", "Ann Lee", 6, "Ann" + kEllipsis},
                      FitCase{"no wide blank either", "Ann\xE3\x80\x80\xE3\x80\x80Lee", 11, "Ann" + kEllipsis},
                      FitCase{"a family is kept whole", "a" + kFamilyOfThree + "bcdef", 22, "a" + kFamilyOfThree + kEllipsis},
                      FitCase{"or left out", "a" + kFamilyOfThree + "bcdef", 21, "a" + kEllipsis},
                      FitCase{"a flag is never halved", "ab" + kFlag + kFlag, 17, "ab" + kFlag + kEllipsis},
                      FitCase{"marks stay on their letter", "xe\xCC\x81\xCC\x81yzw", 8, "x" + kEllipsis},
                      FitCase{"chinese", "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B", 10,
                              "\xE4\xB8\x80\xE4\xBA\x8C" + kEllipsis},
                      FitCase{"nothing fits", "Bartholomew", 2, kEllipsis},
                      FitCase{"only the ellipsis fits", "Bartholomew", 3, kEllipsis}),
    [](const ::testing::TestParamInfo<FitCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

} // namespace
