/*
 * Exercises the 2D scene-graph node through its public calls: draw order during a visit, z-order
 * ties, visibility, transform dirty flags, opacity and colour cascading, the enter/exit/cleanup
 * lifecycle, removal, reference counting, scheduling, components and scenes. RecordingNode
 * overrides draw and the lifecycle hooks to append its name to a Log owned by the NodeTest
 * fixture, and each test compares that log against an expected sequence. Nodes come from
 * autoreleasing create calls, and the fixture's TearDown drains the autorelease pool and resets
 * the global matrix stack so no state leaks into the next test. Several tests install onDraw or
 * onExitHook callbacks that change the tree mid-traversal, to check that visits and removals
 * tolerate it.
 */
#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/2d/Component.h"
#include "engine/director/Director.h"
#include "engine/base/MatrixStack.h"
#include "engine/base/Scheduler.h"

using namespace engine;

namespace {

using Log = std::vector<std::string>;

// Logs its name when drawn and each lifecycle call; also remembers the last draw's flag.
class RecordingNode : public Node
{
public:
    // Builds the node the way the library's create functions do: init, then autorelease, so the
    // current pool holds the creating reference. The name and log pointer are set afterwards, and
    // only a raw pointer to the log is kept, so the log must outlive the node.
    static RecordingNode* create(const std::string& name, Log* log)
    {
        auto* node = new RecordingNode();
        node->init();
        node->autorelease();
        node->_name = name;
        node->_log = log;
        return node;
    }

    // Records the visit order and what the visitor passed in. The renderer is ignored, which is
    // why the fixture can visit with a null renderer. onDraw runs last, so a callback that edits
    // the tree does so after this node's own entry is logged.
    void draw(Renderer*, const Mat4& transform, bool transformUpdated) override
    {
        _log->push_back(_name);
        lastDrawUpdated = transformUpdated;
        lastDrawTransform = transform;
        ++draws;
        if (onDraw)
            onDraw();
    }
    // Logging on both sides of the base call shows whether the base marks the node running before
    // or after it enters its children. EnterAndExitOrder expects the children to enter first.
    void onEnter() override
    {
        _log->push_back(_name + ":enter");
        Node::onEnter();
        _log->push_back(_name + (isRunning() ? ":running" : ":not running"));
    }
    // onExitHook runs after the base exit, while the removal that triggered it is still in
    // progress. The sibling-removal tests use it to change the child list mid-removal.
    void onExit() override
    {
        _log->push_back(_name + ":exit");
        Node::onExit();
        if (onExitHook)
            onExitHook();
    }
    void cleanup() override
    {
        _log->push_back(_name + ":cleanup");
        Node::cleanup();
    }
    // update receives the per-frame calls set up by scheduleUpdate. tick is the selector given to
    // schedule, and its calls go to a separate list so the two kinds can be counted apart.
    void update(float dt) override { updates.push_back(dt); }
    void tick(float dt) { ticks.push_back(dt); }

    std::function<void()> onDraw;
    std::function<void()> onExitHook;
    bool lastDrawUpdated = false;
    // Starts as identity, so a node that is never drawn still has a defined value.
    Mat4 lastDrawTransform{1.0f};
    int draws = 0;
    std::vector<float> updates;
    std::vector<float> ticks;

private:
    std::string _name;
    Log* _log = nullptr;
};

class NodeTest : public ::testing::Test
{
protected:
    // Drains the autorelease pool and resets the global matrix stack, both process-wide, so no
    // node or pushed matrix survives into the next test. TearDown runs before the fixture's log is
    // destroyed, so nodes freed here still have a log to write to.
    void TearDown() override
    {
        MatrixStack::reset();
        PoolManager::destroyInstance();
    }

    RecordingNode* make(const std::string& name) { return RecordingNode::create(name, &log); }

    // Clears the log first so each expectation covers exactly one traversal. The root gets an
    // identity parent transform and a false parent flag, so whether a node reports an updated
    // transform depends only on its own dirtiness and its ancestors'.
    void visit(Node* root)
    {
        log.clear();
        root->visit(nullptr, Mat4(1.0f), false);
    }

    Log log;
};

} // namespace

