/*
 * Checks the variant Value type with Google Test. A table with one row per kind drives the
 * conversion checks. Separate tests pin down the enum numbering, reads of a missing map entry,
 * integer saturation, deep copying, assignment from self and from a value's own child, moves,
 * container access on other kinds, clear and the text description. Each test builds its own
 * Values, so tests share no state and can run in any order. If a conversion rule changes, the
 * matching table row must change with it.
 */
#include "engine/base/Value.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <utility>

using engine::Value;
using engine::ValueMap;
using engine::ValueMapIntKey;
using engine::ValueVector;

namespace {

// One row of the conversion table: the value under test, the kind it must report and the exact
// expected result of each as* accessor.
struct ConversionCase
{
    // Label handed to SCOPED_TRACE, so a failure names its row even though every row uses the same
    // assertions.
    const char* name;
    Value value;
    Value::Type type;
    int asInt;
    float asFloat;
    // For float rows the expected double is the widened float, such as static_cast<double>(0.1f)
    // rather than 0.1, because the stored float is what gets converted.
    double asDouble;
    // Only zero numbers, byte 0, false, and the exact texts "0" and "false" read as false. NONE,
    // the empty string, "False", "FALSE", "00" and every container read as true.
    bool asBool;
    // Floats print with seven decimals and doubles with sixteen, so -2.9 gives "-2.9000001" as a
    // float and "-2.8999999999999999" as a double. A byte becomes a one-character string, and NONE
    // and containers give the empty string.
    std::string asString;
};

// Builds the rows fresh on each call. The string rows show that numeric reads take a leading
// number and ignore the rest: " 42a" reads 42, "abc" reads 0, and "-12e1" reads -120 as a real but
// -12 as an int.
std::vector<ConversionCase> conversionTable()
{
    // The containers hold entries so that the rows show non-empty containers still convert to 0,
    // true and "".
    const ValueVector twoItems{Value(1), Value("x")};
    const ValueMap oneEntry{{"k", Value(0)}};
    const ValueMapIntKey oneIntEntry{{3, Value(false)}};
    return {
        {"none", Value(), Value::Type::NONE, 0, 0.0f, 0.0, true, ""},
        {"byte A", Value(static_cast<unsigned char>(65)), Value::Type::BYTE, 65, 65.0f, 65.0, true, "A"},
        {"byte 0", Value(static_cast<unsigned char>(0)), Value::Type::BYTE, 0, 0.0f, 0.0, false,
         std::string(1, '\0')},
        {"byte 255", Value(static_cast<unsigned char>(255)), Value::Type::BYTE, 255, 255.0f, 255.0, true,
         std::string(1, '\xff')},
        {"int -7", Value(-7), Value::Type::INTEGER, -7, -7.0f, -7.0, true, "-7"},
        {"int 0", Value(0), Value::Type::INTEGER, 0, 0.0f, 0.0, false, "0"},
        {"float 1.5", Value(1.5f), Value::Type::FLOAT, 1, 1.5f, 1.5, true, "1.5000000"},
        {"float 0.1", Value(0.1f), Value::Type::FLOAT, 0, 0.1f, static_cast<double>(0.1f), true, "0.1000000"},
        {"float -2.9", Value(-2.9f), Value::Type::FLOAT, -2, -2.9f, static_cast<double>(-2.9f), true,
         "-2.9000001"},
        {"float 0", Value(0.0f), Value::Type::FLOAT, 0, 0.0f, 0.0, false, "0.0000000"},
        {"double 0.1", Value(0.1), Value::Type::DOUBLE, 0, 0.1f, 0.1, true, "0.1000000000000000"},
        {"double -2.9", Value(-2.9), Value::Type::DOUBLE, -2, -2.9f, -2.9, true, "-2.8999999999999999"},
        {"double 0", Value(0.0), Value::Type::DOUBLE, 0, 0.0f, 0.0, false, "0.0000000000000000"},
        {"bool true", Value(true), Value::Type::BOOLEAN, 1, 1.0f, 1.0, true, "true"},
        {"bool false", Value(false), Value::Type::BOOLEAN, 0, 0.0f, 0.0, false, "false"},
        {"string 0", Value("0"), Value::Type::STRING, 0, 0.0f, 0.0, false, "0"},
        {"string false", Value("false"), Value::Type::STRING, 0, 0.0f, 0.0, false, "false"},
        {"string False", Value("False"), Value::Type::STRING, 0, 0.0f, 0.0, true, "False"},
        {"string FALSE", Value("FALSE"), Value::Type::STRING, 0, 0.0f, 0.0, true, "FALSE"},
        {"string 00", Value("00"), Value::Type::STRING, 0, 0.0f, 0.0, true, "00"},
        {"string empty", Value(""), Value::Type::STRING, 0, 0.0f, 0.0, true, ""},
        {"string blank 42 letter", Value(" 42a"), Value::Type::STRING, 42, 42.0f, 42.0, true, " 42a"},
        {"string 3.75", Value(std::string("3.75")), Value::Type::STRING, 3, 3.75f, 3.75, true, "3.75"},
        {"string 0.1", Value("0.1"), Value::Type::STRING, 0, 0.1f, 0.1, true, "0.1"},
        {"string -12e1", Value("-12e1"), Value::Type::STRING, -12, -120.0f, -120.0, true, "-12e1"},
        {"string word", Value("abc"), Value::Type::STRING, 0, 0.0f, 0.0, true, "abc"},
        {"vector", Value(twoItems), Value::Type::VECTOR, 0, 0.0f, 0.0, true, ""},
        {"empty vector", Value(ValueVector()), Value::Type::VECTOR, 0, 0.0f, 0.0, true, ""},
        {"map", Value(oneEntry), Value::Type::MAP, 0, 0.0f, 0.0, true, ""},
        {"int-key map", Value(oneIntEntry), Value::Type::INT_KEY_MAP, 0, 0.0f, 0.0, true, ""},
    };
}

} // namespace

