/*
 * Tests PropertyList::parse and PropertyList::serialize, which convert between XML property-list
 * text and trees of engine Value. On the reading side, the tests cover the element-to-type table,
 * dates and data being dropped, booleans read as integers unless asked otherwise, failure leaving
 * the output null, a nesting limit, text split into CDATA and comment pieces that is joined before
 * conversion, and numbers that saturate when out of range. On the writing side, they cover sorted
 * keys, kinds that are skipped, an empty result for trees deeper than the limit or strings with a
 * zero byte, and exact round trips of doubles and strings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/base/PropertyList.h"

using engine::Value;
using engine::ValueMap;
using engine::ValueVector;
namespace PropertyList = engine::PropertyList;

namespace {

// Wraps a body in the XML declaration and the plist root, so each case only spells out the inner
// element.
std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

// Uses AsIntegers unless a test asks otherwise, so true and false read back as 1 and 0.
bool parseText(const std::string& text, Value& out,
               PropertyList::Booleans booleans = PropertyList::Booleans::AsIntegers)
{
    return PropertyList::parse(text.data(), text.size(), out, booleans);
}

} // namespace

// element is the XML of one value, parsed as the value of key "k" inside a dict root.
struct TypeCase
{
    const char* element;
    Value::Type type;
    const char* text; // asString of the result
};

void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << c.element;
}

class PlistTypeTableTest : public ::testing::TestWithParam<TypeCase>
{
};

TEST_P(PlistTypeTableTest, ElementBecomesTheTabledValue)
{
    Value root;
    // The element becomes the value of key "k", so the result is reached through a one-entry map.
    ASSERT_TRUE(parseText(plist(std::string("<dict><key>k</key>") + GetParam().element + "</dict>"), root));
    ASSERT_EQ(root.getType(), Value::Type::MAP);
    const ValueMap& map = root.asValueMap();
    ASSERT_EQ(map.count("k"), 1u);
    EXPECT_EQ(map.at("k").getType(), GetParam().type);
    EXPECT_EQ(map.at("k").asString(), GetParam().text);
}

// Strings keep surrounding spaces and have entities decoded, integers may carry surrounding white
// space, and asString prints doubles with sixteen decimals, so 2.5 reads as "2.5000000000000000".
INSTANTIATE_TEST_SUITE_P(
    Table, PlistTypeTableTest,
    ::testing::Values(TypeCase{"<string>caf\xC3\xA9 &amp; co</string>", Value::Type::STRING, "caf\xC3\xA9 & co"},
                      TypeCase{"<string></string>", Value::Type::STRING, ""},
                      TypeCase{"<string>  spaced  </string>", Value::Type::STRING, "  spaced  "},
                      TypeCase{"<true/>", Value::Type::INTEGER, "1"}, TypeCase{"<false/>", Value::Type::INTEGER, "0"},
                      TypeCase{"<real>2.5</real>", Value::Type::DOUBLE, "2.5000000000000000"},
                      TypeCase{"<real>-1e3</real>", Value::Type::DOUBLE, "-1000.0000000000000000"},
                      TypeCase{"<integer>42</integer>", Value::Type::INTEGER, "42"},
                      TypeCase{"<integer> -7 </integer>", Value::Type::INTEGER, "-7"}));

TEST(PropertyListTest, DatesAndDataAreLeftOutOfTheirContainers)
{
    Value root;
    ASSERT_TRUE(parseText(plist("<dict><key>when</key><date>2014-01-01T00:00:00Z</date>"
                                "<key>blob</key><data>AAEC</data><key>n</key><integer>3</integer></dict>"),
                          root));
    const ValueMap& map = root.asValueMap();
    // Of three keys only "n" survives; the date and data entries are dropped along with their
    // keys.
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.count("when"), 0u);
    EXPECT_EQ(map.at("n").asInt(), 3);

    ASSERT_TRUE(parseText(plist("<array><data>AA==</data><string>a</string><date>2014-01-01T00:00:00Z</date>"
                                "</array>"),
                          root));
    ASSERT_EQ(root.getType(), Value::Type::VECTOR);
    // In an array, the data and date elements are dropped and only the string remains.
    ASSERT_EQ(root.asValueVector().size(), 1u);
    EXPECT_EQ(root.asValueVector()[0].asString(), "a");
}

TEST(PropertyListTest, NestedContainersConvertRecursively)
{
    Value root;
    ASSERT_TRUE(parseText(plist("<dict><key>frames</key><dict><key>a.png</key><dict><key>rotated</key><false/>"
                                "</dict></dict><key>list</key><array><array><integer>1</integer></array>"
                                "<dict/></array></dict>"),
                          root));
    const ValueMap& map = root.asValueMap();
    const Value& rotated = map.at("frames").asValueMap().at("a.png").asValueMap().at("rotated");
    EXPECT_EQ(rotated.getType(), Value::Type::INTEGER);
    EXPECT_EQ(rotated.asInt(), 0);
    const ValueVector& list = map.at("list").asValueVector();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].asValueVector()[0].asInt(), 1);
    EXPECT_EQ(list[1].getType(), Value::Type::MAP);
}

TEST(PropertyListTest, BooleansCanBeKeptAsBooleans)
{
    Value root;
    ASSERT_TRUE(parseText(plist("<dict><key>t</key><true/></dict>"), root, PropertyList::Booleans::AsBooleans));
    // With AsBooleans, true keeps the BOOLEAN type instead of becoming the integer 1.
    EXPECT_EQ(root.asValueMap().at("t").getType(), Value::Type::BOOLEAN);
    EXPECT_TRUE(root.asValueMap().at("t").asBool());
}

TEST(PropertyListTest, MalformedTextFailsAndLeavesNone)
{
    const char* cases[] = {
        "",
        "not xml at all",
        "<plist version=\"1.0\"><dict><key>a</key><string>x</string>", // truncated
        "<plist><dict><key>a</key></dict></plist>",                      // key without value
        "<plist><dict><string>x</string></dict></plist>",                // value without key
        "<plist><dict><key>a</key><integer>12abc</integer></dict></plist>",
        "<plist><dict><key>a</key><integer></integer></dict></plist>",
        "<plist><dict><key>a</key><real>one</real></dict></plist>",
        "<plist><dict><key>a</key><widget/></dict></plist>",
        "<plist></plist>",
        "<plist><dict/><dict/></plist>",
    };
    for (const char* text : cases) {
        // out starts as 5, so the check proves that a failed parse resets it to null rather than
        // leaving it as it was.
        Value out(5);
        EXPECT_FALSE(parseText(text, out)) << text;
        EXPECT_TRUE(out.isNull()) << text;
    }
    Value out(5);
    // A null buffer of length zero also fails.
    EXPECT_FALSE(PropertyList::parse(nullptr, 0, out));
}

TEST(PropertyListTest, DeepNestingIsRefusedNotOverflowed)
{
    std::string text = "<plist>";
    for (int i = 0; i < 5000; ++i)
        text += "<array>";
    for (int i = 0; i < 5000; ++i)
        text += "</array>";
    text += "</plist>";
    Value out;
    // 5000 nested arrays must make parse return false rather than recurse without bound.
    EXPECT_FALSE(parseText(text, out));
}

TEST(PropertyListTest, TextHeldInSeveralPiecesReadsWhole)
{
    struct Case
    {
        const char* name;
        std::string raw;      // as it stands in the file
        std::string expected; // what it reads as
    };
    for (const Case& c : {Case{"the usual escape of a CDATA end", "<![CDATA[a]]]]><![CDATA[>b]]>", "a]]>b"},
                          Case{"a comment inside", "ab<!-- note -->cd", "abcd"},
                          Case{"text around CDATA", "a<![CDATA[<b>]]>c", "a<b>c"}}) {
        SCOPED_TRACE(c.name);
        Value out;
        // The same raw text serves as the key and as the value, so pieces are joined in keys too;
        // for the first case, CDATA "a]]" followed by ">b" joins to "a]]>b".
        ASSERT_TRUE(parseText(plist("<dict><key>" + c.raw + "</key><string>" + c.raw + "</string></dict>"), out));
        const ValueMap& map = out.asValueMap();
        ASSERT_EQ(map.size(), 1u);
        // On failure the message shows the key that was actually read.
        ASSERT_EQ(map.count(c.expected), 1u) << map.begin()->first;
        EXPECT_EQ(map.at(c.expected).asString(), c.expected);
    }
}

TEST(PropertyListTest, NumbersHeldInSeveralPiecesReadWhole)
{
    struct Case
    {
        const char* name;
        std::string element;
        double expected;
    };
    for (const Case& c : {Case{"integer around a comment", "<integer>1<!-- c -->0</integer>", 10},
                          Case{"real around a comment", "<real>2<!-- c -->.5</real>", 2.5},
                          Case{"integer in CDATA pieces", "<integer><![CDATA[4]]>2</integer>", 42},
                          Case{"real split by two comments", "<real>-1<!--a-->.2<!--b-->5</real>", -1.25}}) {
        SCOPED_TRACE(c.name);
        Value out;
        ASSERT_TRUE(parseText(plist("<array>" + c.element + "</array>"), out));
        ASSERT_EQ(out.asValueVector().size(), 1u);
        EXPECT_DOUBLE_EQ(out.asValueVector()[0].asDouble(), c.expected);
    }
    // Pieces that only make a number together are still checked whole.
    Value out;
    // "1" and "x" join to "1x", which fails as a whole even though "1" alone is a number.
    EXPECT_FALSE(parseText(plist("<array><integer>1<!-- c -->x</integer></array>"), out));
}

namespace {

// Containers `levels` deep, the outermost counting as one; the innermost holds a string.
Value nested(int levels, bool dicts)
{
    // Each pass of the loop wraps the previous value, so levels = 2 with arrays gives [["x"]].
    Value value("x");
    for (int i = 0; i < levels; ++i)
        value = dicts ? Value(ValueMap{{"k", value}}) : Value(ValueVector{value});
    return value;
}

// How deep the containers of a value nest, and the string at the bottom.
int depthOf(const Value& value, std::string* leaf)
{
    // Descends while the current value is a one-entry map or a one-element vector, counting one
    // per level: [["x"]] gives 2 with leaf "x"; a leaf that is not a string reports "".
    int depth = 0;
    const Value* at = &value;
    for (;;) {
        if (at->getType() == Value::Type::MAP && at->asValueMap().size() == 1)
            at = &at->asValueMap().begin()->second;
        else if (at->getType() == Value::Type::VECTOR && at->asValueVector().size() == 1)
            at = &at->asValueVector().front();
        else
            break;
        ++depth;
    }
    *leaf = at->getType() == Value::Type::STRING ? at->asString() : "";
    return depth;
}

} // namespace

TEST(PropertyListTest, NestingIsWrittenOnlyAsDeepAsItReadsBack)
{
    // maxNesting must allow at least 32 levels; a tree exactly that deep must serialize and read
    // back at the same depth, and one level more must serialize to "".
    const int deepest = PropertyList::maxNesting();
    ASSERT_GE(deepest, 32);
    for (bool dicts : {false, true}) {
        SCOPED_TRACE(dicts ? "dictionaries" : "arrays");
        const Value top = nested(deepest, dicts);
        const std::string text =
            dicts ? PropertyList::serialize(top.asValueMap()) : PropertyList::serialize(top.asValueVector());
        ASSERT_NE(text, "");
        Value out;
        ASSERT_TRUE(parseText(text, out));
        std::string leaf;
        EXPECT_EQ(depthOf(out, &leaf), deepest);
        EXPECT_EQ(leaf, "x");

        const Value deeper = nested(deepest + 1, dicts);
        EXPECT_EQ(dicts ? PropertyList::serialize(deeper.asValueMap()) : PropertyList::serialize(deeper.asValueVector()),
                  "");
    }
}

TEST(PropertyListTest, WritingFollowsTheTypeTableAndSkipsUnwritableKinds)
{
    ValueMap map;
    map["int"] = Value(7);
    map["float"] = Value(0.1f);
    map["double"] = Value(0.1);
    map["bool"] = Value(true);
    map["text"] = Value("a<b & \"c\"");
    map["none"] = Value();
    map["byte"] = Value(static_cast<unsigned char>(3));
    map["intmap"] = Value(engine::ValueMapIntKey{{1, Value(1)}});
    map["vec"] = Value(ValueVector{Value(1), Value(), Value("x")});
    map["map"] = Value(ValueMap{{"inner", Value(false)}});

    // Of ten keys, the null, the unsigned char and the int-keyed map are skipped, and the null
    // inside "vec" is dropped.
    const std::string text = PropertyList::serialize(map);
    const size_t boolKey = text.find("<key>bool</key>");
    ASSERT_NE(boolKey, std::string::npos) << text;
    // Skips spaces and newlines after the 15 characters of "<key>bool</key>", then expects the
    // next 7 characters to be "<true/>".
    EXPECT_EQ(text.compare(text.find_first_not_of(" \n", boolKey + 15), 7, "<true/>"), 0) << text;
    EXPECT_NE(text.find("<real>0.1</real>"), std::string::npos) << text; // shortest text of both
    EXPECT_EQ(text.find("none"), std::string::npos);
    EXPECT_EQ(text.find("byte"), std::string::npos);
    EXPECT_EQ(text.find("intmap"), std::string::npos);
    // Keys are sorted so that saving the same map twice gives the same bytes.
    EXPECT_LT(text.find("<key>bool</key>"), text.find("<key>double</key>"));
    EXPECT_LT(text.find("<key>map</key>"), text.find("<key>vec</key>"));

    Value back;
    ASSERT_TRUE(parseText(text, back));
    const ValueMap& m = back.asValueMap();
    // 7 of the 10 entries come back; the written <true/> reads back as INTEGER 1 under the
    // default, and the float written as "0.1" reads back as a double that asFloat turns back into
    // 0.1f.
    EXPECT_EQ(m.size(), 7u);
    EXPECT_EQ(m.at("int").asInt(), 7);
    EXPECT_EQ(m.at("float").getType(), Value::Type::DOUBLE);
    EXPECT_EQ(m.at("float").asFloat(), 0.1f);
    EXPECT_EQ(m.at("double").asDouble(), 0.1);
    EXPECT_EQ(m.at("bool").getType(), Value::Type::INTEGER); // read back as an integer
    EXPECT_EQ(m.at("bool").asInt(), 1);
    EXPECT_EQ(m.at("text").asString(), "a<b & \"c\"");
    // "vec" had three elements; its null was skipped, so "x" moves to index 1.
    ASSERT_EQ(m.at("vec").asValueVector().size(), 2u);
    EXPECT_EQ(m.at("vec").asValueVector()[1].asString(), "x");
    EXPECT_EQ(m.at("map").asValueMap().at("inner").asInt(), 0);
}

TEST(PropertyListTest, RoundTripKeepsDoublesExactly)
{
    // Includes negative zero, a third that needs all 17 significant digits, and a tiny 1e-300, all
    // of which must read back as the same double.
    const double samples[] = {0.0, -0.0, 1.0 / 3.0, 1e-300, 123456789.125, -2.5e17};
    ValueVector values;
    for (double d : samples)
        values.push_back(Value(d));
    const std::string text = PropertyList::serialize(values);
    Value back;
    ASSERT_TRUE(parseText(text, back));
    ASSERT_EQ(back.asValueVector().size(), std::size(samples));
    for (size_t i = 0; i < std::size(samples); ++i)
        EXPECT_EQ(back.asValueVector()[i].asDouble(), samples[i]);
}

TEST(PropertyListTest, RoundTripKeepsStringsAndKeysByteForByte)
{
    // White space alone, carriage returns and markup characters are where XML text bends.
    const std::string samples[] = {
        " ", "  \t\n", "\r", "a\r\nb", "line\rbreak", " padded ", "tab\there", "\nlead", "trail\n",
        "&<>\"'", "]]>", "", "H\xC3\xA9ro \xE8\x8B\xB1\xE9\x9B\x84",
    };
    ValueVector values;
    ValueMap keyed;
    for (const std::string& sample : samples) {
        values.push_back(Value(sample));
        keyed[sample] = Value(sample);
    }

    Value back;
    ASSERT_TRUE(parseText(PropertyList::serialize(values), back));
    ASSERT_EQ(back.asValueVector().size(), std::size(samples));
    for (size_t i = 0; i < std::size(samples); ++i)
        EXPECT_EQ(back.asValueVector()[i].asString(), samples[i]) << "value " << i;

    // The same samples as keys, including "" and white-space-only keys, must stay distinct: the
    // map must come back with all thirteen.
    ASSERT_TRUE(parseText(PropertyList::serialize(keyed), back));
    ASSERT_EQ(back.asValueMap().size(), std::size(samples));
    for (const std::string& sample : samples) {
        auto it = back.asValueMap().find(sample);
        ASSERT_NE(it, back.asValueMap().end()) << "key [" << sample << "]";
        EXPECT_EQ(it->second.asString(), sample);
    }
}

TEST(PropertyListTest, OutputIsAnXmlPropertyListDocument)
{
    // Even an empty map is written as a full document with the XML declaration, a DOCTYPE and the
    // plist root, and reads back as an empty MAP.
    const std::string text = PropertyList::serialize(ValueMap{});
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_NE(text.find("<!DOCTYPE plist"), std::string::npos);
    EXPECT_NE(text.find("<plist version=\"1.0\">"), std::string::npos);
    Value back;
    ASSERT_TRUE(parseText(text, back));
    EXPECT_EQ(back.getType(), Value::Type::MAP);
    EXPECT_TRUE(back.asValueMap().empty());
}

TEST(PropertyListTest, IntegersKeepSixtyFourBitsAndSaturateBeyond)
{
    struct Case
    {
        const char* text;
        long long value;
        int asInt;
    };
    const long long max = std::numeric_limits<long long>::max();
    const long long min = std::numeric_limits<long long>::min();
    const int intMax = std::numeric_limits<int>::max();
    const int intMin = std::numeric_limits<int>::min();
    // 64-bit values are kept whole while asInt clamps to the int range; beyond 64 bits, values
    // saturate, so the unsigned maximum 18446744073709551615 becomes the largest long long and
    // -99999999999999999999 the smallest.
    for (const Case& c : {Case{"5000000000", 5000000000LL, intMax}, Case{"-5000000000", -5000000000LL, intMin},
                          Case{"9223372036854775807", max, intMax},
                          Case{"18446744073709551615", max, intMax}, // unsigned, as other tools write
                          Case{"-99999999999999999999", min, intMin}, Case{"42", 42, 42}}) {
        SCOPED_TRACE(c.text);
        Value out;
        ASSERT_TRUE(parseText(plist(std::string("<dict><key>big</key><integer>") + c.text +
                                    "</integer><key>next</key><string>kept</string></dict>"),
                              out));
        const ValueMap& map = out.asValueMap();
        EXPECT_EQ(map.at("big").getType(), Value::Type::INTEGER);
        EXPECT_EQ(map.at("big").asInt64(), c.value);
        EXPECT_EQ(map.at("big").asInt(), c.asInt);
        EXPECT_EQ(map.at("next").asString(), "kept") << "the rest of the list is read";

        Value back;
        // Writing the map out and reading it again keeps the 64-bit value.
        ASSERT_TRUE(parseText(PropertyList::serialize(map), back));
        EXPECT_EQ(back.asValueMap().at("big").asInt64(), c.value);
    }
    Value out;
    // Unlike overflow, trailing garbage still fails the whole parse.
    EXPECT_FALSE(parseText(plist("<dict><key>k</key><integer>12x</integer></dict>"), out));
}

// One real beyond a double's range must not make the whole list unreadable, any more than an
// integer beyond 64 bits does.
TEST(PropertyListTest, RealsBeyondADoublesRangeSaturateAndTheRestIsRead)
{
    struct Case
    {
        const char* text;
        double value;
    };
    const double max = std::numeric_limits<double>::max();
    // Overflow gives the largest finite double with its sign rather than infinity, underflow gives
    // zero with the sign kept (checked by signbit below), a subnormal such as 2.5e-320 is kept,
    // and surrounding spaces and a leading '+' are accepted.
    for (const Case& c : {Case{"1e400", max}, Case{"-1e400", -max}, Case{"  +1E+999 ", max},
                          Case{"1e-400", 0.0}, Case{"-1e-400", -0.0}, Case{"2.5e-320", 2.5e-320},
                          Case{"0.5", 0.5}}) {
        SCOPED_TRACE(c.text);
        Value out;
        ASSERT_TRUE(parseText(plist(std::string("<dict><key>r</key><real>") + c.text +
                                    "</real><key>next</key><string>kept</string></dict>"),
                              out));
        const ValueMap& map = out.asValueMap();
        EXPECT_EQ(map.at("r").getType(), Value::Type::DOUBLE);
        EXPECT_EQ(map.at("r").asDouble(), c.value);
        EXPECT_EQ(std::signbit(map.at("r").asDouble()), std::signbit(c.value));
        EXPECT_EQ(map.at("next").asString(), "kept") << "the rest of the list is read";
    }
    // Text that is not a number at all still fails, unlike a value that is only out of range.
    for (const char* bad : {"1e", "1e400x", "e400"}) {
        Value out;
        EXPECT_FALSE(parseText(plist(std::string("<dict><key>r</key><real>") + bad + "</real></dict>"), out)) << bad;
    }
}

TEST(PropertyListTest, StringsWithAZeroByteAreRefusedNotCut)
{
    // A three-byte string with a zero byte in the middle; serialize must return "" whether it sits
    // in a value, a key or deeper inside a vector, while the same map without the zero writes
    // normally.
    const std::string zero("a\0b", 3);
    ValueMap inValue{{"k", Value(zero)}};
    ValueMap inKey{{zero, Value("v")}};
    ValueMap nested{{"k", Value(ValueVector{Value(zero)})}};
    EXPECT_EQ(PropertyList::serialize(inValue), "");
    EXPECT_EQ(PropertyList::serialize(inKey), "");
    EXPECT_EQ(PropertyList::serialize(nested), "");
    EXPECT_EQ(PropertyList::serialize(ValueVector{Value(zero)}), "");
    EXPECT_NE(PropertyList::serialize(ValueMap{{"k", Value("ab")}}), "");
}

TEST(PropertyListTest, WhiteSpaceOnlyTextFromOtherToolsReadsBackAsWritten)
{
    struct Case
    {
        const char* name;
        std::string raw;      // as it stands in the file
        std::string expected; // what it reads as
    };
    for (const Case& c : {Case{"spaces", "   ", "   "}, Case{"tab", "\t", "\t"}, Case{"newline", "\n", "\n"},
                          Case{"mixed", " \t\n ", " \t\n "}, Case{"CR LF is one line end", "\r\n", "\n"}}) {
        SCOPED_TRACE(c.name);
        Value out;
        // The empty key comes first so a white-space key that was collapsed to "" would overwrite
        // it and make the map hold fewer than 3 entries; a raw CR LF reads back as a single "\n".
        ASSERT_TRUE(parseText(plist("<dict><key></key><string>empty key</string><key>" + c.raw +
                                    "</key><string>" + c.raw + "</string><key>s</key><string>" + c.raw +
                                    "</string></dict>"),
                              out));
        const ValueMap& map = out.asValueMap();
        ASSERT_EQ(map.size(), 3u) << "a white-space key must not overwrite the empty key";
        EXPECT_EQ(map.at("").asString(), "empty key");
        EXPECT_EQ(map.at(c.expected).asString(), c.expected);
        EXPECT_EQ(map.at("s").asString(), c.expected);
    }
}