// Children with z below 0 are drawn before the parent and the rest after it, in ascending z. With
// z 2, 0 and -1 added in that order, the result is z-1, parent, z0, z2.
TEST_F(NodeTest, VisitDrawsNegativeZChildrenThenSelfThenTheRest)
{
    RecordingNode* parent = make("parent");
    parent->addChild(make("z2"), 2);
    parent->addChild(make("z0"), 0);
    parent->addChild(make("z-1"), -1);
    visit(parent);
    EXPECT_EQ(log, (Log{"z-1", "parent", "z0", "z2"}));
}

TEST_F(NodeTest, EqualZKeepsTheOrderOfAdding)
{
    RecordingNode* parent = make("parent");
    parent->addChild(make("a"), 1);
    parent->addChild(make("b"), 1);
    parent->addChild(make("c"), 1);
    visit(parent);
    EXPECT_EQ(log, (Log{"parent", "a", "b", "c"}));

    // After a visit the earlier ones tie; a newcomer still comes after them, and they keep
    // their order.
    parent->addChild(make("d"), 1);
    visit(parent);
    EXPECT_EQ(log, (Log{"parent", "a", "b", "c", "d"}));

    // Reordering to the same z moves a child behind its equals.
    parent->reorderChild(parent->getChildren().at(0), 1);
    visit(parent);
    EXPECT_EQ(log, (Log{"parent", "b", "c", "d", "a"}));
}

TEST_F(NodeTest, LocalZOrderChangeReordersOnTheNextVisit)
{
    RecordingNode* parent = make("parent");
    RecordingNode* a = make("a");
    parent->addChild(a);
    parent->addChild(make("b"));
    visit(parent);
    // Setting z only marks the order stale. The sort happens on the next visit, as the expectation
    // after that visit shows.
    a->setLocalZOrder(5);
    EXPECT_EQ(a->getLocalZOrder(), 5);
    visit(parent);
    EXPECT_EQ(log, (Log{"parent", "b", "a"}));
    a->setLocalZOrder(-3);
    visit(parent);
    EXPECT_EQ(log, (Log{"a", "parent", "b"}));
}

TEST_F(NodeTest, HiddenSubtreeIsNotVisited)
{
    RecordingNode* root = make("root");
    RecordingNode* hidden = make("hidden");
    hidden->addChild(make("grandchild"));
    hidden->addChild(make("below"), -1);
    RecordingNode* shown = make("shown");
    root->addChild(hidden);
    root->addChild(shown);
    hidden->setVisible(false);
    visit(root);
    EXPECT_EQ(log, (Log{"root", "shown"}));
    // The skipped subtree keeps its arrival stamps: nothing of it ran.
    EXPECT_NE(hidden->getOrderOfArrival(), 0);
    EXPECT_NE(hidden->getChildren().at(0)->getOrderOfArrival(), 0);
    EXPECT_EQ(shown->getOrderOfArrival(), 0);
}

TEST_F(NodeTest, DirtyFlagsAfterHideShowAndAParentMove)
{
    RecordingNode* root = make("root");
    RecordingNode* parent = make("parent");
    RecordingNode* child = make("child");
    RecordingNode* sibling = make("sibling");
    root->addChild(parent);
    parent->addChild(child);
    root->addChild(sibling);
    child->setPosition(1, 2);

    // On the first visit every node is newly added, so all of them report an updated transform
    // even though only child was moved.
    visit(root);
    EXPECT_TRUE(child->lastDrawUpdated);
    EXPECT_TRUE(sibling->lastDrawUpdated);

    visit(root);
    EXPECT_FALSE(root->lastDrawUpdated);
    EXPECT_FALSE(child->lastDrawUpdated);
    EXPECT_FALSE(sibling->lastDrawUpdated);

    // Moving the parent refreshes the child's model-view, not the sibling's.
    parent->setPosition(10, 20);
    visit(root);
    EXPECT_TRUE(parent->lastDrawUpdated);
    EXPECT_TRUE(child->lastDrawUpdated);
    EXPECT_FALSE(sibling->lastDrawUpdated);
    EXPECT_FLOAT_EQ(child->lastDrawTransform[3][0], 11.0f);
    EXPECT_FLOAT_EQ(child->lastDrawTransform[3][1], 22.0f);

    // Hiding marks nothing; showing again forces the next visit to recompute.
    child->setVisible(false);
    // A hidden child is skipped, so its draw count stays at the 3 it reached in the three earlier
    // visits.
    visit(root);
    EXPECT_EQ(child->draws, 3);
    child->setVisible(true);
    visit(root);
    EXPECT_EQ(child->draws, 4);
    EXPECT_TRUE(child->lastDrawUpdated);
    EXPECT_FALSE(parent->lastDrawUpdated);

    // A parent moved while its child was hidden still reaches the child once shown.
    child->setVisible(false);
    visit(root);
    // The parent moves back to the origin while the child is hidden. Once shown, the child must
    // get (0+1, 0+2), not its stale (11,22).
    parent->setPosition(0, 0);
    visit(root);
    child->setVisible(true);
    visit(root);
    EXPECT_FLOAT_EQ(child->lastDrawTransform[3][0], 1.0f);
    EXPECT_FLOAT_EQ(child->lastDrawTransform[3][1], 2.0f);
}

