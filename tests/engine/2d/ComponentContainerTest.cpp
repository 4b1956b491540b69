/*
 * Tests ComponentContainer: adding by unique name, removing one or all, visiting with updates, and
 * destruction, with components that log their enter, exit and update callbacks into the fixture's
 * journal and count their destructions in deaths. The fixture owns a CountingNode for the whole
 * test and releases it in TearDown before the pool manager goes away. Reference counts are read
 * against the autorelease pool: a component from make starts with the pool's reference, so a
 * container's retain makes two, and clearing the pool leaves the container as sole holder. Later
 * cases cover callbacks that drop the owner or remove components while the container walks them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/2d/Component.h"
#include "engine/2d/ComponentContainer.h"
#include "engine/base/Scheduler.h"

using engine::Component;
using engine::ComponentContainer;

namespace {

// Records every callback into a shared journal as "<name>:<event>".
class JournalComponent : public Component
{
public:
    // The journal and counter belong to the fixture and must outlive the component.
    JournalComponent(const std::string& name, std::vector<std::string>* journal, int* deaths)
        : _journal(journal), _deaths(deaths)
    {
        setName(name);
    }
    // Counting destructions lets tests see exactly when the last reference went.
    ~JournalComponent() override { ++*_deaths; }

    void onEnter() override { _journal->push_back(getName() + ":enter"); }
    void onExit() override { _journal->push_back(getName() + ":exit"); }
    // dt goes through std::to_string, e.g. 0.25f becomes "0.250000", so tests build their expected
    // strings the same way.
    void update(float dt) override { _journal->push_back(getName() + ":update " + std::to_string(dt)); }

private:
    std::vector<std::string>* _journal;
    int* _deaths;
};

// An owner that counts its own per-frame updates.
class CountingNode : public engine::Node
{
public:
    void update(float dt) override
    {
        ++updates;
        // The base update still runs, which is what visits the node's own components.
        Node::update(dt);
    }
    int updates = 0;
};

class ComponentContainerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The new node starts with one reference, given back in TearDown.
        owner = new CountingNode();
        owner->init();
    }
    JournalComponent* make(const std::string& name)
    {
        auto* c = new JournalComponent(name, &journal, &deaths);
        // The pool takes the creating reference, so tests never release what make returns.
        c->autorelease();
        return c;
    }
    void TearDown() override
    {
        owner->release();
        engine::PoolManager::destroyInstance();
    }

    CountingNode* owner = nullptr;
    std::vector<std::string> journal;
    int deaths = 0;
};

} // namespace

TEST_F(ComponentContainerTest, EmptyContainerAnswersWithoutAMap)
{
    ComponentContainer container(owner);
    EXPECT_TRUE(container.isEmpty());
    EXPECT_EQ(container.get("anything"), nullptr);
    EXPECT_FALSE(container.remove("anything"));
    container.removeAll();
    // On an empty container, visit and removeAll do nothing and leave it empty.
    container.visit(0.5f);
    EXPECT_TRUE(container.isEmpty());
    EXPECT_EQ(container.getOwner(), owner);
}

TEST_F(ComponentContainerTest, AddSetsTheOwnerRetainsAndEnters)
{
    ComponentContainer container(owner);
    JournalComponent* c = make("a");
    ASSERT_TRUE(container.add(c));
    EXPECT_EQ(c->getOwner(), owner);
    // Two: the pool's reference and the container's retain.
    EXPECT_EQ(c->getReferenceCount(), 2u);
    EXPECT_EQ(container.get("a"), c);
    EXPECT_FALSE(container.isEmpty());
    EXPECT_EQ(journal, (std::vector<std::string>{"a:enter"}));
}

TEST_F(ComponentContainerTest, SecondComponentOfTheSameNameIsRefusedAndNotRetained)
{
    ComponentContainer container(owner);
    JournalComponent* first = make("same");
    JournalComponent* second = make("same");
    ASSERT_TRUE(container.add(first));
    EXPECT_FALSE(container.add(second));
    // The refused component keeps only the pool's reference, gets no owner and logs no enter.
    EXPECT_EQ(second->getReferenceCount(), 1u);
    EXPECT_EQ(second->getOwner(), nullptr);
    EXPECT_EQ(container.get("same"), first);
    EXPECT_EQ(journal, (std::vector<std::string>{"same:enter"}));
}

TEST_F(ComponentContainerTest, RemoveExitsClearsTheOwnerAndReleases)
{
    ComponentContainer container(owner);
    JournalComponent* c = make("a");
    container.add(c);
    // The extra reference keeps c alive after removal so its state can be read; it is given back
    // at the end.
    c->retain();
    EXPECT_FALSE(container.remove("absent"));
    ASSERT_TRUE(container.remove("a"));
    EXPECT_EQ(c->getOwner(), nullptr);
    EXPECT_EQ(c->getReferenceCount(), 2u); // ours and the pool's
    EXPECT_EQ(container.get("a"), nullptr);
    EXPECT_TRUE(container.isEmpty());
    EXPECT_EQ(journal, (std::vector<std::string>{"a:enter", "a:exit"}));
    c->release();
}

TEST_F(ComponentContainerTest, RemoveAllExitsEveryComponentAndDropsTheMap)
{
    ComponentContainer container(owner);
    container.add(make("a"));
    container.add(make("b"));
    engine::PoolManager::getInstance()->getCurrentPool()->clear(); // the container is the only owner
    journal.clear();
    container.removeAll();
    // Both die inside removeAll because it dropped the last references; the journal holds one exit
    // each.
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(journal.size(), 2u);
    EXPECT_TRUE(container.isEmpty());
    EXPECT_TRUE(container.add(make("a"))); // a later add builds a new map
}

TEST_F(ComponentContainerTest, VisitUpdatesEveryComponent)
{
    ComponentContainer container(owner);
    container.add(make("a"));
    container.add(make("b"));
    journal.clear();
    container.visit(0.25f);
    // Sorted so the check does not depend on the order the container visits in.
    std::sort(journal.begin(), journal.end());
    EXPECT_EQ(journal, (std::vector<std::string>{"a:update " + std::to_string(0.25f), "b:update " + std::to_string(0.25f)}));
}

TEST_F(ComponentContainerTest, DestructionReleasesWithoutExit)
{
    {
        ComponentContainer container(owner);
        container.add(make("a"));
        engine::PoolManager::getInstance()->getCurrentPool()->clear();
        journal.clear();
    }
    // The container's destruction freed the component, yet the journal shows no exit.
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(journal.empty());
}

TEST_F(ComponentContainerTest, PlainComponentIsCreatedAutoreleased)
{
    Component* c = Component::create();
    ASSERT_NE(c, nullptr);
    // The single reference is the pool's.
    EXPECT_EQ(c->getReferenceCount(), 1u);
    EXPECT_TRUE(engine::PoolManager::getInstance()->getCurrentPool()->contains(c));
    EXPECT_EQ(c->getOwner(), nullptr);
    EXPECT_TRUE(c->getName().empty());
}

namespace {
// Drops the last reference to its owner from inside its update.
class OwnerDropper : public Component
{
public:
    void update(float) override
    {
        if (victim)
        {
            victim->release();
            victim = nullptr;
            // Read after the drop: the node started at 1, visit's own reference made 2, the
            // release left 1, so the owner is still alive here.
            ownerCountDuringUpdate = getOwner()->getReferenceCount();
        }
    }
    engine::Node* victim = nullptr;
    unsigned ownerCountDuringUpdate = 0;
};
} // namespace

TEST_F(ComponentContainerTest, VisitKeepsTheOwnerAliveThroughTheUpdates)
{
    auto* node = new CountingNode();
    node->init();
    auto* dropper = new OwnerDropper();
    dropper->setName("dropper");
    ASSERT_TRUE(node->addComponent(dropper));
    dropper->victim = node; // the test's reference is the node's only one
    node->update(0.1f);     // visits the container; the node dies once the walk is over
    EXPECT_EQ(dropper->ownerCountDuringUpdate, 1u);
    // new gave 1, addComponent made 2, and the dead node's container released one; the test's
    // release frees it.
    EXPECT_EQ(dropper->getReferenceCount(), 1u); // the dead node's container let it go
    dropper->release();
}

TEST_F(ComponentContainerTest, RemoveAllStopsTheOwnersPerFrameUpdate)
{
    owner->onEnter(); // a running node's update is not paused
    owner->scheduleUpdate();
    engine::Scheduler* scheduler = owner->getScheduler();
    // One scheduler tick gives exactly one update.
    scheduler->update(0.1f);
    ASSERT_EQ(owner->updates, 1);

    ComponentContainer container(owner);
    container.add(make("a"));
    // Removing every component also stops the owner's scheduled update, so the next tick leaves
    // the count at 1.
    container.removeAll();
    scheduler->update(0.1f);
    EXPECT_EQ(owner->updates, 1);
    // Balances the onEnter above.
    owner->onExit();
}

namespace {

// A component whose exit removes a named component (itself or another) from its container.
class RemovingOnExit : public Component
{
public:
    RemovingOnExit(const std::string& name, ComponentContainer* container, std::string victim,
                   std::vector<std::string>* journal, int* deaths)
        : _container(container), _victim(std::move(victim)), _journal(journal), _deaths(deaths)
    {
        setName(name);
    }
    ~RemovingOnExit() override { ++*_deaths; }
    void onExit() override
    {
        _journal->push_back(getName() + ":exit");
        // Removes from inside the container's own exit callback, the reentrant case tested below.
        _container->remove(_victim);
    }

private:
    ComponentContainer* _container;
    std::string _victim;
    std::vector<std::string>* _journal;
    int* _deaths;
};

} // namespace

TEST_F(ComponentContainerTest, AnExitThatRemovesItselfOrASiblingIsSafe)
{
    struct Case
    {
        const char* name;
        bool removeAll;
        const char* victimOfA;
    };
    // Crosses remove against removeAll with a removing itself or removing b.
    for (const Case& c : {Case{"remove, a removes itself", false, "a"},
                          Case{"remove, a removes b", false, "b"},
                          Case{"removeAll, a removes itself", true, "a"},
                          Case{"removeAll, a removes b", true, "b"}}) {
        SCOPED_TRACE(c.name);
        journal.clear();
        deaths = 0;
        {
            ComponentContainer container(owner);
            auto* a = new RemovingOnExit("a", &container, c.victimOfA, &journal, &deaths);
            container.add(a);
            // Dropping the creating reference leaves the container as sole holder, so removal
            // destroys the component.
            a->release();
            auto* b = new JournalComponent("b", &journal, &deaths);
            container.add(b);
            b->release();
            journal.clear();

            if (c.removeAll)
                container.removeAll();
            else
                EXPECT_TRUE(container.remove("a"));
            EXPECT_EQ(container.get("a"), nullptr);
            // b goes when removeAll runs or when a's exit removes it; e.g. "remove, a removes
            // itself" keeps b and counts 1 death.
            const bool bGone = c.removeAll || std::string(c.victimOfA) == "b";
            EXPECT_EQ(container.get("b") == nullptr, bGone);
            EXPECT_EQ(deaths, bGone ? 2 : 1);
            // Every component leaves once.
            EXPECT_EQ(std::count(journal.begin(), journal.end(), "a:exit"), 1);
            EXPECT_EQ(std::count(journal.begin(), journal.end(), "b:exit"), bGone ? 1 : 0);
        }
    }
}
