/*
 * Checks how the reference-counted string reads its text as numbers and booleans, builds text with
 * printf-style formatting including truncation and conversion failure, compares for equality, and
 * clones itself. The fixture only destroys the pool manager, which releases the strings that
 * create, createWithFormat and clone placed in the pool.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/RefString.h"
#include "tests/engine/base/CountingRef.h"

using engine::__String;

namespace {

class RefStringTest : public ::testing::Test
{
protected:
    void TearDown() override { engine::PoolManager::destroyInstance(); }
};

// One row of expected readings for a given text, checked through every accessor.
struct Conversion
{
    const char* text;
    int intValue;
    double doubleValue;
    bool boolValue;
};

} // namespace

TEST_F(RefStringTest, NumericAndBooleanReadings)
{
    // Numbers read only the leading part after spaces, so "12abc" is 12 and "3.75" reads as int 3.
    // Only the empty string, "0" and the exact lowercase "false" read as false, so "False", "no",
    // "abc" and even "0.0" read as true.
    const Conversion table[] = {
        {"", 0, 0.0, false},
        {"0", 0, 0.0, false},
        {"false", 0, 0.0, false},
        {"False", 0, 0.0, true},
        {"FALSE", 0, 0.0, true},
        {"no", 0, 0.0, true},
        {"true", 0, 0.0, true},
        {"1", 1, 1.0, true},
        {"12abc", 12, 12.0, true},
        {"-7", -7, -7.0, true},
        {"  42", 42, 42.0, true},
        {"3.75", 3, 3.75, true},
        {"0.0", 0, 0.0, true},
        {"1e3", 1, 1000.0, true},
        {"abc", 0, 0.0, true},
    };
    for (const auto& row : table)
    {
        __String s(row.text);
        EXPECT_EQ(s.intValue(), row.intValue) << '"' << row.text << '"';
        EXPECT_DOUBLE_EQ(s.doubleValue(), row.doubleValue) << '"' << row.text << '"';
        // floatValue must match the double reading narrowed to float.
        EXPECT_FLOAT_EQ(s.floatValue(), static_cast<float>(row.doubleValue)) << '"' << row.text << '"';
        EXPECT_EQ(s.boolValue(), row.boolValue) << '"' << row.text << '"';
    }
}

TEST_F(RefStringTest, CreateIsAutoreleasedWithCountOne)
{
    __String* s = __String::create("hello");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->getCString(), "hello");
    EXPECT_EQ(s->length(), 5u);
    EXPECT_EQ(s->getReferenceCount(), 1u);
    EXPECT_TRUE(engine::PoolManager::getInstance()->getCurrentPool()->contains(s));
}

TEST_F(RefStringTest, CreateWithFormatUsesPrintfRules)
{
    // Output follows printf conversions, so %f gives six decimals, as in "1.500000".
    EXPECT_STREQ(__String::createWithFormat("%d", 42)->getCString(), "42");
    EXPECT_STREQ(__String::createWithFormat("%f", 1.5)->getCString(), "1.500000");
    EXPECT_STREQ(__String::createWithFormat("%.3f", 2.0)->getCString(), "2.000");
    EXPECT_STREQ(__String::createWithFormat("%s-%s", "a", "b")->getCString(), "a-b");
    EXPECT_STREQ(__String::createWithFormat("%s", "")->getCString(), "");
}

TEST_F(RefStringTest, FormattedTextIsCutAtTheBufferSize)
{
    const std::string longText(200000, 'x');
    __String* s = __String::createWithFormat("%s", longText.c_str());
    // 200000 characters come back as exactly 102399, so everything past that length is dropped
    // rather than the call failing.
    EXPECT_EQ(s->length(), 102399u);
}

TEST_F(RefStringTest, AFailedConversionGivesAnEmptyStringNotTheBuffer)
{
    // The C locale has no multibyte form for this wide character, so the conversion fails.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    // Changed only around the call and restored right after, so other tests keep the previous
    // locale.
    std::setlocale(LC_CTYPE, "C");
    __String* s = __String::createWithFormat("%ls", L"\u00e9");
    std::setlocale(LC_CTYPE, saved.c_str());
    ASSERT_NE(s, nullptr);
    // The failed conversion yields an empty string instead of null or leftover buffer contents.
    EXPECT_STREQ(s->getCString(), "");
    EXPECT_EQ(s->length(), 0u);
}

TEST_F(RefStringTest, EqualityNeedsAStringOfTheSameText)
{
    __String a("same");
    __String b("same");
    __String c("other");
    engine_test::CountingRef notAString;
    EXPECT_TRUE(a.isEqual(&b));
    EXPECT_TRUE(a.isEqual(&a));
    EXPECT_FALSE(a.isEqual(&c));
    EXPECT_FALSE(a.isEqual(nullptr));
    // A Ref that is not a __String never compares equal, and neither does null.
    EXPECT_FALSE(a.isEqual(&notAString));
}

TEST_F(RefStringTest, CloneIsANewAutoreleasedStringWithTheSameText)
{
    __String original("copy me");
    // Cloning a stack object still returns a separate autoreleased string with count 1 and equal
    // text.
    __String* copy = original.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &original);
    EXPECT_TRUE(copy->isEqual(&original));
    EXPECT_EQ(copy->getReferenceCount(), 1u);
    EXPECT_TRUE(engine::PoolManager::getInstance()->getCurrentPool()->contains(copy));
}
