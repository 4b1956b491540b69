/*
 * Exercises the reference-counted dictionary: how storing, replacing and removing move reference
 * counts, lookup by string keys of any length and by whole integer keys, insertion-ordered
 * iteration, cloning, and building from value maps and property-list files. The parameterized
 * suite runs each DictCase operation against a dictionary that already maps "k" to one object,
 * then compares both objects' counts and the entry count with that case's row. Afterwards it
 * releases the dictionary and checks that both objects fall back to the test's own reference. The
 * fixture drains the current pool inside tests and destroys the pool manager after each one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <fstream>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/RefArray.h"
#include "engine/base/Value.h"
#include "tests/support/TestEnvironment.h"
#include "engine/base/RefDictionary.h"
#include "engine/base/RefString.h"
#include "tests/engine/base/CountingRef.h"

using engine::__Dictionary;
using engine::__String;
using engine::DictElement;
using engine_test::CountingRef;

namespace {

class RefDictionaryTest : public ::testing::Test
{
protected:
    void TearDown() override { engine::PoolManager::destroyInstance(); }
    void drainPool() { engine::PoolManager::getInstance()->getCurrentPool()->clear(); }
};

using D = __Dictionary;
using R = CountingRef*;

// Two objects the test owns once each; the dictionary starts holding {"k": a}.
struct DictCase
{
    std::string name;
    // Runs against the dictionary with the test's two objects, the first of which is already
    // stored under "k".
    std::function<void(D&, R, R)> op;
    // Expected counts after op, each including the test's own reference, so 1 means the dictionary
    // no longer holds that object.
    unsigned countA;
    unsigned countB;
    // Expected number of entries after op.
    unsigned size;
};

// Test names and failure messages show the case by its name.
void PrintTo(const DictCase& c, std::ostream* os) { *os << c.name; }

// Gets its rows from the DictCase values listed in the instantiation below.
class DictCountTest : public ::testing::TestWithParam<DictCase>
{
};

// Walks the element chain from getFirstElement through getNext and collects string keys, giving
// the order iteration visits them in; it reads only string keys.
std::vector<std::string> keysInOrder(const __Dictionary& d)
{
    std::vector<std::string> keys;
    for (DictElement* e = d.getFirstElement(); e != nullptr; e = e->getNext())
        keys.push_back(e->getStrKey());
    return keys;
}

} // namespace

TEST_P(DictCountTest, ReferenceCountsFollowOwnership)
{
    const DictCase& c = GetParam();
    int deaths = 0;
    auto* a = new CountingRef(&deaths);
    auto* b = new CountingRef(&deaths);
    auto* d = new __Dictionary();
    d->setObject(a, "k");
    // Storing retains: 1 from new plus 1 held by the dictionary.
    ASSERT_EQ(a->getReferenceCount(), 2u);
    c.op(*d, a, b);
    EXPECT_EQ(a->getReferenceCount(), c.countA);
    EXPECT_EQ(b->getReferenceCount(), c.countB);
    EXPECT_EQ(d->count(), c.size);
    // Destroying the dictionary must release every reference it stored, so whatever op did, both
    // objects drop back to the test's single reference.
    d->release();
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 1u);
    a->release();
    b->release();
    // Both objects die only on the test's own releases, never earlier.
    EXPECT_EQ(deaths, 2);
}

// Example: otherObjectSameKey replaces a under "k", so a drops to 1, b rises to 2 and the size
// stays 1. sameObjectSameKey leaves a at 2, so storing the object already held under that key adds
// no reference. The last argument names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Operations, DictCountTest,
    ::testing::Values(
        DictCase{"nothing", [](D&, R, R) {}, 2, 1, 1},
        DictCase{"sameObjectSameKey", [](D& d, R a, R) { d.setObject(a, "k"); }, 2, 1, 1},
        DictCase{"otherObjectSameKey", [](D& d, R, R b) { d.setObject(b, "k"); }, 1, 2, 1},
        DictCase{"sameObjectOtherKey", [](D& d, R a, R) { d.setObject(a, "j"); }, 3, 1, 2},
        DictCase{"otherObjectOtherKey", [](D& d, R, R b) { d.setObject(b, "j"); }, 2, 2, 2},
        DictCase{"removeKey", [](D& d, R, R) { d.removeObjectForKey("k"); }, 1, 1, 0},
        DictCase{"removeAbsentKey", [](D& d, R, R) { d.removeObjectForKey("zz"); }, 2, 1, 1},
        DictCase{"removeAll", [](D& d, R, R b) { d.setObject(b, "j"); d.removeAllObjects(); }, 1, 1, 0},
        DictCase{"replaceBackAndForth",
                 [](D& d, R a, R b) { d.setObject(b, "k"); d.setObject(a, "k"); d.setObject(b, "k"); }, 1, 2, 1}),
    [](const ::testing::TestParamInfo<DictCase>& info) { return info.param.name; });

TEST_F(RefDictionaryTest, ReplacingTheOnlyOwnedObjectKeepsItAliveUntilTheSwapEnds)
{
    int deaths = 0;
    auto* d = new __Dictionary();
    auto* a = new CountingRef(&deaths);
    d->setObject(a, "k");
    a->release(); // the dictionary is the only owner
    // Re-storing the only owned object under its own key must not release it before keeping it: at
    // count 1 that would destroy it, yet the checks require no death and a count still of 1.
    d->setObject(a, "k");
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    auto* b = new CountingRef(&deaths);
    // Storing b under "k" drops the dictionary's reference to a, its last one, so a is destroyed
    // during this call while b is held twice until the next release.
    d->setObject(b, "k");
    b->release();
    EXPECT_EQ(deaths, 1); // a, once it is no longer stored
    EXPECT_EQ(d->objectForKey("k"), b);
    d->release();
    // Releasing the dictionary destroys b, whose last owner it was.
    EXPECT_EQ(deaths, 2);
}

TEST_F(RefDictionaryTest, FreshDictionaryLooksUpNothing)
{
    __Dictionary* d = __Dictionary::create();
    EXPECT_EQ(d->objectForKey("anything"), nullptr);
    EXPECT_EQ(d->objectForKey(static_cast<std::intptr_t>(3)), nullptr);
    // The key type stays UNDEFINED until the first setObject; an integer key stored later makes it
    // INT.
    EXPECT_EQ(d->getType(), __Dictionary::DictType::UNDEFINED);
    EXPECT_EQ(d->getFirstElement(), nullptr);
    EXPECT_EQ(d->count(), 0u);
}

TEST_F(RefDictionaryTest, KeysOfAnyLengthAreFoundByTheirFullText)
{
    __Dictionary* d = __Dictionary::create();
    const std::string tail(256, 't');
    // Keys of length 255, 256 and 257 and the pair sharing a 256-character tail check that storage
    // and comparison use the whole key text; the empty string is stored as an ordinary key.
    const std::vector<std::string> keys = {
        "",
        "a",
        std::string(255, 'k'),
        std::string(256, 'k'),
        std::string(257, 'k'),
        "first-" + tail, // these two share their last 256 characters
        "second-" + tail,
        std::string(5000, 'z'),
    };
    for (size_t i = 0; i < keys.size(); ++i)
        d->setObject(__String::createWithFormat("%zu", i), keys[i]);
    EXPECT_EQ(d->count(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
    {
        auto* value = static_cast<__String*>(d->objectForKey(keys[i]));
        ASSERT_NE(value, nullptr) << "key of length " << keys[i].size();
        EXPECT_EQ(value->intValue(), static_cast<int>(i));
    }
    // The shared tail on its own is not a key, even though both long keys end with it.
    EXPECT_EQ(d->objectForKey(tail), nullptr);
    // Iteration returns keys in the order they were first inserted.
    EXPECT_EQ(keysInOrder(*d), keys);
    d->removeObjectForKey(keys[6]);
    EXPECT_EQ(d->objectForKey(keys[6]), nullptr);
    // Removing the second long key leaves the first, which ends in the same characters, in place.
    EXPECT_NE(d->objectForKey(keys[5]), nullptr);
}

TEST_F(RefDictionaryTest, IterationFollowsInsertionOrderAndReplacementMovesToTheEnd)
{
    __Dictionary* d = __Dictionary::create();
    for (const char* key : {"c", "a", "b"})
        d->setObject(__String::create(key), key);
    EXPECT_EQ(keysInOrder(*d), (std::vector<std::string>{"c", "a", "b"}));
    // Replacing the value under "c" moves its entry after "b" rather than leaving it first.
    d->setObject(__String::create("new"), "c");
    EXPECT_EQ(keysInOrder(*d), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(RefDictionaryTest, IntegerKeysUseTheWholeInteger)
{
    __Dictionary* d = __Dictionary::create();
    // 1 + 2^32 differs from 1 only above the low 32 bits, so the two keys must stay distinct:
    // removing 1 later must leave that entry found.
    const std::intptr_t keys[] = {0, 1, -1, 42, INTPTR_MAX, INTPTR_MIN,
                                  static_cast<std::intptr_t>(1) + (static_cast<std::intptr_t>(1) << 32)};
    for (std::intptr_t k : keys)
        d->setObject(__String::createWithFormat("%jd", static_cast<intmax_t>(k)), k);
    EXPECT_EQ(d->getType(), __Dictionary::DictType::INT);
    EXPECT_EQ(d->count(), 7u);
    for (std::intptr_t k : keys)
    {
        auto* value = static_cast<__String*>(d->objectForKey(k));
        ASSERT_NE(value, nullptr) << k;
        EXPECT_EQ(value->getString(), std::to_string(k));
    }
    // 2 was never stored, so the lookup returns nullptr.
    EXPECT_EQ(d->objectForKey(static_cast<std::intptr_t>(2)), nullptr);
    d->removeObjectForKey(static_cast<std::intptr_t>(1));
    EXPECT_EQ(d->objectForKey(static_cast<std::intptr_t>(1)), nullptr);
    EXPECT_NE(d->objectForKey(keys[6]), nullptr);
}

TEST_F(RefDictionaryTest, CloneCopiesClonableObjectsUnderTheSameKeys)
{
    int deaths = 0;
    __Dictionary* d = __Dictionary::create();
    d->setObject(__String::create("x"), "one");
    auto* plain = new CountingRef(&deaths);
    d->setObject(plain, "skipped");
    plain->release();
    d->setObject(__String::create("y"), "two");

    // Only clonable objects are copied, so the copy lacks the plain object's key and keeps "one"
    // then "two" in their original order.
    __Dictionary* copy = d->clone();
    ASSERT_NE(copy, d);
    EXPECT_EQ(copy->count(), 2u);
    EXPECT_EQ(keysInOrder(*copy), (std::vector<std::string>{"one", "two"}));
    EXPECT_NE(copy->objectForKey("one"), d->objectForKey("one"));
    EXPECT_STREQ(static_cast<__String*>(copy->objectForKey("two"))->getCString(), "y");
    EXPECT_EQ(copy->objectForKey("skipped"), nullptr);

    __Dictionary* ints = __Dictionary::create();
    ints->setObject(__String::create("seven"), static_cast<std::intptr_t>(7));
    // A clone of an integer-keyed dictionary keeps the INT key type and the same integer keys.
    __Dictionary* intCopy = ints->clone();
    EXPECT_EQ(intCopy->getType(), __Dictionary::DictType::INT);
    EXPECT_STREQ(static_cast<__String*>(intCopy->objectForKey(static_cast<std::intptr_t>(7)))->getCString(), "seven");

    // Retained to survive the drain, which destroys the source dictionaries and the plain object,
    // the one death, leaving each cloned string held only by copy.
    copy->retain();
    drainPool();
    EXPECT_EQ(copy->objectForKey("one")->getReferenceCount(), 1u);
    EXPECT_EQ(deaths, 1);
    copy->release();
}

namespace {
// Looks itself up in its dictionary while it is destroyed.
struct SelfSeeker : engine::Ref
{
    SelfSeeker(__Dictionary* d, bool* stillFound) : d(d), stillFound(stillFound) {}
    // Writes through stillFound whether lookup under "me" still returns this object while the
    // destructor runs.
    ~SelfSeeker() override { *stillFound = d->objectForKey("me") == this; }
    __Dictionary* d;
    bool* stillFound;
};
} // namespace

TEST_F(RefDictionaryTest, RemovedObjectIsUnlinkedBeforeItIsReleased)
{
    auto* d = new __Dictionary();
    bool stillFound = true;
    auto* s = new SelfSeeker(d, &stillFound);
    d->setObject(s, "me");
    // The dictionary now holds the only reference, so removing the key destroys the object.
    s->release();
    d->removeObjectForKey("me");
    // False shows the entry could no longer be found by the time the release ran the destructor.
    EXPECT_FALSE(stillFound);
    d->release();
}

TEST_F(RefDictionaryTest, ValueMapConvertsIntoStringsArraysAndNestedDictionaries)
{
    using engine::Value;
    using engine::ValueMap;
    using engine::ValueVector;
    ValueMap inner{{"depth", Value(2)}};
    ValueMap map{
        {"int", Value(42)},
        {"negative", Value(-3)},
        {"float", Value(1.5f)},
        {"double", Value(0.25)},
        {"yes", Value(true)},
        {"no", Value(false)},
        {"text", Value("hello")},
        {"list", Value(ValueVector{Value(1), Value("two"), Value(ValueVector{Value(3)})})},
        {"nested", Value(inner)},
    };
    // newWithValueMap returns an owned dictionary: count 1 and not in the pool, so the test
    // releases it itself.
    __Dictionary* d = __Dictionary::newWithValueMap(map);
    EXPECT_EQ(d->getReferenceCount(), 1u);
    EXPECT_FALSE(engine::PoolManager::getInstance()->getCurrentPool()->contains(d));
    EXPECT_EQ(d->count(), map.size());

    // Float and double expectations come from Value's own asString, so the test does not fix how
    // many digits are printed; booleans become "true" and "false".
    const struct
    {
        const char* key;
        std::string text;
    } scalars[] = {
        {"int", "42"},
        {"negative", "-3"},
        {"float", Value(1.5f).asString()},
        {"double", Value(0.25).asString()},
        {"yes", "true"},
        {"no", "false"},
        {"text", "hello"},
    };
    for (const auto& row : scalars)
    {
        auto* s = dynamic_cast<__String*>(d->objectForKey(row.key));
        ASSERT_NE(s, nullptr) << row.key;
        EXPECT_EQ(s->getString(), row.text) << row.key;
        EXPECT_EQ(s->getReferenceCount(), 1u) << row.key; // the creation reference was dropped
    }

    // A ValueVector becomes an array, recursively: the list's third element is itself an array.
    auto* list = dynamic_cast<engine::__Array*>(d->objectForKey("list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    // Numbers inside the list are also stored as strings, and intValue reads 1 back.
    EXPECT_EQ(static_cast<__String*>(list->getObjectAtIndex(0))->intValue(), 1);
    EXPECT_STREQ(static_cast<__String*>(list->getObjectAtIndex(1))->getCString(), "two");
    auto* innerList = dynamic_cast<engine::__Array*>(list->getObjectAtIndex(2));
    ASSERT_NE(innerList, nullptr);
    EXPECT_STREQ(static_cast<__String*>(innerList->getObjectAtIndex(0))->getCString(), "3");
    EXPECT_EQ(list->getReferenceCount(), 1u);

    // A nested ValueMap becomes a dictionary held only by its parent, at count 1.
    auto* nested = dynamic_cast<__Dictionary*>(d->objectForKey("nested"));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->getReferenceCount(), 1u);
    EXPECT_STREQ(static_cast<__String*>(nested->objectForKey("depth"))->getCString(), "2");
    d->release();
}

TEST_F(RefDictionaryTest, PropertyListFileWithNumbersBecomesStrings)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("dict");
    const std::string path = dir + "/numbers.plist";
    // Writes a property list with an integer, a real, a boolean and a string, each of which must
    // read back as a __String value.
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<plist version=\"1.0\">\n<dict>\n"
                           "  <key>count</key><integer>12</integer>\n"
                           "  <key>ratio</key><real>0.5</real>\n"
                           "  <key>on</key><true/>\n"
                           "  <key>name</key><string>hero</string>\n"
                           "</dict>\n</plist>\n";

    // Returns an autoreleased dictionary, so the test never releases it.
    __Dictionary* d = __Dictionary::createWithContentsOfFile(path);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(engine::PoolManager::getInstance()->getCurrentPool()->contains(d));
    ASSERT_EQ(d->count(), 4u);
    EXPECT_STREQ(static_cast<__String*>(d->objectForKey("count"))->getCString(), "12");
    EXPECT_DOUBLE_EQ(static_cast<__String*>(d->objectForKey("ratio"))->doubleValue(), 0.5);
    // Property-list booleans read as the integers 1 and 0.
    EXPECT_STREQ(static_cast<__String*>(d->objectForKey("on"))->getCString(), "1");
    EXPECT_STREQ(static_cast<__String*>(d->objectForKey("name"))->getCString(), "hero");

    // The thread-safe variant instead returns an owned, unpooled dictionary with count 1 that the
    // caller must release.
    __Dictionary* owned = __Dictionary::createWithContentsOfFileThreadSafe(path);
    EXPECT_EQ(owned->getReferenceCount(), 1u);
    EXPECT_FALSE(engine::PoolManager::getInstance()->getCurrentPool()->contains(owned));
    EXPECT_EQ(owned->count(), 4u);
    owned->release();
}

TEST_F(RefDictionaryTest, MissingPropertyListGivesAnEmptyDictionary)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("dict");
    // A file that does not exist still gives a non-null dictionary, just an empty one.
    __Dictionary* d = __Dictionary::createWithContentsOfFile(dir + "/absent.plist");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->count(), 0u);
}