TEST_F(NodeTest, VisitLeavesTheMatrixStackAsItFoundIt)
{
    RecordingNode* root = make("root");
    root->addChild(make("child"));
    // The depth is read rather than assumed, because the stack is global. A visit must pop
    // whatever it pushed.
    const size_t depth = MatrixStack::depth(MatrixStack::Mode::MODELVIEW);
    visit(root);
    EXPECT_EQ(MatrixStack::depth(MatrixStack::Mode::MODELVIEW), depth);
}

// One row of the cascade table. The expected fields are the child's displayed values after the
// parent's values are set.
struct CascadeCase
{
    const char* name;
    bool parentCascades;
    uint8_t parentOpacity;
    Color3B parentColor;
    uint8_t childOpacity;
    Color3B childColor;
    uint8_t expectedOpacity;
    Color3B expectedColor;
};

// Lets gtest print a case by its name in failure messages instead of a byte dump.
void PrintTo(const CascadeCase& c, std::ostream* os)
{
    *os << c.name;
}

class NodeCascadeTest : public NodeTest, public ::testing::WithParamInterface<CascadeCase>
{
};

TEST_P(NodeCascadeTest, DisplayedValuesFollowTheParentOnlyWhenItCascades)
{
    const CascadeCase& c = GetParam();
    Node* parent = Node::create();
    Node* child = Node::create();
    Node* grandchild = Node::create();
    parent->addChild(child);
    child->addChild(grandchild);
    // Both cascade switches follow one flag, so each row tests opacity and colour together.
    parent->setCascadeOpacityEnabled(c.parentCascades);
    parent->setCascadeColorEnabled(c.parentCascades);
    // The child's values are set before the parent's, so it is the parent's setters that push the
    // displayed values down.
    child->setOpacity(c.childOpacity);
    child->setColor(c.childColor);
    parent->setOpacity(c.parentOpacity);
    parent->setColor(c.parentColor);

    EXPECT_EQ(child->getDisplayedOpacity(), c.expectedOpacity);
    EXPECT_EQ(child->getDisplayedColor(), c.expectedColor);
    // The displayed values change, but the child's own values stay as set.
    EXPECT_EQ(child->getOpacity(), c.childOpacity);
    EXPECT_EQ(child->getColor(), c.childColor);
    // The child does not cascade, so the grandchild keeps its own values.
    EXPECT_EQ(grandchild->getDisplayedOpacity(), 255);
    EXPECT_EQ(grandchild->getDisplayedColor(), Color3B::WHITE);
}