TEST(ValueTest, ConversionsAcrossEveryKind)
{
    for (const ConversionCase& c : conversionTable())
    {
        // Tags every failure in this iteration with the row name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.getType(), c.type);
        // isNull must hold for the NONE kind and for no other kind.
        EXPECT_EQ(c.value.isNull(), c.type == Value::Type::NONE);
        EXPECT_EQ(c.value.asInt(), c.asInt);
        // Exact equality holds because each expected float is written the same way as the stored
        // one.
        EXPECT_EQ(c.value.asFloat(), c.asFloat);
        EXPECT_EQ(c.value.asDouble(), c.asDouble);
        EXPECT_EQ(c.value.asBool(), c.asBool);
        EXPECT_EQ(c.value.asString(), c.asString);
    }
}

// Pins the numbers behind several kinds, so reordering or inserting members of Value::Type makes
// this test fail.
TEST(ValueTest, KindNumbersAreFixed)
{
    EXPECT_EQ(static_cast<int>(Value::Type::NONE), 0);
    EXPECT_EQ(static_cast<int>(Value::Type::BYTE), 1);
    EXPECT_EQ(static_cast<int>(Value::Type::STRING), 6);
    EXPECT_EQ(static_cast<int>(Value::Type::INT_KEY_MAP), 9);
}

// Indexing a map with an absent key yields a default Value, which is NONE. NONE reads as true and
// 0, the same as the shared Value::Null.
TEST(ValueTest, MissingMapKeyReadsAsTrueAndZero)
{
    Value plist{ValueMap{}};
    const Value& missing = plist.asValueMap()["absent"];
    EXPECT_TRUE(missing.isNull());
    EXPECT_TRUE(missing.asBool());
    EXPECT_EQ(missing.asInt(), 0);
    EXPECT_TRUE(Value::Null.isNull());
    EXPECT_TRUE(Value::Null.asBool());
}

// Out-of-range reals and numeric texts saturate instead of overflowing.
TEST(ValueTest, IntegerConversionSaturates)
{
    // 1e30 is far above INT_MAX, so the result clamps to the limit instead of wrapping. NaN maps
    // to 0.
    EXPECT_EQ(Value(1e30).asInt(), INT_MAX);
    EXPECT_EQ(Value(-1e30).asInt(), INT_MIN);
    EXPECT_EQ(Value(std::nan("")).asInt(), 0);
    // An eleven-digit text exceeds the int range and clamps the same way a real does.
    EXPECT_EQ(Value("99999999999").asInt(), INT_MAX);
    EXPECT_EQ(Value("-99999999999").asInt(), INT_MIN);
}

// A Value built from a vector or map holds its own copy, so later edits to the source container do
// not show through it.
TEST(ValueTest, ContainerConstructionCopiesTheContainer)
{
    ValueVector items{Value(1)};
    Value v(items);
    items.push_back(Value(2));
    ASSERT_EQ(v.asValueVector().size(), 1u);

    ValueMap map{{"a", Value("b")}};
    Value m(map);
    map["a"] = Value("changed");
    EXPECT_EQ(m.asValueMap().at("a").asString(), "b");
}

// The copy duplicates every nesting level. Growing the copy's inner list and adding a key leaves
// the original at one key and two list items.
TEST(ValueTest, CopyIsDeep)
{
    Value original(ValueMap{{"list", Value(ValueVector{Value(1), Value(2)})}});
    Value copy(original);
    copy.asValueMap()["list"].asValueVector().push_back(Value(3));
    copy.asValueMap()["extra"] = Value(true);

    EXPECT_EQ(original.asValueMap().size(), 1u);
    EXPECT_EQ(original.asValueMap().at("list").asValueVector().size(), 2u);
    EXPECT_EQ(copy.asValueMap().at("list").asValueVector().size(), 3u);
}

