/*
 * Checks that engine::Map retains each value it stores and releases it when the value leaves the
 * map, using CountingRef objects that share a death counter. Each parameterized case starts from a
 * map holding {"x": a}, runs one operation, then compares both reference counts and the exact
 * contents. Leaving the scope must drop every reference the map took, so both counts return to 1
 * and only the test's own two releases destroy the objects. The plain tests cover re-inserting a
 * value the map alone owns, lookups, copies and moves, and integer keys.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/Map.h"
#include "tests/engine/base/CountingRef.h"

using engine::Map;
using engine_test::CountingRef;

namespace {

using M = Map<std::string, CountingRef*>;
using R = CountingRef*;

// Two objects the test owns once each; the map starts holding {"x": a}.
struct MapCase
{
    std::string name;
    // Gets the map and the two objects; the counts below are read after it returns, so any
    // temporary maps it builds are already destroyed.
    std::function<void(M&, R, R)> op;
    // Expected count of a after op, including the test's own reference: "nothing" expects 2, one
    // from new and one from the map.
    unsigned countA;
    unsigned countB;
    std::vector<std::pair<std::string, int>> contents; // value 0 = a, 1 = b
};

// Test names and failure messages show the case by its name.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class MapCountTest : public ::testing::TestWithParam<MapCase>
{
};

} // namespace

TEST_P(MapCountTest, ReferenceCountsFollowOwnership)
{
    const MapCase& c = GetParam();
    int deaths = 0;
    auto* a = new CountingRef(&deaths);
    auto* b = new CountingRef(&deaths);
    {
        M m;
        m.insert("x", a);
        // 2 is the reference from new plus the one the map takes on insert.
        ASSERT_EQ(a->getReferenceCount(), 2u);
        c.op(m, a, b);
        EXPECT_EQ(a->getReferenceCount(), c.countA);
        EXPECT_EQ(b->getReferenceCount(), c.countB);
        // Checking the size first means the loop below proves the exact contents, not just a
        // subset.
        ASSERT_EQ(m.size(), c.contents.size());
        for (const auto& entry : c.contents)
            EXPECT_EQ(m.at(entry.first), entry.second == 0 ? a : b) << "key " << entry.first;
    }
    // Every case must come back to 1 once the map is destroyed, so no operation may leak or
    // over-release a reference.
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 1u);
    // No destruction yet: the map never released an object below the test's own reference.
    EXPECT_EQ(deaths, 0);
    a->release();
    b->release();
    EXPECT_EQ(deaths, 2);
}

// Counts are read after each lambda's local map is gone. In copyAssignOverlapping, a briefly has 3
// (test, m, other) and ends at 2. In eraseKeys, b is held under "y" and "z" (3), erasing "z"
// leaves 2, and the absent "q" is ignored. In insertSameValueAgain, storing the same pointer under
// the same key adds no reference. In moveAssign, the moved-from map holds nothing, so b ends at 2.
INSTANTIATE_TEST_SUITE_P(
    Operations, MapCountTest,
    ::testing::Values(
        MapCase{"nothing", [](M&, R, R) {}, 2, 1, {{"x", 0}}},
        MapCase{"insertNewKey", [](M& m, R, R b) { m.insert("y", b); }, 2, 2, {{"x", 0}, {"y", 1}}},
        MapCase{"insertSameValueUnderSecondKey", [](M& m, R a, R) { m.insert("y", a); }, 3, 1,
                {{"x", 0}, {"y", 0}}},
        MapCase{"insertReplacesValue", [](M& m, R, R b) { m.insert("x", b); }, 1, 2, {{"x", 1}}},
        MapCase{"insertSameValueAgain", [](M& m, R a, R) { m.insert("x", a); }, 2, 1, {{"x", 0}}},
        MapCase{"eraseKey", [](M& m, R, R) { EXPECT_EQ(m.erase("x"), 1u); }, 1, 1, {}},
        MapCase{"eraseAbsentKey", [](M& m, R, R) { EXPECT_EQ(m.erase("nope"), 0u); }, 2, 1, {{"x", 0}}},
        MapCase{"eraseIterator", [](M& m, R, R) { m.erase(m.find("x")); }, 1, 1, {}},
        MapCase{"eraseKeys",
                [](M& m, R, R b) { m.insert("y", b); m.insert("z", b); m.erase(std::vector<std::string>{"x", "z", "q"}); },
                1, 2, {{"y", 1}}},
        MapCase{"clear", [](M& m, R, R b) { m.insert("y", b); m.clear(); }, 1, 1, {}},
        MapCase{"copyAssignFromOther",
                [](M& m, R, R b) { M other; other.insert("y", b); m = other; }, 1, 2, {{"y", 1}}},
        MapCase{"copyAssignOverlapping",
                [](M& m, R a, R) { M other; other.insert("x", a); m = other; }, 2, 1, {{"x", 0}}},
        MapCase{"moveAssign",
                [](M& m, R, R b) { M other; other.insert("y", b); m = std::move(other); }, 1, 2, {{"y", 1}}}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return info.param.name; });

// After the release only the map keeps a alive; replacing it with itself must not destroy it, and
// the count must stay at 1.
TEST(MapTest, InsertingTheOnlyOwnedValueAgainKeepsItAlive)
{
    int deaths = 0;
    auto* a = new CountingRef(&deaths);
    M m;
    m.insert("x", a);
    a->release(); // the map is now the only owner
    m.insert("x", a);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(m.at("x")->getReferenceCount(), 1u);
    m.clear();
    EXPECT_EQ(deaths, 1);
}

// at, find and keys only read: the count stays at 2 and a missing key gives nullptr or end()
// without adding an entry.
TEST(MapTest, LookupsDoNotRetain)
{
    int deaths = 0;
    auto* a = new CountingRef(&deaths);
    M m(8);
    m.insert("x", a);
    EXPECT_EQ(m.at("x"), a);
    EXPECT_EQ(m.at("missing"), nullptr);
    ASSERT_NE(m.find("x"), m.end());
    EXPECT_EQ(m.find("x")->second, a);
    EXPECT_EQ(m.find("missing"), m.end());
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_EQ(m.keys(), std::vector<std::string>{"x"});
    EXPECT_EQ(m.keys(a), std::vector<std::string>{"x"});
    EXPECT_FLOAT_EQ(m.maxLoadFactor(), 1.0f);
    m.clear();
    a->release();
    EXPECT_EQ(deaths, 1);
}

// A copy takes its own reference (3 = test + m + copy), while a move hands over the copy's
// reference, so the count stays 3 and the source is left empty.
TEST(MapTest, CopyHoldsItsOwnReferences)
{
    int deaths = 0;
    auto* a = new CountingRef(&deaths);
    {
        M m;
        m.insert("x", a);
        M copy(m);
        EXPECT_EQ(a->getReferenceCount(), 3u);
        M moved(std::move(copy));
        EXPECT_EQ(a->getReferenceCount(), 3u);
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(moved.at("x"), a);
    }
    EXPECT_EQ(a->getReferenceCount(), 1u);
    a->release();
    EXPECT_EQ(deaths, 1);
}

// a is stored under two keys, so it has 3 references; the keys are sorted so the check does not
// depend on the order keys(a) returns them in.
TEST(MapTest, IntegerKeys)
{
    int deaths = 0;
    auto* a = new CountingRef(&deaths);
    {
        Map<int, CountingRef*> m;
        m.insert(7, a);
        m.insert(-1, a);
        EXPECT_EQ(m.at(7), a);
        EXPECT_EQ(m.at(-1), a);
        EXPECT_EQ(m.at(0), nullptr);
        auto keys = m.keys(a);
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, (std::vector<int>{-1, 7}));
        EXPECT_EQ(a->getReferenceCount(), 3u);
    }
    a->release();
    EXPECT_EQ(deaths, 1);
}