// In the "truncates" row, child opacity 1 times parent 128 over 255 is about 0.5 and gives 0.
// Colour (3,255,255) scaled channel by channel by (255,1,127) over 255 gives (3,1,127). The
// product is truncated, not rounded.
INSTANTIATE_TEST_SUITE_P(
    Table, NodeCascadeTest,
    ::testing::Values(
        CascadeCase{"off", false, 128, Color3B(0, 0, 0), 200, Color3B(10, 20, 30), 200, Color3B(10, 20, 30)},
        CascadeCase{"half", true, 128, Color3B(128, 255, 0), 255, Color3B(255, 255, 255), 128, Color3B(128, 255, 0)},
        CascadeCase{"truncates", true, 128, Color3B(255, 1, 127), 1, Color3B(3, 255, 255), 0, Color3B(3, 1, 127)},
        CascadeCase{"opaque parent", true, 255, Color3B::WHITE, 77, Color3B(9, 8, 7), 77, Color3B(9, 8, 7)},
        CascadeCase{"transparent parent", true, 0, Color3B::BLACK, 255, Color3B::WHITE, 0, Color3B::BLACK}),
    [](const ::testing::TestParamInfo<CascadeCase>& info) {
        // gtest parameter names may hold only letters, digits and underscores, so "opaque parent"
        // becomes "opaque_parent".
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

TEST_F(NodeTest, UpdateDisplayedOpacityScalesTheRealOpacity)
{
    Node* node = Node::create();
    // Real opacity starts at 255, so 255*128/255 gives 128. With real opacity 1, 1*128/255
    // truncates to 0.
    node->updateDisplayedOpacity(128);
    EXPECT_EQ(node->getDisplayedOpacity(), 128);
    node->setOpacity(1);
    node->updateDisplayedOpacity(128);
    EXPECT_EQ(node->getDisplayedOpacity(), 0);
}

TEST_F(NodeTest, DisablingCascadeRestoresOpacityButKeepsColour)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    parent->setCascadeOpacityEnabled(true);
    parent->setCascadeColorEnabled(true);
    parent->setOpacity(100);
    parent->setColor(Color3B(100, 100, 100));
    child->setCascadeOpacityEnabled(true);
    child->setCascadeColorEnabled(true);
    child->setOpacity(200);
    child->setColor(Color3B(200, 200, 200));
    // 200*100/255 is about 78.4, which truncates to 78. Each colour channel gives the same value.
    ASSERT_EQ(child->getDisplayedOpacity(), 78);
    ASSERT_EQ(child->getDisplayedColor(), Color3B(78, 78, 78));

    // Turning off the child's own cascade restores its displayed opacity to its real 200 but
    // leaves the displayed colour at 78. Only the parent's colour switch below brings back 200.
    child->setCascadeOpacityEnabled(false);
    child->setCascadeColorEnabled(false);
    EXPECT_EQ(child->getDisplayedOpacity(), 200);
    EXPECT_EQ(child->getDisplayedColor(), Color3B(78, 78, 78));

    // The parent's own switch releases its children.
    parent->setCascadeOpacityEnabled(false);
    parent->setCascadeColorEnabled(false);
    EXPECT_EQ(child->getDisplayedOpacity(), 200);
    EXPECT_EQ(child->getDisplayedColor(), Color3B(200, 200, 200));
}

TEST_F(NodeTest, AddingToACascadingParentAppliesItsValues)
{
    Node* parent = Node::create();
    parent->setCascadeOpacityEnabled(true);
    parent->setOpacity(128);
    Node* child = Node::create();
    // addChild applies a cascading parent's displayed opacity at once: 255*128/255 gives 128
    // without any further setter.
    parent->addChild(child);
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
}

TEST_F(NodeTest, EnterAndExitOrder)
{
    RecordingNode* parent = make("parent");
    parent->addChild(make("child"));
    // onEnter is called directly, because no director run loop is involved here.
    parent->onEnter();
    // Children enter before the parent is running.
    EXPECT_EQ(log, (Log{"parent:enter", "child:enter", "child:running", "parent:running"}));
    EXPECT_TRUE(parent->isRunning());

    log.clear();
    parent->addChild(make("late")); // a running parent enters its new child at once
    EXPECT_EQ(log, (Log{"late:enter", "late:running"}));

    log.clear();
    // The child at index 1 is late, since both children were added with the default z.
    parent->removeChild(parent->getChildren().at(1), true);
    EXPECT_EQ(log, (Log{"late:exit", "late:cleanup"}));

    log.clear();
    // The parent's own hook logs before the base call exits the child, so the parent's entry comes
    // first here as it did on enter.
    parent->onExit();
    EXPECT_EQ(log, (Log{"parent:exit", "child:exit"}));
    EXPECT_FALSE(parent->isRunning());
    EXPECT_FALSE(parent->getChildren().at(0)->isRunning());
}

TEST_F(NodeTest, ChildrenByTagAndRemoval)
{
    Node* parent = Node::create();
    Node* a = Node::create();
    Node* b = Node::create();
    parent->addChild(a, 0, 7);
    parent->addChild(b, 0, 7);
    // A lookup by tag returns the first match in child order.
    EXPECT_EQ(parent->getChildByTag(7), a);
    EXPECT_EQ(parent->getChildByTag(8), nullptr);
    EXPECT_EQ(a->getParent(), parent);

    // Only one child with the tag is removed. b shares the tag, stays, and is found next.
    parent->removeChildByTag(7);
    EXPECT_EQ(parent->getChildrenCount(), 1u);
    EXPECT_EQ(parent->getChildByTag(7), b);
    parent->removeChildByTag(99); // absent: nothing
    parent->removeChild(a);       // not a child any more: nothing
    EXPECT_EQ(parent->getChildrenCount(), 1u);

    // The extra retain keeps b alive after the parent drops it, so getParent can still be called.
    // The release gives that reference back.
    b->retain();
    b->removeFromParent();
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(parent->getChildrenCount(), 0u);
    b->release();
}

TEST_F(NodeTest, RemovalExitsRunningChildrenAndCleansUpOnlyWhenAsked)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because none of the lambdas capture anything.
        void (*remove)(Node* parent, Node* a);
        Log expected;
        size_t left;
    };
    const Case cases[] = {
        {"removeChild", [](Node* p, Node* a) { p->removeChild(a, true); }, {"a:exit", "a:cleanup"}, 1},
        {"removeChild keeping", [](Node* p, Node* a) { p->removeChild(a, false); }, {"a:exit"}, 1},
        {"removeChildByTag keeping", [](Node* p, Node*) { p->removeChildByTag(2, false); }, {"b:exit"}, 1},
        {"removeFromParentAndCleanup keeping", [](Node*, Node* a) { a->removeFromParentAndCleanup(false); },
         {"a:exit"}, 1},
        {"removeFromParent", [](Node*, Node* a) { a->removeFromParent(); }, {"a:exit", "a:cleanup"}, 1},
        {"removeAllChildren", [](Node* p, Node*) { p->removeAllChildren(); },
         {"a:exit", "a:cleanup", "b:exit", "b:cleanup"}, 0},
        {"removeAllChildrenWithCleanup keeping", [](Node* p, Node*) { p->removeAllChildrenWithCleanup(false); },
         {"a:exit", "b:exit"}, 0},
    };
    // Each case builds a fresh running parent with a (tag 1) and b (tag 2), so the cases cannot
    // affect each other.
    for (const Case& c : cases) {
        RecordingNode* parent = make("parent");
        RecordingNode* a = make("a");
        parent->addChild(a, 0, 1);
        parent->addChild(make("b"), 0, 2);
        parent->onEnter();
        log.clear();
        c.remove(parent, a);
        EXPECT_EQ(log, c.expected) << c.name;
        EXPECT_EQ(parent->getChildrenCount(), c.left) << c.name;
        EXPECT_TRUE(parent->isRunning()) << c.name;
        // Checked only when a was the child removed. In the tag case a stays attached and running.
        if (a->getParent() == nullptr) {
            EXPECT_FALSE(a->isRunning()) << c.name; // a detached child is off stage
        }
        parent->onExit();
    }

    // A parent off stage detaches without exits.
    RecordingNode* parent = make("parent");
    parent->addChild(make("a"));
    log.clear();
    // The parent was never entered, so no exit is logged. Cleanup still runs because
    // removeAllChildren cleans up by default.
    parent->removeAllChildren();
    EXPECT_EQ(log, (Log{"a:cleanup"}));
}

