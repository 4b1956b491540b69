/*
 * Checks the reference-counted array's capacity defaults, how adding, removing and destroying the
 * array move element reference counts, ordered bulk copying, and cloning. Most arrays come from
 * autoreleasing factories, so tests drain the current pool to force those releases mid-test. The
 * fixture destroys the pool manager after each test so nothing pooled carries over into the next
 * one.
 */
#include <gtest/gtest.h>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/RefArray.h"
#include "engine/base/RefString.h"
#include "tests/engine/base/CountingRef.h"

using engine::__Array;
using engine::__String;
using engine_test::CountingRef;

namespace {

class RefArrayTest : public ::testing::Test
{
protected:
    // Destroying the manager releases anything a test autoreleased but never drained, and the next
    // getInstance builds a fresh one.
    void TearDown() override { engine::PoolManager::destroyInstance(); }
    // Releases each autoreleased object once, so an array made by create() dies here unless
    // something retained it.
    void drainPool() { engine::PoolManager::getInstance()->getCurrentPool()->clear(); }
};

} // namespace

TEST_F(RefArrayTest, CapacityZeroGivesSevenSlots)
{
    __Array* a = __Array::createWithCapacity(0);
    ASSERT_NE(a, nullptr);
    // A requested capacity of zero becomes seven, while a nonzero request such as 3 is kept as
    // given.
    EXPECT_EQ(a->capacity(), 7);
    EXPECT_EQ(a->count(), 0);
    EXPECT_EQ(__Array::create()->capacity(), 7);
    EXPECT_EQ(__Array::createWithCapacity(3)->capacity(), 3);
}

TEST_F(RefArrayTest, AddAndRemoveCountReferencesExactly)
{
    int deaths = 0;
    auto* o = new CountingRef(&deaths);
    __Array* a = __Array::createWithCapacity(1);
    // The extra retain keeps the array past its pool reference; the release before drainPool later
    // leaves the pool as its last owner.
    a->retain();
    a->addObject(o);
    a->addObject(o);
    // Adding the same object twice retains it twice: 1 from new plus 2 from the array gives 3, and
    // the capacity of 1 has to grow to hold both entries.
    EXPECT_EQ(o->getReferenceCount(), 3u);
    EXPECT_EQ(a->count(), 2);
    EXPECT_GE(a->capacity(), 2);

    // Takes out one entry and releases it, so the count goes from 3 to 2.
    a->removeObject(o);
    EXPECT_EQ(o->getReferenceCount(), 2u);
    a->removeObject(o, false); // the array's reference passes to us
    // The count stays 2 because the caller now holds the array's former reference, and the release
    // below brings it back to 1.
    EXPECT_EQ(o->getReferenceCount(), 2u);
    EXPECT_EQ(a->count(), 0);
    o->release();

    a->addObject(o);
    a->release();
    drainPool(); // destroying the array releases what it held
    // Once the array is destroyed only the reference from new remains, so the next release is the
    // one death.
    EXPECT_EQ(o->getReferenceCount(), 1u);
    o->release();
    EXPECT_EQ(deaths, 1);
}

TEST_F(RefArrayTest, AddObjectsFromArrayKeepsOrder)
{
    int deaths = 0;
    CountingRef* objects[3];
    __Array* source = __Array::create();
    for (auto*& o : objects)
    {
        o = new CountingRef(&deaths);
        source->addObject(o);
        // After this release source is each object's only owner, at count 1.
        o->release();
    }
    __Array* copy = __Array::createWithCapacity(source->count());
    copy->addObjectsFromArray(source);
    ASSERT_EQ(copy->count(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(copy->getObjectAtIndex(i), objects[i]);
        // Count 2, one from source and one from copy: copying adds references to the same objects,
        // not new objects.
        EXPECT_EQ(objects[i]->getReferenceCount(), 2u);
    }
    EXPECT_EQ(copy->getLastObject(), objects[2]);
    EXPECT_EQ(copy->getIndexOfObject(objects[1]), 1u);
    EXPECT_TRUE(copy->containsObject(objects[0]));
    drainPool();
    // The drain destroys both arrays, dropping every object to zero, so all three die.
    EXPECT_EQ(deaths, 3);
}

TEST_F(RefArrayTest, CloneCopiesClonableElementsAndSkipsOthers)
{
    int deaths = 0;
    __Array* a = __Array::create();
    a->addObject(__String::create("one"));
    auto* plain = new CountingRef(&deaths);
    a->addObject(plain);
    plain->release();
    a->addObject(__String::create("two"));

    // Elements that can be cloned are cloned and the rest are left out, so the plain object is
    // absent and the two strings shift to indices 0 and 1.
    __Array* copy = a->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, a);
    ASSERT_EQ(copy->count(), 2);
    EXPECT_STREQ(static_cast<__String*>(copy->getObjectAtIndex(0))->getCString(), "one");
    EXPECT_STREQ(static_cast<__String*>(copy->getObjectAtIndex(1))->getCString(), "two");
    EXPECT_NE(copy->getObjectAtIndex(0), a->getObjectAtIndex(0));
    EXPECT_EQ(copy->getReferenceCount(), 1u);
    EXPECT_TRUE(engine::PoolManager::getInstance()->getCurrentPool()->contains(copy));

    // Retained to survive the drain, which destroys the source array and with it the plain object,
    // the single death checked below.
    copy->retain();
    drainPool();
    // The clones were autoreleased and are now owned by the copy alone.
    EXPECT_EQ(copy->getObjectAtIndex(0)->getReferenceCount(), 1u);
    EXPECT_EQ(deaths, 1);
    copy->release();
}

TEST_F(RefArrayTest, CloneOfAnEmptyArrayHasOneSlot)
{
    // An empty source yields a clone with capacity 1 rather than the seven that create() gives.
    __Array* copy = __Array::create()->clone();
    EXPECT_EQ(copy->count(), 0);
    EXPECT_EQ(copy->capacity(), 1);
}
