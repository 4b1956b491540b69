/*
 * Drives an ActionManager through ActionBench and checks the string ActionBench::frame returns
 * after each update. That string holds the frame's probe log, then each named node marked + while
 * the manager's entry still holds a reference to it, then how many probes have been destroyed. A
 * table of re-entrancy cases, each a setup plus a list of frames with optional hooks, is run by
 * one parameterized test named from the table. Separate tests cover tag lookup, pausing, refusing
 * an action already bound to another node, bulk removal, re-running a stopped action, null
 * arguments, manager teardown, the order targets are stepped in, and a target freed mid-walk.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionManager.h"
#include "tests/engine/2d/actions/ActionTestSupport.h"

using namespace engine;
using action_test::ActionBench;
using action_test::Probe;

namespace {

// ---- Re-entrancy: steps that add and remove actions while the manager walks its table ----

struct ReentryFrame
{
    ReentryFrame(float d, std::string r, std::function<void(ActionBench&)> b = nullptr)
        : dt(d), report(std::move(r)), before(std::move(b))
    {
    }

    // Passed straight to manager->update. In these cases a probe's first step logs 0.00, so a
    // probe of duration 1.0 stepped by 0.5 reads 0.00, 0.50, 1.00 and then stops.
    float dt;
    // The exact string ActionBench::frame must return. Each log entry is followed by a space
    // before "|", and an empty log gives a string that starts with "|".
    std::string report;
    std::function<void(ActionBench&)> before; // runs just before the frame, when set
};

struct ReentryCase
{
    const char* name;
    // Runs once on a fresh bench before the first frame. Actions it adds start at once, so the
    // start lines they log are cleared with the frame's log and never appear in a report.
    std::function<void(ActionBench&)> setup;
    std::vector<ReentryFrame> frames;
};

// Runs `hook` on the probe's first update only.
void onFirstUpdate(Probe* probe, std::function<void(Probe*)> hook)
{
    // The hook is copied into the lambda so it outlives this call. Probe::update bumps updates
    // before calling onUpdate, so the count is already 1 during the first step.
    probe->onUpdate = [hook](Probe* self) {
        if (self->updates == 1)
            hook(self);
    };
}

const std::vector<ReentryCase>& reentryCases()
{
    // Built once on first use. The test body and the name generator both index it, so the vector's
    // order and size fix each instance's parameter and name.
    static const std::vector<ReentryCase> cases = {
        {"StepRemovesItsOwnAction",
         [](ActionBench& b) {
             Probe* p = b.probe("p", 1.0f);
             // Still alive after its own removal: freed only once its step has returned.
             onFirstUpdate(p, [&b](Probe* self) {
                 b.manager->removeAction(self);
                 // destroyed is still 0 while the step runs, so "alive" is logged; the report
                 // after the frame shows d=1 and no entry for A.
                 b.log.push_back(b.destroyed == 0 ? "alive" : "freed");
             });
             // false leaves A's entry unpaused; true would hold every step, as the pausing test
             // shows.
             b.manager->addAction(p, b.node("A"), false);
         },
         {{0.5f, "p:0.00 alive | A- d=1"}, {0.5f, "| A- d=1"}}},

        {"StepAddsAnActionToItsNode",
         [](ActionBench& b) {
             Probe* p = b.probe("p", 1.0f);
             // q joins A's entry while that entry is being walked, so its start is logged inside
             // the frame, unlike p's, which happened during setup.
             onFirstUpdate(p, [&b](Probe*) { b.manager->addAction(b.probe("q", 1.0f), b.node("A"), false); });
             b.manager->addAction(p, b.node("A"), false);
         },
         // The newcomer takes its start tick later in the same pass.
         {{0.5f, "p:0.00 q:start q:0.00 | A+ d=0"},
          {0.5f, "p:0.50 q:0.50 | A+ d=0"},
          {0.5f, "p:1.00 p:stop q:1.00 q:stop | A- d=2"}}},

        {"StepRemovesAllThenAddsOne",
         [](ActionBench& b) {
             Probe* p = b.probe("p", 1.0f);
             onFirstUpdate(p, [&b](Probe*) {
                 b.manager->removeAllActionsFromTarget(b.node("A"));
                 b.manager->addAction(b.probe("q", 1.0f), b.node("A"), false);
             });
             b.manager->addAction(p, b.node("A"), false);
             // r comes after p on A, so the removal in p's step reaches it before its turn. p and
             // r are the two probes destroyed in the first frame, and r never logs.
             b.manager->addAction(b.probe("r", 1.0f), b.node("A"), false);
         },
         // q sits behind the loop position: its first step is on the next update. The entry
         // survives the pass.
         {{0.5f, "p:0.00 q:start | A+ d=2"}, {0.5f, "q:0.00 | A+ d=2"}, {1.0f, "q:1.00 q:stop | A- d=3"}}},

        {"StepRemovesAllAndAddsNone",
         [](ActionBench& b) {
             Probe* p = b.probe("p", 1.0f);
             onFirstUpdate(p, [&b](Probe*) { b.manager->removeAllActionsFromTarget(b.node("A")); });
             b.manager->addAction(p, b.node("A"), false);
             b.manager->addAction(b.probe("r", 1.0f), b.node("A"), false);
             // s sits in B's separate entry after A's, so it keeps stepping while A's entry has
             // been emptied.
             b.manager->addAction(b.probe("s", 1.0f), b.node("B"), false);
         },
         // A's entry goes after its pass and the walk still reaches B.
         {{0.5f, "p:0.00 s:0.00 | A- B+ d=2"}, {0.5f, "s:0.50 | A- B+ d=2"}}},

        {"StepRemovesAnotherTargetsActions",
         [](ActionBench& b) {
             Probe* p = b.probe("p", 1.0f);
             // B's entry is emptied before the walk reaches it, so s never steps, is the one
             // destroyed probe, and B loses its entry.
             onFirstUpdate(p, [&b](Probe*) { b.manager->removeAllActionsFromTarget(b.node("B")); });
             b.manager->addAction(p, b.node("A"), false);
             b.manager->addAction(b.probe("s", 1.0f), b.node("B"), false);
         },
         {{0.5f, "p:0.00 | A+ B- d=1"}, {0.5f, "p:0.50 | A+ B- d=1"}}},

        {"StepFinishesAndRemovesItself",
         [](ActionBench& b) {
             Probe* p = b.probe("p", 0.5f);
             p->onUpdate = [&b](Probe* self) {
                 // With duration 0.5 the second step reaches progress 1.00, the step in which p
                 // finishes. Removing it there must leave no p:stop in the log and count one
                 // destruction.
                 if (self->updates == 2)
                     b.manager->removeAction(self);
             };
             b.manager->addAction(p, b.node("A"), false);
         },
         // Done and removed in the same step: removed once, and not stopped.
         {{0.5f, "p:0.00 | A+ d=0"}, {0.5f, "p:1.00 | A- d=1"}, {0.5f, "| A- d=1"}}},

        {"OwnerRemovesAnActionInTheFrameItWouldFinish",
         [](ActionBench& b) {
             Probe* q = b.probe("q", 5.0f);
             Probe* p = b.probe("p", 0.5f);
             // q is first on A, so its second step runs before p's would and p's finishing step
             // never happens. q moves 0.5 of its 5.0 per frame, logging 0.10 and then 0.20.
             q->onUpdate = [&b, p](Probe* self) {
                 if (self->updates == 2)
                     b.manager->removeAction(p);
             };
             b.manager->addAction(q, b.node("A"), false);
             b.manager->addAction(p, b.node("A"), false);
         },
         {{0.5f, "q:0.00 p:0.00 | A+ d=0"}, {0.5f, "q:0.10 | A+ d=1"}, {0.5f, "q:0.20 | A+ d=1"}}},

        {"TwoActionsWithOneTagReachTheEarlierOne",
         [](ActionBench& b) {
             Probe* p = b.probe("p", 1.0f);
             Probe* q = b.probe("q", 1.0f);
             p->setTag(7);
             q->setTag(7);
             auto lookUp = [&b] {
                 Action* found = b.manager->getActionByTag(7, b.node("A"));
                 b.log.push_back(std::string("tag7=") + (found ? static_cast<Probe*>(found)->name() : "none"));
             };
             onFirstUpdate(p, [lookUp](Probe*) { lookUp(); });
             // Removing the earlier one from the later one's step keeps the walk in place.
             onFirstUpdate(q, [&b, lookUp](Probe*) {
                 // Removes only the first action tagged 7 on A, which is p, already stepped this
                 // frame; the lookup right after finds q.
                 b.manager->removeActionByTag(7, b.node("A"));
                 lookUp();
             });
             b.manager->addAction(p, b.node("A"), false);
             b.manager->addAction(q, b.node("A"), false);
         },
         {{0.5f, "p:0.00 tag7=p q:0.00 tag7=q | A+ d=1"}, {0.5f, "q:0.50 | A+ d=1"}}},

        {"ActionsOnANodeNotYetRunningWaitForItToEnter",
         [](ActionBench& b) {
             Node* a = b.node("A");
             // runAction goes through the node's manager, so A is pointed at the bench's manager
             // first. A has not entered, so its entry exists but holds its actions: the first
             // frame logs nothing while A shows +.
             a->setActionManager(b.manager);
             a->runAction(b.probe("p", 1.0f));
             a->runAction(b.probe("q", 1.0f));
         },
         {{0.5f, "| A+ d=0"},
          {0.5f, "p:0.00 q:0.00 | A+ d=0", [](ActionBench& b) { b.node("A")->onEnter(); }},
          // Added after the node entered: runs at once.
          {0.5f, "p:0.50 q:0.50 r:0.00 | A+ d=0", [](ActionBench& b) { b.node("A")->runAction(b.probe("r", 1.0f)); }},
          {0.5f, "| A+ d=0", [](ActionBench& b) { b.node("A")->onExit(); }},
          {0.5f, "| A- d=3", [](ActionBench& b) { b.node("A")->cleanup(); }}}},

        {"ManagerReleasesEveryActionAndTargetOnce",
         [](ActionBench& b) {
             // Twelve probes, six per target, all stepped in the first frame in the order they
             // were added.
             for (const char* target : {"A", "B"})
                 for (int i = 0; i < 6; ++i) // past the first growth of an entry's array
                     b.manager->addAction(b.probe(target + std::to_string(i), 1.0f), b.node(target), false);
         },
         {{0.5f, "A0:0.00 A1:0.00 A2:0.00 A3:0.00 A4:0.00 A5:0.00 B0:0.00 B1:0.00 B2:0.00 B3:0.00 B4:0.00 B5:0.00 | A+ B+ d=0"},
          {0.5f, "| A- B- d=12", [](ActionBench& b) {
               // Dropping the bench's only reference destroys the manager between frames; its
               // teardown frees all twelve probes and lets go of both nodes.
               b.manager->release();
               // With the pointer null, frame() skips the update and the bench's destructor skips
               // a second release.
               b.manager = nullptr;
           }}}},

        {"CallFuncRunsOnItsFirstStepAndLeaves",
         [](ActionBench& b) {
             // A CallFunc is not a Probe, so it never changes d; it runs in the first step and its
             // entry is gone by that frame's report.
             b.manager->addAction(CallFunc::create([&b] { b.log.push_back("called"); }), b.node("A"), false);
         },
         {{0.5f, "called | A- d=0"}, {0.5f, "| A- d=0"}}},
    };
    return cases;
}

class ActionReentry : public ::testing::TestWithParam<size_t>
{
};

TEST_P(ActionReentry, FramesReportAsExpected)
{
    const ReentryCase& c = reentryCases()[GetParam()];
    ActionBench bench;
    c.setup(bench);
    for (size_t i = 0; i < c.frames.size(); ++i) {
        // The hook runs before frame(), so what it changes (entering, exiting, cleanup, releasing
        // the manager) shows in that same frame's expected report.
        if (c.frames[i].before)
            c.frames[i].before(bench);
        EXPECT_EQ(bench.frame(c.frames[i].dt), c.frames[i].report) << c.name << ", frame " << i + 1;
    }
}

// The end of Range is exclusive, covering indexes 0 to size-1; each instance is named after its
// case, so names must stay valid test names.
INSTANTIATE_TEST_SUITE_P(Table, ActionReentry, ::testing::Range<size_t>(0, reentryCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(reentryCases()[info.param].name);
                         });

// ---- Lookups, pausing and ownership ----

TEST(ActionManager, TwoActionsWithOneTagReachOnlyTheEarlierOne)
{
    ActionBench b;
    Probe* first = b.probe("first", 1.0f);
    Probe* second = b.probe("second", 1.0f);
    first->setTag(7);
    second->setTag(7);
    b.manager->addAction(first, b.node("A"), false);
    b.manager->addAction(second, b.node("A"), false);
    // With the pool drained, the manager holds the only reference to each probe, so removing one
    // destroys it on the spot.
    b.drainPool();

    EXPECT_EQ(b.manager->getActionByTag(7, b.node("A")), first);
    EXPECT_EQ(b.manager->getActionByTag(8, b.node("A")), nullptr);
    EXPECT_EQ(b.manager->getActionByTag(7, b.node("B")), nullptr);

    b.manager->removeActionByTag(7, b.node("A"));
    EXPECT_EQ(b.destroyed, 1);
    EXPECT_EQ(b.manager->getActionByTag(7, b.node("A")), second);
    // B appears in the report because the lookups above created it through node() without giving
    // it an entry.
    EXPECT_EQ(b.frame(0.5f), "second:0.00 | A+ B- d=1");
}

TEST(ActionManager, PausedEntryWaitsAndKeepsItsStateForLaterActions)
{
    ActionBench b;
    b.manager->addAction(b.probe("p", 1.0f), b.node("A"), true);
    // An existing entry keeps its paused state whatever the later call asks for.
    b.manager->addAction(b.probe("q", 1.0f), b.node("A"), false);
    EXPECT_EQ(b.frame(0.5f), "| A+ d=0");

    b.manager->resumeTarget(b.node("A"));
    EXPECT_EQ(b.frame(0.5f), "p:0.00 q:0.00 | A+ d=0");
    b.manager->pauseTarget(b.node("A"));
    EXPECT_EQ(b.frame(0.5f), "| A+ d=0");
    // Nodes without an entry are ignored.
    b.manager->pauseTarget(b.node("B"));
    b.manager->resumeTarget(b.node("B"));
    // B shows - because pausing and resuming it created no entry.
    EXPECT_EQ(b.frame(0.5f), "| A+ B- d=0");
}

TEST(ActionManager, ActionRunningOnAnotherNodeIsRefused)
{
    ActionBench b;
    Probe* p = b.probe("p", 1.0f);
    b.manager->addAction(p, b.node("A"), false);
    // p already runs on A, so this call is ignored and B gets no entry; adding it to A again still
    // leaves one copy, stepped once per frame.
    b.manager->addAction(p, b.node("B"), false);
    b.manager->addAction(p, b.node("A"), false);
    EXPECT_EQ(p->getTarget(), b.node("A"));
    // Stepped once a frame, on A only.
    EXPECT_EQ(b.frame(0.5f), "p:0.00 | A+ B- d=0");

    // Removal by the caller detaches it, so it can run again elsewhere.
    p->retain();
    // The reference taken just before keeps p alive, since frame() has drained the pool and the
    // manager held the only other reference.
    b.manager->removeAction(p);
    EXPECT_EQ(p->getTarget(), nullptr);
    EXPECT_EQ(b.frame(0.5f), "| A- B- d=0");
    b.manager->addAction(p, b.node("B"), false);
    EXPECT_EQ(b.frame(0.5f), "p:0.00 | A- B+ d=0");
    p->release();
    b.manager->removeAllActionsFromTarget(b.node("B"));
    EXPECT_EQ(b.destroyed, 1);
}

TEST(ActionManager, RemovingAllActionsEmptiesEveryTarget)
{
    ActionBench b;
    b.manager->addAction(b.probe("p", 1.0f), b.node("A"), false);
    b.manager->addAction(b.probe("q", 1.0f), b.node("A"), false);
    b.manager->addAction(b.probe("r", 1.0f), b.node("B"), true);
    b.drainPool();
    // Also clears B's paused entry, so all three probes go at once.
    b.manager->removeAllActions();
    EXPECT_EQ(b.destroyed, 3);
    EXPECT_EQ(b.frame(0.5f), "| A- B- d=3");
}

TEST(ActionManager, StoppedActionCanBeRunAgain)
{
    ActionBench b;
    Probe* p = b.probe("p", 0.5f);
    // The extra reference keeps p after the manager drops it on finishing, which is why d stays 0.
    p->retain();
    b.manager->addAction(p, b.node("A"), false);
    b.frame(0.5f);
    EXPECT_EQ(b.frame(0.5f), "p:1.00 p:stop | A- d=0");
    // Adding it again restarts it: its start is logged before the next frame clears the log, and
    // progress begins at 0.00 again.
    b.manager->addAction(p, b.node("A"), false);
    EXPECT_EQ(b.frame(0.5f), "p:0.00 | A+ d=0");
    p->release();
}

TEST(ActionManager, NullAndUnknownArgumentsDoNothing)
{
    ActionBench b;
    Probe* p = b.probe("p", 1.0f);
    b.manager->addAction(nullptr, b.node("A"), false);
    b.manager->addAction(p, nullptr, false);
    b.manager->removeAction(nullptr);
    b.manager->removeAction(p); // never added
    b.manager->removeActionByTag(3, b.node("A"));
    b.manager->removeAllActionsFromTarget(nullptr);
    b.manager->removeAllActionsFromTarget(b.node("A"));
    EXPECT_EQ(p->getTarget(), nullptr);
    // p counts as destroyed because only the pool held it and frame() drains the pool; A exists
    // only through node() and has no entry.
    EXPECT_EQ(b.frame(0.5f), "| A- d=1");
}

TEST(ActionManager, DestructorReleasesEveryActionAndTargetOnce)
{
    ActionBench b;
    for (const char* target : {"A", "B", "C"})
        for (int i = 0; i < 5; ++i) // past the first growth of an entry's array
            b.manager->addAction(b.probe(std::string(target) + std::to_string(i), 1.0f), b.node(target), false);
    // kept's own reference outlives the manager, so it is not among the fifteen destroyed.
    Probe* kept = b.probe("kept", 1.0f);
    kept->retain();
    b.manager->addAction(kept, b.node("A"), false);
    b.frame(0.5f);
    // Cleared so that report() shows only the entry marks and the count.
    b.log.clear();
    EXPECT_EQ(b.report(), "| A+ B+ C+ d=0");

    b.manager->release();
    b.manager = nullptr;
    EXPECT_EQ(b.destroyed, 15);
    EXPECT_EQ(b.report(), "| A- B- C- d=15");
    for (const char* target : {"A", "B", "C"})
        EXPECT_EQ(b.node(target)->getReferenceCount(), 1u);
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    EXPECT_EQ(kept->getTarget(), nullptr);
    kept->release();
    EXPECT_EQ(b.destroyed, 16);
}

} // namespace

TEST(ActionManager, TargetsAreSteppedInTheOrderTheyFirstGotActions)
{
    ActionBench b;
    for (const char* target : {"C", "A", "B"})
        b.manager->addAction(b.probe(std::string(target) + "1", 1.0f), b.node(target), false);
    b.manager->addAction(b.probe("C2", 1.0f), b.node("C"), false);
    // C got its first action first, so C2 steps right after C1, before A and B.
    EXPECT_EQ(b.frame(0.5f), "C1:0.00 C2:0.00 A1:0.00 B1:0.00 | A+ B+ C+ d=0");

    // An entry deleted and made again joins at the end.
    b.manager->removeAllActionsFromTarget(b.node("A"));
    // The removal deleted A's entry, so A2 makes a new one at the end of the walk order; the d=1
    // is A1.
    b.manager->addAction(b.probe("A2", 1.0f), b.node("A"), false);
    EXPECT_EQ(b.frame(0.5f), "C1:0.50 C2:0.50 B1:0.50 A2:0.00 | A+ B+ C+ d=1");
}

namespace {

// A node whose destructor stops another node's actions, as a node owning a helper might.
class StopsOtherOnDestruction : public Node
{
public:
    StopsOtherOnDestruction(ActionManager* manager, Node* other, bool* destroyed)
        : _manager(manager), _other(other), _destroyed(destroyed)
    {
    }
    ~StopsOtherOnDestruction() override
    {
        // In the test below this runs while the manager is stepping, from the manager freeing this
        // node.
        _manager->removeAllActionsFromTarget(_other);
        *_destroyed = true;
    }

private:
    ActionManager* _manager;
    Node* _other;
    bool* _destroyed;
};

} // namespace

TEST(ActionManager, TargetFreedByTheWalkMayStopTheNextTargetsActions)
{
    ActionBench b;
    bool destroyed = false;
    auto* owner = new StopsOtherOnDestruction(b.manager, b.node("B"), &destroyed);
    // Only the manager holds it once its action is in place.
    b.manager->addAction(b.probe("A1", 0.5f), owner, false);
    owner->release();
    b.manager->addAction(b.probe("B1", 1.0f), b.node("B"), false);

    // The owner is not one of the bench's named nodes, so only B is reported.
    EXPECT_EQ(b.frame(0.5f), "A1:0.00 B1:0.00 | B+ d=0");
    // A1 ends, so its entry goes and its node is freed; that stops B, whose entry is next.
    EXPECT_EQ(b.frame(0.5f), "A1:1.00 A1:stop B1:0.50 | B- d=2");
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(b.frame(0.5f), "| B- d=2");
}