TEST_F(NodeTest, AddChildKeepsTheChildsOwnZAndTagUnlessGiven)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    child->setLocalZOrder(4);
    child->setTag(12);
    // addChild without a z or tag keeps the child's own values. Passing a z of -2 replaces only
    // the z.
    parent->addChild(child);
    EXPECT_EQ(child->getLocalZOrder(), 4);
    EXPECT_EQ(child->getTag(), 12);
    Node* other = Node::create();
    other->setTag(3);
    parent->addChild(other, -2);
    EXPECT_EQ(other->getLocalZOrder(), -2);
    EXPECT_EQ(other->getTag(), 3);
}

TEST_F(NodeTest, ParentHoldsItsChildrenAndLetsThemGoOnce)
{
    Node* parent = Node::create();
    parent->retain();
    Node* child = Node::create();
    child->retain();
    // Clearing the pool drops the autorelease references, so the counts measured next come from
    // the test's retains alone. alone is read rather than assumed.
    PoolManager::getInstance()->getCurrentPool()->clear(); // only the test's references remain
    const unsigned int alone = child->getReferenceCount();
    parent->addChild(child);
    EXPECT_EQ(child->getReferenceCount(), alone + 1);
    parent->removeAllChildren();
    EXPECT_EQ(child->getReferenceCount(), alone);

    parent->addChild(child);
    // The test's retain was the parent's last reference, so this release destroys the parent.
    parent->release(); // destroying the parent releases the child and forgets itself as parent
    EXPECT_EQ(child->getReferenceCount(), alone);
    EXPECT_EQ(child->getParent(), nullptr);
    child->release();
}