// Copy assignment from an alias of the same object must keep the kind, the contents and even the
// address of the map storage.
TEST(ValueTest, CopyAssignToSelfChangesNothing)
{
    Value v(ValueMap{{"a", Value(1)}, {"b", Value("two")}});
    const ValueMap* storage = &v.asValueMap();
    Value& alias = v;
    v = alias;
    EXPECT_EQ(v.getType(), Value::Type::MAP);
    EXPECT_EQ(&v.asValueMap(), storage);
    EXPECT_EQ(v.asValueMap().at("a").asInt(), 1);
    EXPECT_EQ(v.asValueMap().at("b").asString(), "two");

    // Move self-assignment keeps the kind and both entries instead of emptying the value.
    v = std::move(alias);
    EXPECT_EQ(v.getType(), Value::Type::MAP);
    EXPECT_EQ(v.asValueMap().size(), 2u);
}

// Move assignment and move construction hand over the map storage itself, which the same address
// proves, and leave the source as NONE.
TEST(ValueTest, MoveTakesTheContainerAndLeavesSourceNone)
{
    Value source(ValueMap{{"a", Value(1)}});
    const ValueMap* storage = &source.asValueMap();

    Value target(ValueVector{Value(5)});
    target = std::move(source);
    EXPECT_EQ(target.getType(), Value::Type::MAP);
    EXPECT_EQ(&target.asValueMap(), storage);
    EXPECT_TRUE(source.isNull());
    // Through a const reference, container access on the NONE source yields empty containers.
    const Value& readOnlySource = source;
    EXPECT_TRUE(readOnlySource.asValueMap().empty());
    EXPECT_TRUE(readOnlySource.asValueVector().empty());

    Value constructed(std::move(target));
    EXPECT_EQ(&constructed.asValueMap(), storage);
    EXPECT_TRUE(target.isNull());
}

// A moved-from string Value becomes NONE and reads as "". A moved double keeps its kind and prints
// with sixteen decimals.
TEST(ValueTest, MoveOfStringAndScalar)
{
    Value s("text");
    Value t;
    t = std::move(s);
    EXPECT_EQ(t.asString(), "text");
    EXPECT_TRUE(s.isNull());
    EXPECT_EQ(s.asString(), "");

    Value d(2.5);
    t = std::move(d);
    EXPECT_EQ(t.getType(), Value::Type::DOUBLE);
    EXPECT_EQ(t.asDouble(), 2.5);
    EXPECT_EQ(t.asString(), "2.5000000000000000");
}

// The assigned value lives inside the container the assignment replaces; under
// AddressSanitizer any read of it after the container is freed fails the test.
TEST(ValueTest, AssignFromOwnChildCopies)
{
    {
        // The right side refers into v's own map, which the assignment replaces. v must end as the
        // inner map with its single key y.
        Value v(ValueMap{{"x", Value(ValueMap{{"y", Value(1)}})}, {"z", Value(2)}});
        v = v.asValueMap()["x"];
        ASSERT_EQ(v.getType(), Value::Type::MAP);
        ASSERT_EQ(v.asValueMap().size(), 1u);
        EXPECT_EQ(v.asValueMap().at("y").asInt(), 1);
    }
    {
        // The text is long enough to need heap storage, so any read after the child is freed would
        // be caught. Afterwards v is a STRING, and const map access gives an empty map.
        Value v(ValueMap{{"x", Value("leaf text that is longer than the small-string buffer")}});
        v = v.asValueMap()["x"];
        EXPECT_EQ(v.getType(), Value::Type::STRING);
        EXPECT_EQ(v.asString(), "leaf text that is longer than the small-string buffer");
        EXPECT_TRUE(static_cast<const Value&>(v).asValueMap().empty());
    }
    {
        // v's first element is taken out of v's own vector, so v becomes the two-item inner
        // vector.
        Value v(ValueVector{Value(ValueVector{Value(7), Value(8)}), Value(9)});
        v = v.asValueVector()[0];
        ASSERT_EQ(v.asValueVector().size(), 2u);
        EXPECT_EQ(v.asValueVector()[1].asInt(), 8);
    }
    {
        // Same self-referencing case for an int-keyed map; the inner entry keeps its float 2.5.
        Value v(ValueMapIntKey{{1, Value(ValueMapIntKey{{2, Value(2.5f)}})}});
        v = v.asIntKeyMap()[1];
        ASSERT_EQ(v.getType(), Value::Type::INT_KEY_MAP);
        EXPECT_EQ(v.asIntKeyMap().at(2).asFloat(), 2.5f);
    }
    {
        // The kind changes from MAP to VECTOR while the source still lives inside the old map.
        Value v(ValueMap{{"x", Value(ValueVector{Value(true)})}});
        v = v.asValueMap()["x"];
        ASSERT_EQ(v.getType(), Value::Type::VECTOR);
        EXPECT_TRUE(v.asValueVector().at(0).asBool());
    }
}

