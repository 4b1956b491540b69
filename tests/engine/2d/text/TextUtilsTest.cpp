/*
 * Checks the text helpers against fixed tables: UTF-8 to UTF-16 decoding and how it replaces
 * broken bytes, UTF-16 to UTF-8 encoding and its surrogate rules, code-point lengths, the space
 * and CJK classes, trimming, and Base64 decoding. The text converters return buffers released with
 * delete[], while base64Decode's output is released with std::free, and each test follows that
 * split.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/Base64.h"
#include "engine/2d/text/TextUtils.h"

using namespace engine;

namespace {

std::vector<unsigned short> toUtf16(const std::string& bytes)
{
    // A length of -1 makes the converter read up to the zero terminator, and count comes back as
    // the number of units before the terminator it appends.
    int count = -1;
    unsigned short* units = utf8ToUtf16(bytes.c_str(), -1, &count);
    std::vector<unsigned short> out;
    // A null result and an empty non-null one both become an empty vector, so the "empty" case
    // passes either way.
    if (!units)
        return out;
    EXPECT_EQ(units[count], 0) << "not zero-terminated";
    out.assign(units, units + count);
    delete[] units;
    return out;
}

} // namespace

TEST(TextUtilsTest, Utf8ToUtf16DecodesTheTableIncludingInvalidBytes)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<unsigned short> units;
    };
    // Each malformed lead or cut sequence becomes 0xFFFF: "\xC3\x41z" gives 0xFFFF for the lead,
    // then 'A', because 0x41 is no continuation and is decoded afresh, then 'z'. A lead with one
    // good continuation, as in "\xE4\xB8x", still costs a single 0xFFFF, not one per byte.
    const Case cases[] = {
        {"ascii", "Ab 1", {'A', 'b', ' ', '1'}},
        {"two bytes", "\xC3\xA9", {0xE9}},
        {"three bytes", "\xE4\xB8\xAD", {0x4E2D}},
        {"astral keeps low 16 bits", "\xF0\x9F\x98\x80", {0xF600}},
        {"lone continuation", "\x80", {0xFFFF}},
        {"FE and FF leads", "\xFE\xFFx", {0xFFFF, 0xFFFF, 'x'}},
        // A broken character is replaced alone: the byte that broke it starts the next one.
        {"bad continuation", "\xC3\x41z", {0xFFFF, 'A', 'z'}},
        {"a lone lead inside a word", "caf\xE9 au lait",
         {'c', 'a', 'f', 0xFFFF, ' ', 'a', 'u', ' ', 'l', 'a', 'i', 't'}},
        {"broken after a good continuation", "\xE4\xB8x", {0xFFFF, 'x'}},
        {"a lead before a good character", "\xE9\xC3\xA9", {0xFFFF, 0xE9}},
        {"a lone lead before the end", "a\xE9" "b", {'a', 0xFFFF, 'b'}},
        {"cut by the terminator", "a\xE4\xB8", {'a', 0xFFFF}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toUtf16(c.bytes), c.units);
    }
}

TEST(TextUtilsTest, Utf8ToUtf16NeverReadsPastTheTerminator)
{
    // A four-byte lead as the last byte before the zero, in an exact-size heap block, so
    // AddressSanitizer catches any read beyond it.
    char* text = static_cast<char*>(std::malloc(2));
    // A four-byte lead wants three continuations, but the block holds only the lead and the zero,
    // so any look-ahead past the zero leaves the allocation.
    text[0] = '\xF0';
    text[1] = 0;
    int count = 0;
    unsigned short* units = utf8ToUtf16(text, -1, &count);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(units[0], 0xFFFF);
    delete[] units;
    std::free(text);
}

TEST(TextUtilsTest, Utf16ToUtf8JoinsPairsAndRefusesLoneSurrogates)
{
    // The pair D83D DE00 becomes one four-byte sequence, so written is 1 + 4 + 2 = 7 bytes, and
    // read counts all four units before the terminator.
    const unsigned short pair[] = {'a', 0xD83D, 0xDE00, 0xE9, 0};
    int read = 0;
    int written = 0;
    char* utf8 = utf16ToUtf8(pair, -1, &read, &written);
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, "a\xF0\x9F\x98\x80\xC3\xA9");
    EXPECT_EQ(read, 4);
    EXPECT_EQ(written, 7);
    delete[] utf8;

    const unsigned short lowFirst[] = {'a', 0xDC00, 'b', 0};
    // With no counters passed, an unpaired surrogate fails the whole conversion with null, whether
    // it is a low one first or a high one followed by a non-surrogate.
    EXPECT_EQ(utf16ToUtf8(lowFirst), nullptr);
    const unsigned short highThenOther[] = {0xD800, 'b', 0};
    EXPECT_EQ(utf16ToUtf8(highThenOther), nullptr);

    // A high surrogate at the very end: null, unless the caller counts what was read.
    const unsigned short highAtEnd[] = {'x', 0xD800, 0};
    EXPECT_EQ(utf16ToUtf8(highAtEnd), nullptr);
    // Passing read turns the dangling high surrogate into a stop: the output holds what came
    // before it, and read is 1, where conversion ended.
    char* partial = utf16ToUtf8(highAtEnd, -1, &read);
    ASSERT_NE(partial, nullptr);
    EXPECT_STREQ(partial, "x");
    EXPECT_EQ(read, 1);
    delete[] partial;
}

TEST(TextUtilsTest, UnicharToUtf8LengthsFollowTheCodePoint)
{
    const struct
    {
        unsigned int c;
        int n;
    } cases[] = {{0x41, 1}, {0x7FF, 2}, {0x800, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x1FFFFF, 4}, {0x200000, 5},
                 {0x3FFFFFF, 5}, {0x4000000, 6}};
    for (const auto& c : cases) {
        char out[6];
        EXPECT_EQ(unicharToUtf8(c.c, nullptr), c.n) << std::hex << c.c;
        EXPECT_EQ(unicharToUtf8(c.c, out), c.n) << std::hex << c.c;
    }
    char out[6];
    unicharToUtf8(0x4E2D, out);
    EXPECT_EQ(std::string(out, 3), "\xE4\xB8\xAD");
}

TEST(TextUtilsTest, SpaceAndCJKClassesAndTrimming)
{
    // The lists pin the edges of the classes: 0x200A is a space but 0x200B is not, and 0x9FBF is
    // CJK but 0x9FC0 is not.
    for (unsigned short c : {0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(isUnicodeSpace(c)) << std::hex << c;
    for (unsigned short c : std::initializer_list<unsigned short>{0x08, 0x0E, 'a', 0x200B, 0x3001})
        EXPECT_FALSE(isUnicodeSpace(c)) << std::hex << c;
    for (unsigned short c : {0x2E80, 0x3042, 0x4E2D, 0x9FBF, 0xAC00, 0xF900, 0xFE30})
        EXPECT_TRUE(isCJKUnicode(c)) << std::hex << c;
    for (unsigned short c : std::initializer_list<unsigned short>{'a', 0x2FE0, 0x9FC0, 0xD7B0, 0xFE50})
        EXPECT_FALSE(isCJKUnicode(c)) << std::hex << c;

    std::vector<unsigned short> text = {'a', ' ', 'b', ' ', 0x3000, '\t'};
    // Trailing spaces of any listed kind are cut, here 0x3000 and the tab, while the inner space
    // stays.
    trimUTF16Vector(text);
    EXPECT_EQ(text, (std::vector<unsigned short>{'a', ' ', 'b'}));
    // The result is the index of the last element unequal to the character: 1 in "a b". It is -1
    // when every element matches.
    EXPECT_EQ(findLastNotChar(text, 'b'), 1);
    EXPECT_EQ(findLastNotChar({' ', ' '}, ' '), -1);
}

TEST(TextUtilsTest, Base64DecodesAndHandlesPadding)
{
    struct Case
    {
        const char* name;
        std::string in;
        int length;
        std::string out;
    };
    // Bytes outside the alphabet are skipped and decoding stops at the first "=". A trailing
    // partial group without "=" is dropped, so "TWFuTW" yields only the 3 bytes of "TWFu".
    const Case cases[] = {
        {"whole groups", "TWFu", 3, "Man"},
        {"two pending before =", "TWE=", 2, "Ma"},
        {"three pending before =", "TWFuTWE=", 5, "ManMa"},
        {"stops at the first =", "TQ==TWFu", 1, "M"},
        {"skips bytes outside the alphabet", "T W\nF*u", 3, "Man"},
        {"drops pending without =", "TWFuTW", 3, "Man"},
        {"empty", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char* out = nullptr;
        const int n = base64Decode(reinterpret_cast<const unsigned char*>(c.in.data()),
                                   static_cast<unsigned>(c.in.size()), &out);
        ASSERT_EQ(n, c.length);
        // Even empty input yields a non-null block, which is released with std::free.
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.out);
        std::free(out);
    }

    // One pending character before "=" cannot make a byte.
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(base64Decode(reinterpret_cast<const unsigned char*>("TWFuT="), 6, &out), 0);
    EXPECT_EQ(out, nullptr);
}