TEST_F(NodeTest, UserObjectIsRetainedAndReplaced)
{
    Node* node = Node::create();
    Node* first = Node::create();
    Node* second = Node::create();
    node->setUserObject(first);
    // create's reference is autoreleased but still counted until the pool drains, so 1 plus the
    // node's retain gives 2.
    EXPECT_EQ(first->getReferenceCount(), 2u);
    node->setUserObject(first); // the same again keeps one reference
    EXPECT_EQ(first->getReferenceCount(), 2u);
    node->setUserObject(second);
    EXPECT_EQ(first->getReferenceCount(), 1u);
    EXPECT_EQ(second->getReferenceCount(), 2u);
    EXPECT_EQ(node->getUserObject(), second);
}

TEST_F(NodeTest, SceneIsFoundThroughTheParents)
{
    Scene* scene = Scene::create();
    Node* middle = Node::create();
    Node* leaf = Node::create();
    scene->addChild(middle);
    middle->addChild(leaf);
    EXPECT_EQ(leaf->getScene(), scene);
    // getScene walks up through the parents. A scene returns itself, and a parentless plain node
    // gives null.
    EXPECT_EQ(scene->getScene(), scene);
    EXPECT_EQ(Node::create()->getScene(), nullptr);
}

TEST_F(NodeTest, SceneCoversTheWindowAnchoredInTheMiddleAndKeepsItsChildrensZAndTag)
{
    Scene* scene = Scene::create();
    EXPECT_TRUE(scene->isIgnoreAnchorPointForPosition());
    EXPECT_TRUE(scene->getAnchorPoint().equals(Point(0.5f, 0.5f)));
    // The window size comes from the Director singleton, so the scene takes whatever size the
    // window has.
    EXPECT_TRUE(scene->getContentSize().equals(Director::getInstance()->getWinSize()));

    Node* child = Node::create();
    child->setTag(4);
    child->setLocalZOrder(-2);
    scene->addChild(child); // through the scene's own three-argument form
    Node* tagged = Node::create();
    scene->addChild(tagged, 3, 9);
    EXPECT_EQ(child->getParent(), scene);
    EXPECT_EQ(child->getLocalZOrder(), -2);
    EXPECT_EQ(scene->getChildByTag(4), child);
    EXPECT_EQ(tagged->getLocalZOrder(), 3);
    EXPECT_EQ(scene->getChildByTag(9), tagged);
}

TEST_F(NodeTest, Descriptions)
{
    Node* node = Node::create();
    node->setTag(5);
    EXPECT_EQ(node->getDescription(), "<Node | Tag = 5");
    Scene* scene = Scene::create();
    EXPECT_EQ(scene->getDescription(), "<Scene | tag = -1>");
}

