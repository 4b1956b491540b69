/*
 * Exercises the engine's C-style array of Ref pointers: creation and capacity, growth, removal,
 * lookup and appending, with reference counts checked throughout. CountingRef bumps a shared death
 * counter when it is destroyed, so tests see both the retains the array holds and when objects
 * really die. The fixture appends five fresh objects in SetUp. TearDown frees the array and
 * expects each object back at the test's single reference, so every test must leave counts
 * balanced.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/CArray.h"
#include "tests/engine/base/CountingRef.h"

using namespace engine;
using engine_test::CountingRef;

namespace {

// Five objects held by the test and appended to a fresh array.
class CArrayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Capacity 0 yields the default of 7, so the five appends never resize.
        array = cArrayNew(0);
        for (auto*& o : objects)
        {
            o = new CountingRef(&deaths);
            cArrayAppendObjectWithResize(array, o);
        }
    }
    void TearDown() override
    {
        // Freeing must release each element once; the count check right after catches any extra or
        // missing retain by a test.
        cArrayFree(array);
        for (auto* o : objects)
        {
            EXPECT_EQ(o->getReferenceCount(), 1u);
            o->release();
        }
        // All five objects die only after the test's own release, showing the array kept no stray
        // reference.
        EXPECT_EQ(deaths, 5);
    }

    // Copies only the live elements arr[0..num), not the spare capacity up to max.
    std::vector<Ref*> contents() const { return std::vector<Ref*>(array->arr, array->arr + array->num); }

    int deaths = 0;
    CountingRef* objects[5] = {};
    cArray* array = nullptr;
};

} // namespace

TEST(CArrayBasics, CapacityZeroGivesSevenAndFreeNullsThePointer)
{
    cArray* a = cArrayNew(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->num, 0);
    EXPECT_EQ(a->max, 7);
    cArray* b = cArrayNew(3);
    EXPECT_EQ(b->max, 3);
    cArrayFree(a);
    cArrayFree(b);
    // cArrayFree clears the caller's variable, as this expectation shows, so the next call gets
    // null and does nothing.
    EXPECT_EQ(a, nullptr);
    cArrayFree(a); // null does nothing
}

TEST(CArrayBasics, GrowsByDoublingAndNeverShrinks)
{
    int deaths = 0;
    cArray* a = cArrayNew(2);
    auto* o = new CountingRef(&deaths);
    std::vector<int> capacities;
    for (int i = 0; i < 9; ++i)
    {
        cArrayAppendObjectWithResize(a, o);
        capacities.push_back(a->max);
    }
    // Capacity doubles only when the array is full: appends 3, 5 and 9 find num equal to max and
    // grow it 2 to 4, 8 and 16.
    EXPECT_EQ(capacities, (std::vector<int>{2, 2, 4, 4, 8, 8, 8, 8, 16}));
    // One reference is the test's, plus nine from the array for the same object appended nine
    // times.
    EXPECT_EQ(o->getReferenceCount(), 10u);
    cArrayEnsureExtraCapacity(a, 20); // 9 + 20 = 29 -> 32
    EXPECT_EQ(a->max, 32);
    cArrayRemoveAllObjects(a);
    EXPECT_EQ(a->num, 0);
    EXPECT_EQ(a->max, 32);
    EXPECT_EQ(o->getReferenceCount(), 1u);
    cArrayFree(a);
    o->release();
    EXPECT_EQ(deaths, 1);
}

TEST_F(CArrayTest, AppendRetainsEachObject)
{
    EXPECT_EQ(array->num, 5);
    for (auto* o : objects)
        EXPECT_EQ(o->getReferenceCount(), 2u);
}

TEST_F(CArrayTest, RemovingIndexTwoShiftsTheTailDown)
{
    // Passing true releases the removed object, leaving it with only the test's reference.
    cArrayRemoveObjectAtIndex(array, 2, true);
    EXPECT_EQ(array->num, 4);
    EXPECT_EQ(contents(), (std::vector<Ref*>{objects[0], objects[1], objects[3], objects[4]}));
    EXPECT_EQ(objects[2]->getReferenceCount(), 1u);
}

TEST_F(CArrayTest, RemovingWithoutReleaseHandsTheReferenceToTheCaller)
{
    cArrayRemoveObjectAtIndex(array, 4, false);
    EXPECT_EQ(array->num, 4);
    EXPECT_EQ(objects[4]->getReferenceCount(), 2u);
    // The array handed its reference to the test, which must drop it or TearDown would see 2.
    objects[4]->release();
}

TEST_F(CArrayTest, RemoveObjectTakesTheFirstOccurrenceAndIgnoresAbsentOnes)
{
    cArrayAppendObjectWithResize(array, objects[1]);
    // Only the first copy, at index 1, goes; the duplicate at the end stays and keeps one array
    // reference.
    cArrayRemoveObject(array, objects[1], true);
    EXPECT_EQ(contents(), (std::vector<Ref*>{objects[0], objects[2], objects[3], objects[4], objects[1]}));
    EXPECT_EQ(objects[1]->getReferenceCount(), 2u);

    CountingRef stranger;
    cArrayRemoveObject(array, &stranger, true);
    EXPECT_EQ(array->num, 5);
    // Removes the second copy so TearDown finds counts of 1.
    cArrayRemoveObject(array, objects[1], true);
}

TEST_F(CArrayTest, IndexLookup)
{
    EXPECT_EQ(cArrayGetIndexOfObject(array, objects[3]), 3u);
    CountingRef stranger;
    // An absent object gives 0xFFFFFFFF, the same value as kCArrayInvalidIndex.
    EXPECT_EQ(cArrayGetIndexOfObject(array, &stranger), 0xFFFFFFFFu);
    EXPECT_EQ(cArrayGetIndexOfObject(array, &stranger), kCArrayInvalidIndex);
    EXPECT_TRUE(cArrayContainsObject(array, objects[0]));
    EXPECT_FALSE(cArrayContainsObject(array, &stranger));
}

TEST_F(CArrayTest, AppendArrayRetainsEveryElementInOrder)
{
    cArray* other = cArrayNew(1);
    cArrayAppendArrayWithResize(other, array);
    EXPECT_EQ(other->num, 5);
    EXPECT_GE(other->max, 5);
    EXPECT_EQ(std::vector<Ref*>(other->arr, other->arr + other->num), contents());
    for (auto* o : objects)
        EXPECT_EQ(o->getReferenceCount(), 3u);
    cArrayFree(other);

    // Each of the five elements is retained once more as it is copied, taking every count from 2
    // to 3.
    cArrayAppendArrayWithResize(array, array); // appending itself doubles the contents
    EXPECT_EQ(array->num, 10);
    EXPECT_EQ(array->arr[5], objects[0]);
    EXPECT_EQ(array->arr[9], objects[4]);
    for (auto* o : objects)
        EXPECT_EQ(o->getReferenceCount(), 3u);
}

namespace {
// Records how many elements its array still holds when it dies.
struct Witness : Ref
{
    Witness(cArray* const* array, std::vector<int>* seen) : array(array), seen(seen) {}
    // Runs during release and reads num at that moment through a pointer to the test's own array
    // variable.
    ~Witness() override { seen->push_back((*array)->num); }
    cArray* const* array;
    std::vector<int>* seen;
};
} // namespace

TEST(CArrayBasics, RemoveAllReleasesFromTheEndWithEarlierElementsStillHeld)
{
    cArray* a = cArrayNew(0);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i)
    {
        auto* w = new Witness(&a, &seen);
        cArrayAppendObjectWithResize(a, w);
        // Dropping the test's reference leaves the array as sole owner, so removal destroys each
        // Witness.
        w->release();
    }
    cArrayRemoveAllObjects(a);
    // The last element dies first, and num has already dropped before each release, giving 2, 1,
    // 0.
    EXPECT_EQ(seen, (std::vector<int>{2, 1, 0}));
    cArrayFree(a);
}
