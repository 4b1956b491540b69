/*
 * Tests the reference-count and autorelease machinery under the other types: counts and deletion,
 * object ids across threads, the order of clearing a pool, the manager's stack of pools, objects
 * autoreleased during a clear or teardown, and the per-object alive flag. Probe counts its own
 * destruction in a counter the test owns, and Chained autoreleases a new Probe from its
 * destructor. Each test ends by destroying the pool manager, so the next starts with a new manager
 * whose engine pool appears twice at the bottom of its stack.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Ref.h"

using engine::AutoreleasePool;
using engine::PoolManager;
using engine::Ref;

namespace {

struct Probe : Ref
{
    explicit Probe(int* deaths) : deaths(deaths) {}
    // Each destruction adds one to the caller's counter, which tests compare with the number of
    // objects expected to be gone.
    ~Probe() override { ++*deaths; }
    int* deaths;
};

// Autoreleases a new object from its destructor, as a node might while it is torn down.
struct Chained : Ref
{
    explicit Chained(int* deaths) : deaths(deaths) {}
    ~Chained() override { (new Probe(deaths))->autorelease(); }
    int* deaths;
};

class PoolTest : public ::testing::Test
{
protected:
    void TearDown() override { PoolManager::destroyInstance(); }
};

} // namespace

TEST_F(PoolTest, CountStartsAtOneAndTheLastReleaseDeletes)
{
    int deaths = 0;
    auto* p = new Probe(&deaths);
    // New objects start at 1, and the release that takes the count from 1 to 0 deletes the object.
    EXPECT_EQ(p->getReferenceCount(), 1u);
    p->retain();
    EXPECT_EQ(p->getReferenceCount(), 2u);
    p->release();
    EXPECT_EQ(p->getReferenceCount(), 1u);
    EXPECT_EQ(deaths, 0);
    p->release();
    EXPECT_EQ(deaths, 1);
}

TEST_F(PoolTest, ObjectIdsIncrease)
{
    int deaths = 0;
    auto* a = new Probe(&deaths);
    auto* b = new Probe(&deaths);
    // Each construction takes a larger id than the one before, so b's exceeds a's.
    EXPECT_GT(b->getObjectId(), a->getObjectId());
    a->release();
    b->release();
}

// The texture loader thread constructs objects too: ids taken on several threads at once
// must still all differ.
TEST_F(PoolTest, ObjectIdsStayUniqueAcrossThreads)
{
    constexpr int kThreads = 4;
    // 4 threads of 20000 give 80000 ids, and the set below must hold 80000 distinct values.
    constexpr int kPerThread = 20000;
    std::vector<std::vector<unsigned int>> ids(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&ids, t] {
            int deaths = 0;
            ids[t].reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i) {
                auto* p = new Probe(&deaths);
                ids[t].push_back(p->getObjectId());
                // Each probe is freed at once, and ids must stay distinct even though earlier
                // objects are already gone.
                p->release();
            }
        });
    }
    for (auto& w : workers)
        w.join();
    std::set<unsigned int> unique;
    for (const auto& list : ids)
        unique.insert(list.begin(), list.end());
    EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST_F(PoolTest, AutoreleaseKeepsTheCountAndTheClearReleasesOnce)
{
    int deaths = 0;
    auto* lonely = new Probe(&deaths);
    auto* kept = new Probe(&deaths);
    // autorelease returns the same object and leaves its count at 1; the pool's release comes only
    // at clear.
    EXPECT_EQ(lonely->autorelease(), lonely);
    kept->autorelease();
    kept->retain();
    EXPECT_EQ(lonely->getReferenceCount(), 1u);
    // The clear releases each entry once: lonely goes from 1 to 0 and dies, kept goes from 2 to 1
    // and lives.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    kept->release();
    EXPECT_EQ(deaths, 2);
}

TEST_F(PoolTest, ClearReleasesInTheOrderOfAutorelease)
{
    struct Ordered : Ref
    {
        Ordered(int n, std::vector<int>* order) : n(n), order(order) {}
        ~Ordered() override { order->push_back(n); }
        int n;
        std::vector<int>* order;
    };
    std::vector<int> order;
    for (int n : {3, 1, 2})
        (new Ordered(n, &order))->autorelease();
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Destruction follows autorelease order 3, 1, 2, not the values themselves, and the pool is
    // empty afterwards.
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(PoolManager::getInstance()->getCurrentPool()->size(), 0u);
}

TEST_F(PoolTest, TwiceAutoreleasedMeansTwoReleases)
{
    int deaths = 0;
    auto* p = new Probe(&deaths);
    p->retain();
    p->autorelease();
    // Two entries mean two releases at clear; after the retain the count was 2, so the second
    // release destroys it.
    p->autorelease();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(deaths, 1);
}

TEST_F(PoolTest, EnginePoolStandsTwiceAtTheBottom)
{
    PoolManager* manager = PoolManager::getInstance();
    // A fresh manager's stack has depth 2, with the same engine pool in both slots, and that pool
    // is current.
    ASSERT_EQ(manager->stackDepth(), 2u);
    EXPECT_EQ(manager->poolAt(0), manager->poolAt(1));
    EXPECT_EQ(manager->getCurrentPool(), manager->poolAt(0));
    EXPECT_EQ(manager->getCurrentPool()->getName(), "engine autorelease pool");
}

TEST_F(PoolTest, PushedPoolDestroyedLeavesTheEnginePoolCurrent)
{
    PoolManager* manager = PoolManager::getInstance();
    AutoreleasePool* enginePool = manager->getCurrentPool();
    int deaths = 0;
    {
        // Constructing a pool makes it current; deleting it releases its one entry and makes the
        // engine pool current again.
        auto* inner = new AutoreleasePool("inner");
        EXPECT_EQ(manager->getCurrentPool(), inner);
        (new Probe(&deaths))->autorelease();
        EXPECT_EQ(inner->size(), 1u);
        delete inner;
    }
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(manager->stackDepth(), 2u);
    EXPECT_EQ(manager->getCurrentPool(), enginePool);
}

TEST_F(PoolTest, DestroyInstanceClearsTheEnginePoolOnce)
{
    int deaths = 0;
    (new Probe(&deaths))->autorelease();
    // Destroying the manager releases the engine pool's contents once even though the pool fills
    // two slots, so deaths is 1.
    PoolManager::destroyInstance();
    EXPECT_EQ(deaths, 1);
    // A later use builds a fresh manager with the same two-entry stack.
    EXPECT_EQ(PoolManager::getInstance()->stackDepth(), 2u);
}

TEST_F(PoolTest, AutoreleaseFromADestructorDuringClearIsKeptForTheNextClear)
{
    int deaths = 0;
    for (int i = 0; i < 200; ++i) // enough to force the pool's storage to grow mid-clear
        (new Chained(&deaths))->autorelease();
    AutoreleasePool* pool = PoolManager::getInstance()->getCurrentPool();
    // Each Chained destructor autoreleases a Probe into the pool being cleared; those 200 entries
    // are kept for later instead of being released in the same pass, so no Probe dies yet.
    pool->clear();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(pool->size(), 200u);
    // The second clear releases the 200 Probes and leaves the pool empty.
    pool->clear();
    EXPECT_EQ(deaths, 200);
    EXPECT_EQ(pool->size(), 0u);
}

TEST_F(PoolTest, AutoreleaseFromADestructorDuringTeardownIsReleased)
{
    int deaths = 0;
    (new Chained(&deaths))->autorelease();
    // Teardown also releases what destructors autorelease during it: the Probe made by Chained
    // dies, so deaths reaches 1.
    PoolManager::destroyInstance();
    EXPECT_EQ(deaths, 1);
}

TEST_F(PoolTest, AnAliveFlagTurnsFalseWhenItsObjectIsDestroyed)
{
    int deaths = 0;
    auto* first = new Probe(&deaths);
    auto* second = new Probe(&deaths);
    // The flag is a shared read-only bool that stays readable after its object dies and turns
    // false at destruction.
    std::shared_ptr<const bool> flag = first->getAliveFlag();
    EXPECT_EQ(first->getAliveFlag(), flag); // one flag per object
    std::shared_ptr<const bool> other = second->getAliveFlag();
    EXPECT_TRUE(*flag);
    first->release();
    EXPECT_FALSE(*flag);
    EXPECT_TRUE(*other);
    // A new object at the same address starts with a fresh flag.
    auto* third = new Probe(&deaths);
    EXPECT_TRUE(*third->getAliveFlag());
    // The old flag stays false, so the new object did not take it over.
    EXPECT_FALSE(*flag);
    second->release();
    third->release();
    EXPECT_FALSE(*other);
    EXPECT_EQ(deaths, 3);
}