TEST_F(NodeTest, UpdatesAndTimersRunOnlyWhileTheNodeIsRunning)
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    RecordingNode* node = make("node");
    // Both registrations happen while the node is not running, and the two frames before onEnter
    // call neither.
    node->scheduleUpdate();
    node->schedule(static_cast<SEL_SCHEDULE>(&RecordingNode::tick));
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_TRUE(node->updates.empty());
    EXPECT_TRUE(node->ticks.empty());

    node->onEnter();
    scheduler->update(0.25f);
    scheduler->update(0.25f);
    // Each per-frame update gets the frame's delta as passed. The tick timer, using the default
    // interval, fires at least once in two frames.
    EXPECT_EQ(node->updates, (std::vector<float>{0.25f, 0.25f}));
    EXPECT_FALSE(node->ticks.empty());

    node->onExit();
    // Exiting stops the per-frame calls. This count is compared again after cleanup.
    const size_t updates = node->updates.size();
    scheduler->update(0.25f);
    EXPECT_EQ(node->updates.size(), updates);

    node->onEnter();
    node->cleanup(); // drops every timer and the per-frame entry
    const size_t ticks = node->ticks.size();
    // These two frames run while the node is running again, so they show that cleanup, not exit,
    // is what stops these calls.
    scheduler->update(0.25f);
    scheduler->update(0.25f);
    EXPECT_EQ(node->updates.size(), updates);
    EXPECT_EQ(node->ticks.size(), ticks);
    node->onExit();
}

TEST_F(NodeTest, UnscheduleStopsOneTimerAndIgnoresNull)
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    RecordingNode* node = make("node");
    node->onEnter();
    node->schedule(static_cast<SEL_SCHEDULE>(&RecordingNode::tick), 0.0f);
    scheduler->update(0.1f); // the first frame only starts the timer
    scheduler->update(0.1f);
    ASSERT_EQ(node->ticks.size(), 1u);
    // The null selector must be accepted without crashing. The named selector then stops the
    // timer, so the count stays at 1.
    node->unschedule(nullptr);
    node->unschedule(static_cast<SEL_SCHEDULE>(&RecordingNode::tick));
    scheduler->update(0.1f);
    EXPECT_EQ(node->ticks.size(), 1u);
    node->onExit();
}

TEST_F(NodeTest, ChangingTheSchedulerDropsTheOldOnesTimers)
{
    Scheduler* original = Director::getInstance()->getScheduler();
    RecordingNode* node = make("node");
    node->onEnter();
    node->scheduleUpdate();
    // new starts the count at 1. The node's retain makes it 2, switching back releases it to 1,
    // and the final release frees it.
    auto* other = new Scheduler();
    node->setScheduler(other);
    // The update registered on the original scheduler was dropped when the node switched, so
    // driving the original reaches nothing.
    original->update(0.1f);
    EXPECT_TRUE(node->updates.empty());
    EXPECT_EQ(node->getScheduler(), other);
    EXPECT_EQ(other->getReferenceCount(), 2u);
    node->setScheduler(original);
    EXPECT_EQ(other->getReferenceCount(), 1u);
    other->release();
    node->onExit();
}

TEST_F(NodeTest, ComponentsAreCreatedOnDemandAndUpdatedWithTheNode)
{
    // Counts update calls to show that the node forwards its own update to each attached
    // component.
    struct Counting : Component
    {
        int steps = 0;
        void update(float) override { ++steps; }
    };
    Node* node = Node::create();
    // Removing from a node that has no components yet returns false rather than failing.
    EXPECT_FALSE(node->removeComponent("none"));
    // The test's own reference from new is released at the end.
    auto* component = new Counting();
    component->setName("c");
    EXPECT_TRUE(node->addComponent(component));
    EXPECT_EQ(component->getOwner(), node);
    node->update(0.1f);
    EXPECT_EQ(component->steps, 1);
    EXPECT_TRUE(node->removeComponent("c"));
    EXPECT_EQ(component->getOwner(), nullptr);
    node->update(0.1f);
    EXPECT_EQ(component->steps, 1);
    component->release();
}

// The scene graph alone has no physics: a physics scene cannot be made, and nodes carry no body.
TEST_F(NodeTest, WithoutThePhysicsLibraryNoPhysicsSceneIsMade)
{
    // createWithPhysics returns null here, a plain scene has no world, and setting a null body is
    // accepted.
    EXPECT_EQ(Scene::createWithPhysics(), nullptr);
    Node* node = Node::create();
    node->setPhysicsBody(nullptr);
    EXPECT_EQ(node->getPhysicsBody(), nullptr);
    EXPECT_EQ(Scene::create()->getPhysicsWorld(), nullptr);
}

