/*
 * Exercises the event dispatcher of a running-scene fixture with logged touch, custom, keyboard
 * and acceleration listeners. The fixture makes two touches, sends touch events synchronously
 * through send and tap, and attaches one-by-one listeners to scene nodes through listenOneByOne,
 * which logs name and phase and claims a touch when its predicate allows. Tests check delivery
 * order against drawing order, swallowing and claims, stopPropagation, pausing and enabling, fixed
 * priorities and clones. They also check that listeners added or removed during a dispatch take
 * effect only from the next event, and that each registration is released exactly once.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/2d/Layer.h"
#include "engine/2d/Node.h"
#include "engine/2d/events/EventAcceleration.h"
#include "engine/2d/events/EventCustom.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventKeyboard.h"
#include "engine/2d/events/EventListenerAcceleration.h"
#include "engine/2d/events/EventListenerCustom.h"
#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/events/EventTouch.h"
#include "engine/2d/events/Touch.h"
#include "tests/engine/fixtures/RunningScene.h"

using namespace engine;

namespace {

using Log = std::vector<std::string>;

class EventDispatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Touch 0 gets id 0 at (10, 20) and touch 1 gets id 1 at (20, 20).
        for (int i = 0; i < 2; ++i) {
            touches[i] = new Touch();
            touches[i]->setTouchInfo(i, 10.0f * (i + 1), 20.0f);
        }
    }

    void TearDown() override
    {
        // They were made with new, so the fixture owns one reference to each.
        for (Touch* touch : touches)
            touch->release();
    }

    void send(EventTouch::EventCode code, const std::vector<Touch*>& which)
    {
        // The event lives on the stack, so the dispatcher must be done with it when dispatchEvent
        // returns.
        EventTouch event;
        event.setEventCode(code);
        event.setTouches(which);
        stage.dispatcher->dispatchEvent(&event);
    }

    void tap(Touch* touch)
    {
        send(EventTouch::EventCode::BEGAN, {touch});
        send(EventTouch::EventCode::MOVED, {touch});
        send(EventTouch::EventCode::ENDED, {touch});
    }

    // A node in the running scene at `z` under `parent` (the scene when null).
    Node* addNode(int z = 0, Node* parent = nullptr)
    {
        Node* node = Node::create();
        (parent ? parent : stage.scene)->addChild(node, z);
        return node;
    }

    // A one-by-one listener on `node` logging "name:phase"; claims BEGAN when `claim` says so.
    EventListenerTouchOneByOne* listenOneByOne(Node* node, const std::string& name, bool swallow,
                                               std::function<bool(Touch*)> claim = nullptr)
    {
        auto* listener = EventListenerTouchOneByOne::create();
        listener->setSwallowTouches(swallow);
        listener->onTouchBegan = [this, name, claim](Touch* touch, Event*) {
            log.push_back(name + ":began");
            // With no predicate every touch is claimed, and only claimed touches go on to get
            // moved and ended.
            return claim ? claim(touch) : true;
        };
        listener->onTouchMoved = [this, name](Touch*, Event*) { log.push_back(name + ":moved"); };
        listener->onTouchEnded = [this, name](Touch*, Event*) { log.push_back(name + ":ended"); };
        listener->onTouchCancelled = [this, name](Touch*, Event*) { log.push_back(name + ":cancelled"); };
        // The listener's place in the dispatch order then follows where node draws.
        stage.dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
        return listener;
    }

    engine_test::RunningScene stage;
    Touch* touches[2] = {};
    Log log;
};

// Two window-sized layers that claim every touch; the upper one was added last.
class RecordingLayer : public Layer
{
public:
    static RecordingLayer* create(const std::string& name, Log* log, bool swallow)
    {
        auto* layer = new RecordingLayer();
        layer->init();
        layer->autorelease();
        layer->_name = name;
        layer->_log = log;
        // Touches are offered to one listener at a time, which is what lets swallowing hide them
        // from the lower layer.
        layer->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
        layer->setSwallowsTouches(swallow);
        layer->setTouchEnabled(true);
        return layer;
    }

    void onTouchMoved(Touch*, Event*) override { _log->push_back(_name + ":moved"); }
    void onTouchEnded(Touch*, Event*) override { _log->push_back(_name + ":ended"); }
    bool onTouchBegan(Touch* touch, Event* event) override
    {
        _log->push_back(_name + ":began");
        return Layer::onTouchBegan(touch, event); // the default claims every touch
    }

private:
    std::string _name;
    Log* _log = nullptr;
};

struct SwallowCase
{
    bool upperSwallows;
    Log expected;
};

// gtest uses this to print the parameter in test names and failure output.
void PrintTo(const SwallowCase& c, std::ostream* os)
{
    *os << (c.upperSwallows ? "swallowing" : "not swallowing");
}

class TwoLayersTest : public EventDispatcherTest, public ::testing::WithParamInterface<SwallowCase>
{
};

} // namespace

TEST_P(TwoLayersTest, UpperLayerFirstAndSwallowingHidesTheTouchFromTheLower)
{
    const SwallowCase& c = GetParam();
    // The lower layer also swallows, but it is asked last, so its swallowing never changes the
    // result.
    stage.scene->addChild(RecordingLayer::create("lower", &log, true));
    stage.scene->addChild(RecordingLayer::create("upper", &log, c.upperSwallows));
    tap(touches[0]);
    EXPECT_EQ(log, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Swallowing, TwoLayersTest,
    ::testing::Values(SwallowCase{true, {"upper:began", "upper:moved", "upper:ended"}},
                      SwallowCase{false,
                                  {"upper:began", "lower:began", "upper:moved", "lower:moved", "upper:ended",
                                   "lower:ended"}}));

TEST_F(EventDispatcherTest, ListenerOrderFollowsDrawingOrder)
{
    struct Case
    {
        int childZ;
        Log expected;
    };
    const Case cases[] = {
        // The parent draws after its negative-z child, so it is on top of it.
        {-1, {"parent:began", "child:began"}},
        {0, {"child:began", "parent:began"}},
        {3, {"child:began", "parent:began"}},
    };
    for (const Case& c : cases) {
        log.clear();
        Node* parent = addNode();
        Node* child = addNode(c.childZ, parent);
        // parent's listener is registered first, so the order seen comes from z, not from
        // registration.
        listenOneByOne(parent, "parent", false);
        listenOneByOne(child, "child", false);
        send(EventTouch::EventCode::BEGAN, {touches[0]});
        EXPECT_EQ(log, c.expected) << "child z " << c.childZ;
        // Removing the parent takes the child with it, so the next case starts with a new pair.
        parent->removeFromParent();
    }
}

TEST_F(EventDispatcherTest, ChangingZOrderResortsBeforeTheNextDispatch)
{
    Node* first = addNode();
    Node* second = addNode();
    listenOneByOne(first, "first", false);
    listenOneByOne(second, "second", false);
    send(EventTouch::EventCode::BEGAN, {touches[0]});
    // second was added later, so it draws on top and hears first.
    EXPECT_EQ(log, (Log{"second:began", "first:began"}));

    log.clear();
    first->setLocalZOrder(5);
    send(EventTouch::EventCode::BEGAN, {touches[1]});
    EXPECT_EQ(log, (Log{"first:began", "second:began"}));

    log.clear();
    second->setGlobalZOrder(1.0f); // a higher global z draws later than any local order
    send(EventTouch::EventCode::BEGAN, {touches[0]});
    EXPECT_EQ(log, (Log{"second:began", "first:began"}));
}

TEST_F(EventDispatcherTest, ListenerAddedInsideAHandlerWaitsForTheNextEvent)
{
    Node* node = addNode();
    Node* other = addNode(); // on top, so its listener runs first
    bool added = false;
    auto* adder = EventListenerTouchOneByOne::create();
    adder->onTouchBegan = [&](Touch*, Event*) {
        if (!added) {
            added = true;
            // Registered during a dispatch, so this event's walk does not include it.
            listenOneByOne(node, "late", false);
        }
        log.push_back("adder:began");
        // Claims nothing, so the dispatch goes on; the next BEGAN reaches the late listener too.
        return false;
    };
    stage.dispatcher->addEventListenerWithSceneGraphPriority(adder, other);

    send(EventTouch::EventCode::BEGAN, {touches[0]});
    EXPECT_EQ(log, (Log{"adder:began"}));

    log.clear();
    send(EventTouch::EventCode::BEGAN, {touches[1]});
    EXPECT_EQ(log, (Log{"adder:began", "late:began"}));
}

TEST_F(EventDispatcherTest, ListenerRemovedDuringDispatchIsSkippedAndReleasedOnce)
{
    Node* lower = addNode();
    Node* upper = addNode();
    EventListenerTouchOneByOne* victim = listenOneByOne(lower, "victim", false);
    victim->retain(); // the test's own reference, to watch the count
    // Taken while the listener is registered and the test holds its extra reference.
    const unsigned int countBefore = victim->getReferenceCount();

    unsigned int countInsideDispatch = 0;
    auto* remover = EventListenerTouchOneByOne::create();
    remover->onTouchBegan = [&](Touch*, Event*) {
        log.push_back("remover:began");
        stage.dispatcher->removeEventListener(victim);
        // Read while the dispatch that removed it is still walking its listeners.
        countInsideDispatch = victim->getReferenceCount();
        return false;
    };
    stage.dispatcher->addEventListenerWithSceneGraphPriority(remover, upper);

    send(EventTouch::EventCode::BEGAN, {touches[0]});
    EXPECT_EQ(log, (Log{"remover:began"}));
    EXPECT_FALSE(victim->isRegistered());
    EXPECT_EQ(victim->getAssociatedNode(), nullptr);
    EXPECT_EQ(countInsideDispatch, countBefore); // still walked by this dispatch
    // One release after the dispatch finished. The victim's began was never logged, so the walk
    // skipped it.
    EXPECT_EQ(victim->getReferenceCount(), countBefore - 1);

    // Nothing further is released by later dispatches.
    log.clear();
    send(EventTouch::EventCode::BEGAN, {touches[1]});
    EXPECT_EQ(victim->getReferenceCount(), countBefore - 1);
    victim->release();
}

TEST_F(EventDispatcherTest, EachWayOfRemovingReleasesExactlyOnce)
{
    struct Case
    {
        const char* name;
        void (*remove)(EventDispatcher*, EventListener*, Node*);
    };
    const Case cases[] = {
        {"listener", [](EventDispatcher* d, EventListener* l, Node*) { d->removeEventListener(l); }},
        {"target", [](EventDispatcher* d, EventListener*, Node* n) { d->removeEventListenersForTarget(n); }},
        {"id", [](EventDispatcher* d, EventListener* l, Node*) { d->removeEventListenersForListenerID(l->getListenerID()); }},
        {"all", [](EventDispatcher* d, EventListener*, Node*) { d->removeAllEventListeners(); }},
    };
    for (const Case& c : cases) {
        // Each removal runs both between dispatches and from inside one.
        for (bool insideDispatch : {false, true}) {
            Node* node = addNode();
            EventListenerTouchOneByOne* listener = listenOneByOne(node, "l", false);
            listener->retain();
            const unsigned int before = listener->getReferenceCount();
            if (insideDispatch) {
                // A custom listener on the same node whose callback performs the removal during
                // its own dispatch.
                EventListenerCustom* trigger = EventListenerCustom::create(
                    "remove_now", [&](EventCustom*) { c.remove(stage.dispatcher, listener, node); });
                stage.dispatcher->addEventListenerWithSceneGraphPriority(trigger, node);
                EventCustom event("remove_now");
                stage.dispatcher->dispatchEvent(&event);
                // In the target and all rows the trigger already went with the node's listeners;
                // in the listener and id rows it is still registered until here.
                stage.dispatcher->removeEventListener(trigger);
            } else {
                c.remove(stage.dispatcher, listener, node);
            }
            EXPECT_FALSE(listener->isRegistered()) << c.name;
            // Exactly one release, whether the removal came inside or outside a dispatch.
            EXPECT_EQ(listener->getReferenceCount(), before - 1) << c.name << (insideDispatch ? " inside" : " outside");
            // Removing again does nothing.
            stage.dispatcher->removeEventListener(listener);
            EXPECT_EQ(listener->getReferenceCount(), before - 1) << c.name;
            listener->release();
            node->removeFromParent();
        }
    }
}

TEST_F(EventDispatcherTest, RemovedAndAddedAgainInOneDispatchIsListedOnce)
{
    Node* lower = addNode();
    Node* upper = addNode();
    EventListenerTouchOneByOne* victim = listenOneByOne(lower, "victim", false);
    victim->retain();
    const unsigned int before = victim->getReferenceCount();
    auto* juggler = EventListenerTouchOneByOne::create();
    juggler->onTouchBegan = [&](Touch*, Event*) {
        // Both happen inside one dispatch, after the juggler, which draws above, has been asked.
        stage.dispatcher->removeEventListener(victim);
        stage.dispatcher->addEventListenerWithSceneGraphPriority(victim, lower);
        return false;
    };
    stage.dispatcher->addEventListenerWithSceneGraphPriority(juggler, upper);

    send(EventTouch::EventCode::BEGAN, {touches[0]});
    EXPECT_TRUE(log.empty()); // the new registration starts with the next event
    // The release from the removal and the reference taken by the new registration cancel out.
    EXPECT_EQ(victim->getReferenceCount(), before);

    // Otherwise the juggler would remove and re-add the victim again during the next dispatch, and
    // the victim would never hear it.
    stage.dispatcher->removeEventListener(juggler);
    send(EventTouch::EventCode::BEGAN, {touches[1]});
    EXPECT_EQ(log, (Log{"victim:began"}));
    victim->release();
}

TEST_F(EventDispatcherTest, ListenerIsPausedUntilItsNodeEnters)
{
    Node* node = Node::create();
    node->retain();
    EventListenerTouchOneByOne* listener = listenOneByOne(node, "node", false);
    // The node is not in the running scene yet.
    EXPECT_TRUE(listener->isPaused());
    send(EventTouch::EventCode::BEGAN, {touches[0]});
    EXPECT_TRUE(log.empty());

    // Joining the running scene makes the node enter, which resumes its listener.
    stage.scene->addChild(node);
    EXPECT_FALSE(listener->isPaused());
    send(EventTouch::EventCode::BEGAN, {touches[1]});
    EXPECT_EQ(log, (Log{"node:began"}));

    log.clear();
    // Leaves the scene without cleanup, so the listener stays registered but is paused again.
    node->removeFromParentAndCleanup(false);
    EXPECT_TRUE(listener->isPaused());
    send(EventTouch::EventCode::BEGAN, {touches[0]});
    EXPECT_TRUE(log.empty());
    node->release();
}

TEST_F(EventDispatcherTest, AllAtOnceListenersSeeOnlyUnswallowedTouches)
{
    struct Case
    {
        bool swallow;
        std::vector<int> expected; // indices of the touches the all-at-once listener sees
    };
    const Case cases[] = {{true, {1}}, {false, {0, 1}}};
    for (const Case& c : cases) {
        Node* below = addNode();
        // Added second, above draws on top, so its one-by-one listener is asked before the
        // all-at-once one on below.
        Node* above = addNode();
        std::vector<Touch*> seen;
        auto* all = EventListenerTouchAllAtOnce::create();
        all->onTouchesBegan = [&seen](const std::vector<Touch*>& ts, Event*) { seen = ts; };
        stage.dispatcher->addEventListenerWithSceneGraphPriority(all, below);
        // Claims only the first touch.
        listenOneByOne(above, "one", c.swallow, [this](Touch* t) { return t == touches[0]; });

        send(EventTouch::EventCode::BEGAN, {touches[0], touches[1]});
        std::vector<Touch*> expected;
        for (int i : c.expected)
            expected.push_back(touches[i]);
        // When swallowing, the claimed touch 0 is kept from the all-at-once listener; when not, it
        // sees both.
        EXPECT_EQ(seen, expected) << "swallow " << c.swallow;
        below->removeFromParent();
        above->removeFromParent();
    }
}

TEST_F(EventDispatcherTest, SwallowingEveryTouchLeavesAllAtOnceListenersUncalled)
{
    Node* below = addNode();
    Node* above = addNode();
    int calls = 0;
    auto* all = EventListenerTouchAllAtOnce::create();
    all->onTouchesBegan = [&calls](const std::vector<Touch*>&, Event*) { ++calls; };
    stage.dispatcher->addEventListenerWithSceneGraphPriority(all, below);
    // Claims and swallows both touches, leaving an empty set, and the all-at-once callback is not
    // called at all.
    listenOneByOne(above, "one", true);
    send(EventTouch::EventCode::BEGAN, {touches[0], touches[1]});
    EXPECT_EQ(calls, 0);
}

TEST_F(EventDispatcherTest, OnlyClaimedTouchesBringMovedAndEnded)
{
    Node* node = addNode();
    listenOneByOne(node, "n", false, [this](Touch* t) { return t == touches[1]; });
    // Began is asked once for each touch, but only touches[1] is claimed.
    send(EventTouch::EventCode::BEGAN, {touches[0], touches[1]});
    send(EventTouch::EventCode::MOVED, {touches[0], touches[1]});
    send(EventTouch::EventCode::ENDED, {touches[0], touches[1]});
    // Moved and ended come only for the claimed touch.
    EXPECT_EQ(log, (Log{"n:began", "n:began", "n:moved", "n:ended"}));
    // Ended forgets the claim: a later MOVED of the same touch is not delivered.
    log.clear();
    send(EventTouch::EventCode::MOVED, {touches[1]});
    EXPECT_TRUE(log.empty());
}

TEST_F(EventDispatcherTest, CancelledEndsAClaimLikeEnded)
{
    Node* node = addNode();
    auto* listener = listenOneByOne(node, "n", false);
    send(EventTouch::EventCode::BEGAN, {touches[0]});
    // The claim stays recorded on the listener until the touch ends or is cancelled.
    EXPECT_EQ(listener->getClaimedTouches().size(), 1u);
    send(EventTouch::EventCode::CANCELLED, {touches[0]});
    EXPECT_EQ(log, (Log{"n:began", "n:cancelled"}));
    EXPECT_TRUE(listener->getClaimedTouches().empty());
}

TEST_F(EventDispatcherTest, StoppedEventReachesNoLaterListener)
{
    Node* lower = addNode();
    Node* upper = addNode();
    listenOneByOne(lower, "lower", false);
    auto* stopper = EventListenerTouchOneByOne::create();
    stopper->onTouchBegan = [this](Touch*, Event* event) {
        log.push_back("stopper:began");
        event->stopPropagation();
        return false;
    };
    stage.dispatcher->addEventListenerWithSceneGraphPriority(stopper, upper);
    // The stop in the first touch's began also withholds the second touch: stopper logs once and
    // lower never.
    send(EventTouch::EventCode::BEGAN, {touches[0], touches[1]});
    EXPECT_EQ(log, (Log{"stopper:began"}));
}

TEST_F(EventDispatcherTest, CurrentTargetIsTheListenersNode)
{
    Node* node = addNode();
    Node* seen = nullptr;
    // Read inside the callback, while the event is being delivered to this listener.
    auto* listener = EventListenerCustom::create("ping", [&seen](EventCustom* e) { seen = e->getCurrentTarget(); });
    stage.dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    EventCustom event("ping");
    stage.dispatcher->dispatchEvent(&event);
    EXPECT_EQ(seen, node);
}

TEST_F(EventDispatcherTest, CustomKeyboardAndAccelerationEventsReachTheirListeners)
{
    Node* node = addNode();
    Log got;
    int custom = 0;
    stage.dispatcher->addEventListenerWithSceneGraphPriority(
        EventListenerCustom::create("a", [&custom](EventCustom*) { ++custom; }), node);
    stage.dispatcher->addEventListenerWithSceneGraphPriority(
        EventListenerCustom::create("b", [&got](EventCustom*) { got.push_back("b"); }), node);

    auto* keys = EventListenerKeyboard::create();
    keys->onKeyPressed = [&got](EventKeyboard::KeyCode, Event*) { got.push_back("pressed"); };
    keys->onKeyReleased = [&got](EventKeyboard::KeyCode code, Event*) {
        // pressAndRelease below sends KEY_BACK, so this branch is the one checked.
        got.push_back(code == EventKeyboard::KeyCode::KEY_BACK ? "released back" : "released");
    };
    stage.dispatcher->addEventListenerWithSceneGraphPriority(keys, node);

    double x = 0;
    stage.dispatcher->addEventListenerWithSceneGraphPriority(
        EventListenerAcceleration::create([&x](Acceleration* acc, Event*) { x = acc->x; }), node);

    EventCustom a("a");
    stage.dispatcher->dispatchEvent(&a);
    stage.dispatcher->dispatchEvent(&a);
    stage.pressAndRelease(EventKeyboard::KeyCode::KEY_BACK);
    stage.sendAcceleration(0.25, 0, 0);

    EXPECT_EQ(custom, 2);
    EXPECT_EQ(got, (Log{"pressed", "released back"}));
    // 0.25 is exact in binary, so an exact comparison of the double works.
    EXPECT_EQ(x, 0.25);
}

TEST_F(EventDispatcherTest, DisabledListenersAndADisabledDispatcherDeliverNothing)
{
    Node* node = addNode();
    EventListenerTouchOneByOne* listener = listenOneByOne(node, "n", false);
    // Still registered, but a disabled listener is skipped.
    listener->setEnabled(false);
    send(EventTouch::EventCode::BEGAN, {touches[0]});
    EXPECT_TRUE(log.empty());

    listener->setEnabled(true);
    // A disabled dispatcher delivers nothing, even to an enabled listener.
    stage.dispatcher->setEnabled(false);
    send(EventTouch::EventCode::BEGAN, {touches[0]});
    EXPECT_TRUE(log.empty());

    stage.dispatcher->setEnabled(true);
    send(EventTouch::EventCode::BEGAN, {touches[0]});
    EXPECT_EQ(log, (Log{"n:began"}));
}

TEST_F(EventDispatcherTest, UnavailableOrDoublyRegisteredListenersAreNotAdded)
{
    Node* node = addNode();
    auto* noBegan = EventListenerTouchOneByOne::create();
    noBegan->onTouchEnded = [](Touch*, Event*) {};
    // A one-by-one listener without onTouchBegan is refused: it is not registered and gains no
    // reference.
    stage.dispatcher->addEventListenerWithSceneGraphPriority(noBegan, node);
    EXPECT_FALSE(noBegan->isRegistered());
    EXPECT_EQ(noBegan->getReferenceCount(), 1u);

    EventListenerTouchOneByOne* listener = listenOneByOne(node, "n", false);
    const unsigned int count = listener->getReferenceCount();
    // Already registered, so adding it again takes no reference.
    stage.dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    EXPECT_EQ(listener->getReferenceCount(), count);
    send(EventTouch::EventCode::BEGAN, {touches[0]});
    // One began line, so the listener was not listed twice.
    EXPECT_EQ(log, (Log{"n:began"}));
}

TEST_F(EventDispatcherTest, NestedDispatchRemovingAListenerOfTheOuterOneIsSafe)
{
    Node* lower = addNode();
    Node* upper = addNode();
    EventListenerTouchOneByOne* victim = listenOneByOne(lower, "victim", false);
    auto* killer = EventListenerCustom::create("kill", [&](EventCustom*) { stage.dispatcher->removeEventListener(victim); });
    stage.dispatcher->addEventListenerWithSceneGraphPriority(killer, upper);
    auto* outer = EventListenerTouchOneByOne::create();
    // outer is on upper and asked before lower's victim, whose turn in the touch walk comes after
    // the nested dispatch removed it.
    outer->onTouchBegan = [&](Touch*, Event*) {
        log.push_back("outer:began");
        EventCustom kill("kill");
        stage.dispatcher->dispatchEvent(&kill); // the victim must stay alive for this walk
        return false;
    };
    stage.dispatcher->addEventListenerWithSceneGraphPriority(outer, upper);

    send(EventTouch::EventCode::BEGAN, {touches[0]});
    // The victim, removed by the nested dispatch before its turn, never logs.
    EXPECT_EQ(log, (Log{"outer:began"}));
}

TEST_F(EventDispatcherTest, DestroyedNodeTakesItsListenersAlong)
{
    // Kept outside the scene, so only the pool and the test hold the node.
    Node* node = Node::create();
    node->retain();
    EventListenerTouchOneByOne* listener = listenOneByOne(node, "n", false);
    listener->retain();
    const unsigned int before = listener->getReferenceCount();
    // Drops the pool's references to the node and the listener, leaving the test as the node's
    // only holder.
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
    // Destroying the node unregisters its listener.
    node->release();
    EXPECT_FALSE(listener->isRegistered());
    EXPECT_EQ(listener->getReferenceCount(), before - 2); // the pool's and the dispatcher's
    listener->release();
}

TEST_F(EventDispatcherTest, RemovingAllListenersKeepsTheForegroundAndBackgroundOnes)
{
    Node* node = addNode();
    Log got;
    // The first two names are the custom events that removeAllEventListeners spares.
    for (const char* name : {"event_come_to_foreground", "event_come_to_background", "game_event"}) {
        stage.dispatcher->addEventListenerWithSceneGraphPriority(
            EventListenerCustom::create(name, [&got, name](EventCustom*) { got.push_back(name); }), node);
    }
    listenOneByOne(node, "touch", false);

    stage.dispatcher->removeAllEventListeners();
    for (const char* name : {"event_come_to_foreground", "event_come_to_background", "game_event"}) {
        EventCustom event(name);
        stage.dispatcher->dispatchEvent(&event);
    }
    send(EventTouch::EventCode::BEGAN, {touches[0]});
    // game_event's listener and the touch listener were removed.
    EXPECT_EQ(got, (Log{"event_come_to_foreground", "event_come_to_background"}));
    EXPECT_TRUE(log.empty());
}

TEST_F(EventDispatcherTest, TargetOperationsReachTheChildrenOnlyWhenRecursive)
{
    struct Case
    {
        const char* name;
        void (*apply)(EventDispatcher*, Node*);
        Log expected; // who still hears the event afterwards
    };
    const Case cases[] = {
        {"pause", [](EventDispatcher* d, Node* n) { d->pauseEventListenersForTarget(n, false); }, {"child"}},
        {"pause recursive", [](EventDispatcher* d, Node* n) { d->pauseEventListenersForTarget(n, true); }, {}},
        {"remove", [](EventDispatcher* d, Node* n) { d->removeEventListenersForTarget(n, false); }, {"child"}},
        {"remove recursive", [](EventDispatcher* d, Node* n) { d->removeEventListenersForTarget(n, true); }, {}},
        {"resume",
         [](EventDispatcher* d, Node* n) {
             d->pauseEventListenersForTarget(n, true);
             // Pausing recursively and resuming only the parent leaves the child paused.
             d->resumeEventListenersForTarget(n, false);
         },
         {"parent"}},
        {"resume recursive",
         [](EventDispatcher* d, Node* n) {
             d->pauseEventListenersForTarget(n, true);
             d->resumeEventListenersForTarget(n, true);
         },
         {"child", "parent"}},
    };
    for (const Case& c : cases) {
        Node* parent = addNode();
        Node* child = addNode(0, parent);
        Log got;
        // Loops over the addresses of the two locals so one loop registers both and can name each.
        for (auto* pair : {&parent, &child}) {
            const char* name = pair == &parent ? "parent" : "child";
            stage.dispatcher->addEventListenerWithSceneGraphPriority(
                EventListenerCustom::create("ping", [&got, name](EventCustom*) { got.push_back(name); }), *pair);
        }
        // Always applied to the parent; the child is affected only by the recursive forms.
        c.apply(stage.dispatcher, parent);
        EventCustom ping("ping");
        stage.dispatcher->dispatchEvent(&ping);
        EXPECT_EQ(got, c.expected) << c.name;
        parent->removeFromParent();
    }
}

TEST_F(EventDispatcherTest, ClonesDeliverThroughTheOriginalsCallbacks)
{
    Node* node = addNode();
    Log got;

    auto* keys = EventListenerKeyboard::create();
    keys->onKeyPressed = [&got](EventKeyboard::KeyCode, Event*) { got.push_back("pressed"); };
    keys->onKeyReleased = [&got](EventKeyboard::KeyCode, Event*) { got.push_back("released"); };
    auto* acc = EventListenerAcceleration::create([&got](Acceleration*, Event*) { got.push_back("acc"); });
    auto* custom = EventListenerCustom::create("c", [&got](EventCustom*) { got.push_back("custom"); });
    auto* all = EventListenerTouchAllAtOnce::create();
    all->onTouchesBegan = [&got](const std::vector<Touch*>&, Event*) { got.push_back("touches"); };
    for (EventListener* original : std::vector<EventListener*>{keys, acc, custom, all})
        stage.dispatcher->addEventListenerWithSceneGraphPriority(original->clone(), node);

    stage.pressAndRelease(EventKeyboard::KeyCode::KEY_BACK);
    stage.sendAcceleration(0, 0, 1);
    EventCustom c("c");
    stage.dispatcher->dispatchEvent(&c);
    send(EventTouch::EventCode::BEGAN, {touches[0]});
    // Keyboard gives two entries; each other kind gives one.
    EXPECT_EQ(got, (Log{"pressed", "released", "acc", "custom", "touches"}));

    // A one-by-one clone takes over the touches its original had claimed.
    EventListenerTouchOneByOne* original = listenOneByOne(node, "touch", true);
    send(EventTouch::EventCode::BEGAN, {touches[1]});
    // Made while touches[1] is claimed, and with no new BEGAN afterwards, the clone can only get
    // moved and ended by carrying that claim.
    EventListenerTouchOneByOne* copy = original->clone();
    stage.dispatcher->removeEventListener(original);
    stage.dispatcher->addEventListenerWithSceneGraphPriority(copy, node);
    log.clear();
    send(EventTouch::EventCode::MOVED, {touches[1]});
    send(EventTouch::EventCode::ENDED, {touches[1]});
    EXPECT_EQ(log, (Log{"touch:moved", "touch:ended"}));
}

TEST_F(EventDispatcherTest, StoppingHaltsEachKindOfDeliveryAndStillSettlesTheLists)
{
    struct Case
    {
        const char* name;
        bool stopOneByOne, stopAllAtOnce, custom;
        Log expected;
    };
    const Case cases[] = {
        {"one by one", true, false, false, {"upper:began"}},
        // Nobody claims: both touches pass every one-by-one listener first.
        {"all at once", false, true, false,
         {"upper:began", "lower:began", "upper:began", "lower:began", "upperAll:began"}},
        {"custom", false, false, true, {"upperCustom"}},
    };
    for (const Case& c : cases) {
        log.clear();
        Node* lower = addNode();
        Node* upper = addNode();
        // Shared by every stopping callback, so each case adds only one late listener.
        bool addedLate = false;
        // Whoever stops also registers a listener: it must be in place for the next event.
        auto stopAndAdd = [&](Event* event) {
            event->stopPropagation();
            if (!addedLate) {
                addedLate = true;
                // Added during the dispatch that is being stopped; it must still be registered
                // afterwards.
                stage.dispatcher->addEventListenerWithSceneGraphPriority(
                    EventListenerCustom::create("late", [this](EventCustom*) { log.push_back("late"); }), lower);
            }
        };
        if (c.custom) {
            stage.dispatcher->addEventListenerWithSceneGraphPriority(
                EventListenerCustom::create("ping", [this](EventCustom*) { log.push_back("lowerCustom"); }), lower);
            // lower's listener was added first but upper draws on top, so upper hears first and
            // its stop keeps lower's callback from running.
            stage.dispatcher->addEventListenerWithSceneGraphPriority(
                EventListenerCustom::create("ping",
                                            [&, this](EventCustom* e) {
                                                log.push_back("upperCustom");
                                                stopAndAdd(e);
                                            }),
                upper);
            EventCustom ping("ping");
            stage.dispatcher->dispatchEvent(&ping);
        } else {
            listenOneByOne(lower, "lower", false);
            auto* one = EventListenerTouchOneByOne::create();
            // Claims nothing, so each touch falls through to lower and then on to the all-at-once
            // listeners.
            one->onTouchBegan = [&, this](Touch*, Event* e) {
                log.push_back("upper:began");
                if (c.stopOneByOne)
                    stopAndAdd(e);
                return false;
            };
            stage.dispatcher->addEventListenerWithSceneGraphPriority(one, upper);
            // One all-at-once listener per node; upper's is called before lower's.
            for (auto* pair : {&lower, &upper}) {
                const std::string name = pair == &lower ? "lowerAll" : "upperAll";
                auto* all = EventListenerTouchAllAtOnce::create();
                all->onTouchesBegan = [&, this, name](const std::vector<Touch*>&, Event* e) {
                    log.push_back(name + ":began");
                    if (c.stopAllAtOnce)
                        stopAndAdd(e);
                };
                stage.dispatcher->addEventListenerWithSceneGraphPriority(all, *pair);
            }
            send(EventTouch::EventCode::BEGAN, {touches[0], touches[1]});
        }
        // One by one: stopping at upper's first began ends delivery of both touches. All at once:
        // upperAll stops, so lowerAll never runs.
        EXPECT_EQ(log, c.expected) << c.name;

        log.clear();
        EventCustom late("late");
        stage.dispatcher->dispatchEvent(&late);
        // Shows that the listener added during a stopped dispatch is in place.
        EXPECT_EQ(log, (Log{"late"})) << c.name;
        lower->removeFromParent();
        upper->removeFromParent();
        // Leaves no listener from this case to the next.
        stage.dispatcher->removeAllEventListeners();
    }
}

TEST_F(EventDispatcherTest, FixedPriorityListenersHearBeforeOrAfterTheSceneGraphOnes)
{
    // A swallowing scene-graph listener claims every touch: a negative priority still hears it
    // first, a positive one never. Priority 0 is not a fixed priority and is not added.
    listenOneByOne(addNode(), "scene", true);
    struct Case
    {
        int priority;
        Log expected;
    };
    const Case cases[] = {
        {-1, {"fixed:began", "scene:began", "scene:moved", "scene:ended"}},
        {1, {"scene:began", "scene:moved", "scene:ended"}},
        {0, {"scene:began", "scene:moved", "scene:ended"}},
    };
    for (const Case& c : cases) {
        auto* fixed = EventListenerTouchOneByOne::create();
        fixed->onTouchBegan = [this](Touch*, Event*) {
            log.push_back("fixed:began");
            return false;
        };
        // Negative priorities are asked before scene-graph listeners and positive ones after them.
        stage.dispatcher->addEventListenerWithFixedPriority(fixed, c.priority);
        EXPECT_EQ(fixed->isRegistered(), c.priority != 0) << c.priority;
        log.clear();
        tap(touches[0]);
        EXPECT_EQ(log, c.expected) << c.priority;
        // For the priority 0 row this removes a listener that was never registered.
        stage.dispatcher->removeEventListener(fixed);
    }
}

TEST_F(EventDispatcherTest, FixedPriorityListenerRemovingItselfHearsOnlyTheFirstTouch)
{
    // The scene listener never claims, so every BEGAN reaches it.
    listenOneByOne(addNode(), "scene", false, [](Touch*) { return false; });
    auto* once = EventListenerTouchOneByOne::create();
    once->retain(); // the test's own reference, to watch the count
    // Captures its own pointer so it can remove itself from inside its callback.
    once->onTouchBegan = [this, once](Touch*, Event*) {
        log.push_back("once:began");
        stage.dispatcher->removeEventListener(once);
        return false;
    };
    stage.dispatcher->addEventListenerWithFixedPriority(once, -1);
    // Taken after registration, so the one release made by the removal shows as one less.
    const unsigned int countBefore = once->getReferenceCount();
    send(EventTouch::EventCode::BEGAN, {touches[0]});
    send(EventTouch::EventCode::BEGAN, {touches[1]});
    // Removed during the first dispatch, it is not asked about the second touch, while the scene
    // listener hears both.
    EXPECT_EQ(log, (Log{"once:began", "scene:began", "scene:began"}));
    EXPECT_FALSE(once->isRegistered());
    EXPECT_EQ(once->getReferenceCount(), countBefore - 1);
    once->release();
}
