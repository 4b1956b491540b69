#include "engine/base/Base64.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ostream>
#include <string>

using engine::base64Decode;

namespace {

struct Decoded
{
    int length = -1;
    bool hasBuffer = false;
    std::string bytes;
};

Decoded decode(const std::string& text)
{
    unsigned char* out = reinterpret_cast<unsigned char*>(&out); // not null, so a reset shows
    Decoded d;
    d.length = base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<unsigned int>(text.size()), &out);
    d.hasBuffer = out != nullptr;
    if (out && d.length > 0)
        d.bytes.assign(reinterpret_cast<const char*>(out), static_cast<size_t>(d.length));
    std::free(out);
    return d;
}

struct Case
{
    const char* name;
    std::string text;
    std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class Base64DecodeTest : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(Base64DecodeTest, DecodesTheExpectedBytes)
{
    const Case& c = GetParam();
    const Decoded d = decode(c.text);
    EXPECT_TRUE(d.hasBuffer);
    EXPECT_EQ(d.length, static_cast<int>(c.expected.size()));
    EXPECT_EQ(d.bytes, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Base64DecodeTest,
    ::testing::Values(Case{"Full", "TWFu", "Man"}, Case{"TwoGroups", "TWFuTWFu", "ManMan"},
                      Case{"TwoPendingBeforePad", "TWE=", "Ma"}, Case{"ThreePendingBeforePad", "TWE=", "Ma"},
                      Case{"OnePadTwoBytes", "TWFuTQ==", "ManM"}, Case{"ThreePending", "TWFuTWE=", "ManMa"},
                      Case{"WholeAlphabetEnds", "+/8=", std::string("\xfb\xff", 2)},
                      Case{"SkipsOutsideAlphabet", "TW\nFu\r\n TW E=", "ManMa"},
                      Case{"StopsAtFirstPad", "TWE=TWFu", "Ma"},
                      // An incomplete last group without padding is dropped.
                      Case{"DropsPendingWithoutPad", "TWFuTW", "Man"}, Case{"DropsOneWithoutPad", "TWFuT", "Man"},
                      Case{"ZeroBytes", "AAAA", std::string(3, '\0')}, Case{"Empty", "", ""},
                      Case{"OnlyPad", "=", ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Base64DecodeErrorTest, SinglePendingCharacterBeforePadFails)
{
    for (const char* text : {"T=", "TWFuT=", "TWFuT==", "TWFu\nT\n="}) {
        const Decoded d = decode(text);
        EXPECT_EQ(d.length, 0) << text;
        EXPECT_FALSE(d.hasBuffer) << text;
    }
}

TEST(Base64DecodeErrorTest, NullArgumentsFailWithoutTouchingMemory)
{
    unsigned char* out = reinterpret_cast<unsigned char*>(&out);
    EXPECT_EQ(base64Decode(nullptr, 4, &out), 0);
    EXPECT_EQ(out, nullptr);
    const unsigned char text[] = "TWFu";
    EXPECT_EQ(base64Decode(text, 4, nullptr), 0);
}

TEST(Base64DecodeErrorTest, InputWhoseOutputCannotBeCountedIsRefused)
{
    // 4 GiB of text would decode past INT_MAX bytes; the length alone must refuse it, before
    // any byte is read (the pointer is to 4 bytes only).
    const unsigned char text[] = "TWFu";
    unsigned char* out = reinterpret_cast<unsigned char*>(&out);
    EXPECT_EQ(base64Decode(text, UINT_MAX, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST(Base64DecodeTest, BufferHoldsThreeQuartersOfTheInputPlusOne)
{
    // Every output byte lands inside the promised size: ASan reports a write past it.
    std::string text(4000, 'A');
    const Decoded d = decode(text);
    EXPECT_EQ(d.length, 3000);
}
