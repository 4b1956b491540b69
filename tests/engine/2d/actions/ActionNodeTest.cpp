/*
 * Checks actions run through a node's action manager, which by default is the director's and is
 * stepped by the director's scheduler. The fixture's frame() updates that scheduler, clears the
 * current autorelease pool, and joins the probe log with spaces, so each string is the ordered
 * record of what happened in one frame. Covers actions waiting until the node enters, actions
 * stepping ahead of a node's own update, per-node stop calls, switching managers, and a sequence
 * that removes its own node.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionManager.h"
#include "engine/2d/Node.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/director/Director.h"
#include "engine/base/Scheduler.h"
#include "tests/engine/2d/actions/ActionTestSupport.h"

using namespace engine;
using action_test::Log;
using action_test::Probe;

namespace {

// Logs its own per-frame update next to the actions' log.
class UpdatingNode : public Node
{
public:
    static UpdatingNode* create(Log* log)
    {
        auto* node = new UpdatingNode();
        node->init();
        node->autorelease();
        node->_log = log;
        return node;
    }
    // Writes into the same log as the probes, so its position shows when it ran relative to the
    // action steps.
    void update(float) override { _log->push_back("node:update"); }

private:
    Log* _log = nullptr;
};

// Nodes run their actions through the director's manager, which the director's scheduler
// steps once a frame.
class ActionNodeTest : public ::testing::Test
{
protected:
    void TearDown() override { PoolManager::destroyInstance(); }

    Probe* probe(const std::string& name, float d) { return Probe::create(name, d, &log, &destroyed); }

    // Unlike ActionBench::frame, it drains nothing before the update and appends no entry marks or
    // counts.
    std::string frame(float dt)
    {
        log.clear();
        Director::getInstance()->getScheduler()->update(dt);
        PoolManager::getInstance()->getCurrentPool()->clear();
        std::string out;
        for (const auto& line : log)
            out += (out.empty() ? "" : " ") + line;
        return out;
    }

    Log log;
    int destroyed = 0;
};

TEST_F(ActionNodeTest, ActionsOnANodeNotYetRunningWaitUntilItEnters)
{
    Node* node = Node::create();
    node->retain();
    ASSERT_EQ(node->getActionManager(), Director::getInstance()->getActionManager());

    EXPECT_EQ(node->runAction(probe("p", 1.0f))->getTarget(), node);
    node->runAction(probe("q", 1.0f));
    // The node has not entered, so both actions wait.
    EXPECT_EQ(frame(0.5f), "");

    node->onEnter();
    EXPECT_EQ(frame(0.5f), "p:0.00 q:0.00");
    node->runAction(probe("r", 1.0f));
    EXPECT_EQ(frame(0.5f), "p:0.50 q:0.50 r:0.00");

    node->onExit();
    EXPECT_EQ(frame(0.5f), "");
    node->onEnter();
    // Resuming continues from where they paused: the third step of each 1.0 probe reaches 1.00 and
    // stops it, while r, one step behind, reads 0.50.
    EXPECT_EQ(frame(0.5f), "p:1.00 p:stop q:1.00 q:stop r:0.50");

    // Cleanup drops the rest without stopping them, and the manager lets go of the node.
    node->cleanup();
    // All three probes, held only by the manager once frame() cleared the pool, are gone; the
    // remaining reference count of 1 is the test's own.
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(node->getReferenceCount(), 1u);
    node->onExit();
    node->release();
}

TEST_F(ActionNodeTest, ActionsStepBeforeEveryOtherPerFrameUpdate)
{
    UpdatingNode* node = UpdatingNode::create(&log);
    node->retain();
    node->onEnter();
    // Even at this low priority, the node's update logs after the action's step.
    node->scheduleUpdateWithPriority(-1000);
    node->runAction(probe("p", 1.0f));
    EXPECT_EQ(frame(0.5f), "p:0.00 node:update");
    node->onExit();
    node->cleanup();
    node->release();
}

TEST_F(ActionNodeTest, StopCallsForwardForThisNode)
{
    Node* node = Node::create();
    Node* other = Node::create();
    node->retain();
    other->retain();
    node->onEnter();
    other->onEnter();

    Probe* tagged = probe("tagged", 1.0f);
    tagged->setTag(4);
    node->runAction(tagged);
    Action* plain = node->runAction(probe("plain", 1.0f));
    Probe* elsewhere = probe("elsewhere", 1.0f);
    elsewhere->setTag(4);
    other->runAction(elsewhere);

    EXPECT_EQ(node->getActionByTag(4), tagged);
    EXPECT_EQ(other->getActionByTag(4), elsewhere);
    // Only node's tagged action goes; the action with the same tag on other stays.
    node->stopActionByTag(4);
    EXPECT_EQ(node->getActionByTag(4), nullptr);
    EXPECT_EQ(other->getActionByTag(4), elsewhere);
    node->stopAction(plain);
    EXPECT_EQ(frame(0.5f), "elsewhere:0.00");

    // A step may stop every action of its own node.
    node->runAction(CallFunc::create([node] { node->stopAllActions(); }));
    node->runAction(probe("late", 1.0f));
    // The CallFunc ran first and stopped every action on node, so late never logs.
    EXPECT_EQ(frame(0.5f), "elsewhere:0.50");
    EXPECT_EQ(frame(0.5f), "elsewhere:1.00 elsewhere:stop");
    // tagged, plain, late and the finished elsewhere.
    EXPECT_EQ(destroyed, 4);

    node->onExit();
    other->onExit();
    node->release();
    other->release();
}

} // namespace

TEST_F(ActionNodeTest, ChangingTheActionManagerDropsTheOldOnesActions)
{
    ActionManager* original = Director::getInstance()->getActionManager();
    Node* node = Node::create();
    node->retain();
    node->onEnter();
    node->runAction(probe("old", 1.0f));

    auto* other = new ActionManager();
    node->setActionManager(other);
    EXPECT_EQ(node->getActionManager(), other);
    // One reference from new and one taken by the node.
    EXPECT_EQ(other->getReferenceCount(), 2u);
    // Switching dropped "old" from the director's manager, destroying it, and the director never
    // steps other.
    EXPECT_EQ(frame(0.5f), "");
    EXPECT_EQ(destroyed, 1);

    node->runAction(probe("new", 1.0f));
    EXPECT_EQ(frame(0.5f), "");
    log.clear();
    other->update(0.5f);
    EXPECT_EQ(log, (Log{"new:0.00"}));

    node->setActionManager(original);
    // Switching back drops the node's hold on other, and with it the action "new", which is freed
    // once the pool clears.
    EXPECT_EQ(other->getReferenceCount(), 1u);
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(destroyed, 2);
    other->release();
    node->onExit();
    node->release();
}

TEST_F(ActionNodeTest, SequenceMayRemoveItsNodeFromTheScene)
{
    // The usual end of a short-lived effect: its last action takes the node away.
    class CountedNode : public Node
    {
    public:
        explicit CountedNode(int* destroyed) : _destroyed(destroyed) {}
        ~CountedNode() override { ++*_destroyed; }

    private:
        int* _destroyed;
    };
    int nodesDestroyed = 0;
    Node* parent = Node::create();
    parent->retain();
    parent->onEnter();
    auto* node = new CountedNode(&nodesDestroyed);
    parent->addChild(node);
    node->release(); // the parent holds the only reference
    node->runAction(
        Sequence::create(probe("wait", 0.5f), CallFuncN::create([](Node* n) { n->removeFromParent(); }), nullptr));

    // The sequence starts its first action on its first step, so wait:start shows up inside the
    // frame.
    EXPECT_EQ(frame(0.25f), "wait:start wait:0.00");
    EXPECT_EQ(nodesDestroyed, 0);
    EXPECT_EQ(frame(0.5f), "wait:1.00 wait:stop");
    // The second step finishes wait, and CallFuncN takes the node from its parent, which held the
    // only reference.
    EXPECT_EQ(nodesDestroyed, 1);
    EXPECT_EQ(parent->getChildrenCount(), 0u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(frame(0.5f), "");

    parent->onExit();
    parent->release();
}
