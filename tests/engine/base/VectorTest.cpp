/*
 * Checks that Vector retains each reference-counted pointer it stores and releases each one it
 * drops. CountingRef objects report their destruction through an int counter. A parameterised
 * suite runs one operation per case on a vector that starts holding a single object, then compares
 * both objects' counts and the resulting order. The fixed tests cover self-replacement of the last
 * owner, copy and move construction, lookups, autorelease pools and the order of removal versus
 * destruction. The test owns one reference to each object and releases it at the end, so the death
 * count shows whether anything leaked or died early.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Vector.h"
#include "tests/engine/base/CountingRef.h"

using engine::Vector;
using engine_test::CountingRef;

namespace {

// Two objects the test owns once each; the vector starts holding [a].
struct VectorCase
{
    std::string name;
    // Operation applied to the vector. Any local vector it builds is destroyed, giving back its
    // references, before the counts are read.
    std::function<void(Vector<CountingRef*>&, CountingRef*, CountingRef*)> op;
    // Expected count of a after op: one for the test's own reference plus one per slot holding a,
    // so [a, a] gives 3.
    unsigned countA;
    unsigned countB;
    std::vector<int> contents; // 0 = a, 1 = b
};

// Test names and failure messages show the case by its name.
void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }

// Empty fixture; its cases come from INSTANTIATE_TEST_SUITE_P below.
class VectorCountTest : public ::testing::TestWithParam<VectorCase>
{
};

} // namespace

TEST_P(VectorCountTest, ReferenceCountsFollowOwnership)
{
    const VectorCase& c = GetParam();
    int deaths = 0;
    // Each object starts with the single reference the test holds, and deaths counts destructor
    // runs of both.
    auto* a = new CountingRef(&deaths);
    auto* b = new CountingRef(&deaths);
    {
        Vector<CountingRef*> v;
        // pushBack retains, taking a from 1 to 2 before the operation runs.
        v.pushBack(a);
        ASSERT_EQ(a->getReferenceCount(), 2u);
        c.op(v, a, b);
        EXPECT_EQ(a->getReferenceCount(), c.countA);
        EXPECT_EQ(b->getReferenceCount(), c.countB);
        // Checked with ASSERT so the loop never indexes past a shorter vector.
        ASSERT_EQ(v.size(), c.contents.size());
        for (size_t i = 0; i < c.contents.size(); ++i)
            EXPECT_EQ(v.at(i), c.contents[i] == 0 ? a : b) << "index " << i;
    }
    // The destructor gives back exactly what the vector held.
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 1u);
    // Neither object may die while the test still holds it, whatever the operation did.
    EXPECT_EQ(deaths, 0);
    // Dropping the test's own references must destroy both objects.
    a->release();
    b->release();
    EXPECT_EQ(deaths, 2);
}

using V = Vector<CountingRef*>;
using R = CountingRef*;

// Each row applies one operation to [a] and states the counts and order it must leave. For
// example, replaceWithElementAlsoElsewhere makes [a, b] and then puts b into slot 0, so a falls to
// 1 and b reaches 3. eraseObjectFirstOnly removes only the first a of [a, a] unless the second
// argument is true.
INSTANTIATE_TEST_SUITE_P(
    Operations, VectorCountTest,
    ::testing::Values(
        VectorCase{"nothing", [](V&, R, R) {}, 2, 1, {0}},
        VectorCase{"pushBackOther", [](V& v, R, R b) { v.pushBack(b); }, 2, 2, {0, 1}},
        VectorCase{"pushBackSameTwice", [](V& v, R a, R) { v.pushBack(a); }, 3, 1, {0, 0}},
        VectorCase{"insertAtFront", [](V& v, R, R b) { v.insert(0, b); }, 2, 2, {1, 0}},
        VectorCase{"replaceWithOther", [](V& v, R, R b) { v.replace(0, b); }, 1, 2, {1}},
        VectorCase{"replaceWithSelf", [](V& v, R a, R) { v.replace(0, a); }, 2, 1, {0}},
        VectorCase{"replaceWithElementAlsoElsewhere",
                   [](V& v, R a, R b) { v.pushBack(b); v.replace(0, b); }, 1, 3, {1, 1}},
        VectorCase{"eraseIndex", [](V& v, R, R) { v.erase(static_cast<size_t>(0)); }, 1, 1, {}},
        VectorCase{"eraseIndexShiftsTail",
                   [](V& v, R, R b) { v.pushBack(b); v.pushBack(b); v.erase(static_cast<size_t>(0)); },
                   1, 3, {1, 1}},
        VectorCase{"eraseIterator", [](V& v, R, R) { v.erase(v.begin()); }, 1, 1, {}},
        VectorCase{"eraseRange",
                   [](V& v, R, R b) { v.pushBack(b); v.pushBack(b); v.erase(v.begin(), v.begin() + 2); },
                   1, 2, {1}},
        VectorCase{"eraseObjectFirstOnly",
                   [](V& v, R a, R) { v.pushBack(a); v.eraseObject(a); }, 2, 1, {0}},
        VectorCase{"eraseObjectAll",
                   [](V& v, R a, R b) { v.pushBack(b); v.pushBack(a); v.eraseObject(a, true); }, 1, 2, {1}},
        VectorCase{"eraseAbsentObject", [](V& v, R, R b) { v.eraseObject(b); }, 2, 1, {0}},
        VectorCase{"popBack", [](V& v, R, R b) { v.pushBack(b); v.popBack(); }, 2, 1, {0}},
        VectorCase{"clear", [](V& v, R, R b) { v.pushBack(b); v.clear(); }, 1, 1, {}},
        VectorCase{"appendSelf", [](V& v, R, R) { v.pushBack(v); }, 3, 1, {0, 0}},
        VectorCase{"copyAssignFromOther",
                   [](V& v, R, R b) { V other; other.pushBack(b); v = other; }, 1, 2, {1}},
        VectorCase{"copyAssignOverlapping",
                   [](V& v, R a, R) { V other; other.pushBack(a); v = other; }, 2, 1, {0}},
        VectorCase{"selfAssign", [](V& v, R, R) { auto& same = v; v = same; }, 2, 1, {0}},
        VectorCase{"moveAssign",
                   [](V& v, R, R b) { V other; other.pushBack(b); v = std::move(other); }, 1, 2, {1}},
        VectorCase{"swapIndices", [](V& v, R, R b) { v.pushBack(b); v.swap(0, 1); }, 2, 2, {1, 0}},
        VectorCase{"reverse", [](V& v, R, R b) { v.pushBack(b); v.reverse(); }, 2, 2, {1, 0}}),
    [](const ::testing::TestParamInfo<VectorCase>& info) { return info.param.name; });

TEST(VectorTest, ReplacingTheOnlyOwnedElementWithItselfKeepsItAlive)
{
    int deaths = 0;
    auto* a = new CountingRef(&deaths);
    Vector<CountingRef*> v;
    v.pushBack(a);
    a->release(); // the vector is now the only owner
    // a is owned only by v here. The test expects replacing it with itself to leave it alive at
    // count 1, not destroyed partway through the replace.
    v.replace(0, a);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(v.at(0)->getReferenceCount(), 1u);
    // clear releases the last reference, so the object dies now.
    v.clear();
    EXPECT_EQ(deaths, 1);
}

// Copy construction retains the element again, giving count 3. Move construction transfers the
// references, so copy is left empty and the count stays the same.
TEST(VectorTest, CopiesShareElementsAndEachHoldsAReference)
{
    int deaths = 0;
    auto* a = new CountingRef(&deaths);
    {
        Vector<CountingRef*> v;
        v.pushBack(a);
        Vector<CountingRef*> copy(v);
        EXPECT_EQ(a->getReferenceCount(), 3u);
        Vector<CountingRef*> moved(std::move(copy));
        EXPECT_EQ(a->getReferenceCount(), 3u);
        EXPECT_TRUE(copy.empty());
        EXPECT_TRUE(moved.equals(v));
    }
    EXPECT_EQ(a->getReferenceCount(), 1u);
    a->release();
    EXPECT_EQ(deaths, 1);
}

TEST(VectorTest, LookupsFindTheFirstOccurrence)
{
    int deaths = 0;
    auto* a = new CountingRef(&deaths);
    auto* b = new CountingRef(&deaths);
    auto* c = new CountingRef(&deaths);
    {
        // The argument reserves capacity only; the walk below shows the vector still starts empty.
        Vector<CountingRef*> v(4);
        EXPECT_GE(v.capacity(), 4u);
        v.pushBack(a);
        v.pushBack(b);
        v.pushBack(b);
        // Lookups scan from the front, so the duplicated b reports index 1 and an absent object
        // gives -1.
        EXPECT_EQ(v.getIndex(b), 1);
        EXPECT_EQ(v.getIndex(c), -1);
        EXPECT_TRUE(v.contains(a));
        EXPECT_FALSE(v.contains(c));
        EXPECT_EQ(v.front(), a);
        EXPECT_EQ(v.back(), b);
        std::vector<CountingRef*> walked(v.begin(), v.end());
        EXPECT_EQ(walked, (std::vector<CountingRef*>{a, b, b}));
    }
    a->release();
    b->release();
    c->release();
    EXPECT_EQ(deaths, 3);
}

TEST(VectorTest, AutoreleasedElementSurvivesThePoolWithCountOne)
{
    int deaths = 0;
    Vector<CountingRef*> v;
    auto* a = new CountingRef(&deaths);
    // The pool now holds a's initial reference. Clearing the pool releases it, and v's retain
    // keeps the object alive at count 1 until v is cleared.
    a->autorelease();
    v.pushBack(a);
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    v.clear();
    EXPECT_EQ(deaths, 1);
    engine::PoolManager::destroyInstance();
}

namespace {
// Looks at its owning vector while it is being destroyed.
struct Watcher : engine::Ref
{
    explicit Watcher(Vector<Watcher*>* owner, size_t* seenSize) : owner(owner), seenSize(seenSize) {}
    // Records the owner's size from inside the destructor, which the erase test below reads.
    ~Watcher() override { *seenSize = owner->size(); }
    Vector<Watcher*>* owner;
    size_t* seenSize;
};
} // namespace

// w is owned only by v, so eraseObject destroys it. The destructor must see size 0, meaning the
// slot is removed before the release.
TEST(VectorTest, ErasedElementIsGoneBeforeItsDestructorRuns)
{
    Vector<Watcher*> v;
    // Starts at a size the vector cannot reach here, so a value left unchanged means the
    // destructor never ran.
    size_t seen = 99;
    auto* w = new Watcher(&v, &seen);
    v.pushBack(w);
    w->release();
    v.eraseObject(w);
    EXPECT_EQ(seen, 0u);
}