TEST_F(NodeTest, AnExitThatRemovesASiblingLeavesEveryOtherChildInPlace)
{
    // removeChild: the exiting child removes the sibling before it.
    RecordingNode* parent = make("parent");
    RecordingNode* first = make("first");
    RecordingNode* a = make("a");
    RecordingNode* last = make("last");
    for (Node* child : {static_cast<Node*>(first), static_cast<Node*>(a), static_cast<Node*>(last)})
        parent->addChild(child);
    parent->onEnter();
    // first sits before a in the children, so removing it inside a's exit shifts indices during
    // a's removal. last must stay attached and running.
    a->onExitHook = [parent, first] { parent->removeChild(first, true); };
    log.clear();
    parent->removeChild(a, true);
    ASSERT_EQ(parent->getChildrenCount(), 1u);
    EXPECT_EQ(parent->getChildren().at(0), last);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(first->getParent(), nullptr);
    EXPECT_EQ(last->getParent(), parent);
    EXPECT_TRUE(last->isRunning());
    // a's cleanup comes after its exit hook has finished removing first, so the nested removal
    // completes inside a's.
    EXPECT_EQ(log, (Log{"a:exit", "first:exit", "first:cleanup", "a:cleanup"}));
    parent->onExit();
}

TEST_F(NodeTest, RemovingAllChildrenWhileOneRemovesAnEarlierSiblingExitsEachOnce)
{
    RecordingNode* parent = make("parent");
    RecordingNode* a = make("a");
    RecordingNode* b = make("b");
    RecordingNode* c = make("c");
    for (Node* child : {static_cast<Node*>(a), static_cast<Node*>(b), static_cast<Node*>(c)})
        parent->addChild(child);
    parent->onEnter();
    // b's exit removes a, which removeAllChildren handled earlier. The expected log lists each
    // child's exit and cleanup exactly once, so the nested call must not process a again.
    b->onExitHook = [parent, a] { parent->removeChild(a, true); };
    log.clear();
    parent->removeAllChildren();
    EXPECT_EQ(parent->getChildrenCount(), 0u);
    for (RecordingNode* child : {a, b, c}) {
        EXPECT_EQ(child->getParent(), nullptr);
        EXPECT_FALSE(child->isRunning());
    }
    EXPECT_EQ(log, (Log{"a:exit", "a:cleanup", "b:exit", "b:cleanup", "c:exit", "c:cleanup"}));
    parent->onExit();
}

TEST_F(NodeTest, ANodeRemovingItselfOrASiblingWhileDrawnIsSafeAndTheRestAreDrawn)
{
    RecordingNode* parent = make("parent");
    parent->retain();
    RecordingNode* x = make("x");
    RecordingNode* self = make("self");
    RecordingNode* y = make("y");
    RecordingNode* z = make("z");
    for (Node* child : {static_cast<Node*>(x), static_cast<Node*>(self), static_cast<Node*>(y),
                        static_cast<Node*>(z)})
        parent->addChild(child);
    // The parent holds the only reference: removal frees a child unless the visit keeps it.
    PoolManager::getInstance()->getCurrentPool()->clear();
    // During self's draw, the already drawn x is removed, then self removes itself. y and z must
    // still be drawn.
    self->onDraw = [parent, self, x] {
        parent->removeChild(x, true);
        self->removeFromParent();
    };
    visit(parent);
    // Both cleanups are logged inside self's draw, and the visit then carries on with y and z.
    EXPECT_EQ(log, (Log{"parent", "x", "self", "x:cleanup", "self:cleanup", "y", "z"}));
    ASSERT_EQ(parent->getChildrenCount(), 2u);
    EXPECT_EQ(parent->getChildren().at(0), y);
    visit(parent);
    EXPECT_EQ(log, (Log{"parent", "y", "z"}));

    // From further down: a grandchild removes a child its grandparent has yet to visit.
    RecordingNode* g = make("g");
    y->addChild(g);
    PoolManager::getInstance()->getCurrentPool()->clear();
    // g is drawn under y before the parent reaches z, so z is removed without being visited and
    // only its cleanup appears.
    g->onDraw = [z] { z->removeFromParent(); };
    visit(parent);
    EXPECT_EQ(log, (Log{"parent", "y", "g", "z:cleanup"}));
    EXPECT_EQ(parent->getChildrenCount(), 1u);
    // Gives back the test's retain, which frees the parent.
    parent->release();
}