// The same self-referencing cases with move assignment: the source is an rvalue reference into the
// container the assignment replaces.
TEST(ValueTest, AssignFromOwnChildMoves)
{
    {
        Value v(ValueMap{{"x", Value(ValueMap{{"y", Value(1)}})}, {"z", Value(2)}});
        v = std::move(v.asValueMap()["x"]);
        ASSERT_EQ(v.getType(), Value::Type::MAP);
        ASSERT_EQ(v.asValueMap().size(), 1u);
        EXPECT_EQ(v.asValueMap().at("y").asInt(), 1);
    }
    {
        Value v(ValueVector{Value("a long string that certainly lives on the heap"), Value(1)});
        v = std::move(v.asValueVector()[0]);
        EXPECT_EQ(v.asString(), "a long string that certainly lives on the heap");
    }
    {
        // Moving a scalar child out turns v from MAP into INTEGER holding -3.
        Value v(ValueMap{{"n", Value(-3)}});
        v = std::move(v.asValueMap()["n"]);
        EXPECT_EQ(v.getType(), Value::Type::INTEGER);
        EXPECT_EQ(v.asInt(), -3);
    }
}

// Non-const container access on a value of another kind returns a usable empty container. The kind
// and the scalar stay as they were, and repeated calls return the same container.
TEST(ValueTest, ModifiableContainerAccessKeepsTheKind)
{
    Value v(12);
    ValueMap& map = v.asValueMap();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(v.getType(), Value::Type::INTEGER);
    EXPECT_EQ(v.asInt(), 12);
    EXPECT_EQ(&v.asValueMap(), &map);

    EXPECT_TRUE(v.asValueVector().empty());
    EXPECT_TRUE(v.asIntKeyMap().empty());
    EXPECT_EQ(v.getType(), Value::Type::INTEGER);
}

// Const container access on a non-container returns one shared empty instance per container type,
// so a and b see the same addresses.
TEST(ValueTest, ReadOnlyContainerAccessOfOtherKindIsSharedEmpty)
{
    const Value a(1);
    const Value b("s");
    EXPECT_TRUE(a.asValueVector().empty());
    EXPECT_EQ(&a.asValueVector(), &b.asValueVector());
    EXPECT_EQ(&a.asValueMap(), &b.asValueMap());
    EXPECT_EQ(&a.asIntKeyMap(), &b.asIntKeyMap());
}

// clear drops the held map or string and leaves NONE, which reads as 0 and as "".
TEST(ValueTest, ClearResetsToNone)
{
    Value v(ValueMap{{"a", Value(1)}});
    v.clear();
    EXPECT_TRUE(v.isNull());
    EXPECT_TRUE(static_cast<const Value&>(v).asValueMap().empty());
    EXPECT_EQ(v.asInt(), 0);

    Value s("x");
    s.clear();
    EXPECT_TRUE(s.isNull());
    EXPECT_EQ(s.asString(), "");
}

// The output starts and ends with a newline. Containers print one "key: value" line per entry,
// vector entries are keyed by index, and each nesting level adds a tab.
TEST(ValueTest, DescriptionOfScalarsAndContainers)
{
    EXPECT_EQ(Value(ValueMap{{"a", Value(1)}}).getDescription(), "\n{\n\ta: 1\n}\n");
    EXPECT_EQ(Value(2).getDescription(), "\n2\n");
    EXPECT_EQ(Value().getDescription(), "\n\n");
    EXPECT_EQ(Value(ValueMapIntKey{{5, Value(true)}}).getDescription(), "\n{\n\t5: true\n}\n");
    EXPECT_EQ(Value(ValueVector{Value("s"), Value(1.5f)}).getDescription(),
              "\n[\n\t0: s\n\t1: 1.5000000\n]\n");

    // A nested container after a key prints "key: " and a newline, then its brackets on their own
    // lines at the deeper indent.
    const Value nested(ValueMap{{"v", Value(ValueVector{Value(1), Value(ValueMap{{"k", Value("w")}})})}});
    EXPECT_EQ(nested.getDescription(),
              "\n{\n"
              "\tv: \n"
              "\t[\n"
              "\t\t0: 1\n"
              "\t\t1: \n"
              "\t\t{\n"
              "\t\t\tk: w\n"
              "\t\t}\n"
              "\t]\n"
              "}\n");
}
