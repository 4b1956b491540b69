/*
 * Tests the engine Scheduler through its public calls. It covers per-frame callbacks keyed by an
 * address and ordered by priority, selector timers on Ref targets with interval, repeat and delay,
 * pausing by target, removal from inside a running frame, and functions posted from other threads.
 * Time moves only through update(dt) on a fresh scheduler per test. Target records the elapsed
 * value each selector call receives and can run a hook inside a firing, which is how tests change
 * the schedule mid-frame. The fixture owns the scheduler and every target made by makeTarget and
 * releases them after each test.
 */
#include "engine/base/Scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine::Scheduler;

// A timer target that records every call of its selectors.
class Target : public engine::Ref
{
public:
    explicit Target(std::string name)
        : name(std::move(name))
    {
    }

    // Records the elapsed value passed in, then runs the hook if one is set, so the hook sees its
    // own call already recorded.
    void tick(float elapsed)
    {
        calls.push_back(elapsed);
        if (onTick)
            onTick(elapsed);
    }
    // A second selector, so one target can hold two timers at once.
    void tock(float elapsed)
    {
        tockCalls.push_back(elapsed);
        if (onTock)
            onTock(elapsed);
    }

    std::string name;
    std::vector<float> calls;
    std::vector<float> tockCalls;
    // Optional hooks that run inside a firing, letting a test unschedule or re-register while the
    // scheduler is walking its entries.
    std::function<void(float)> onTick;
    std::function<void(float)> onTock;
};

class SchedulerTest : public ::testing::Test
{
protected:
    // Releases the scheduler, then each target made by makeTarget; a test that releases the
    // scheduler itself must leave a new live one here.
    void TearDown() override
    {
        scheduler->release();
        for (Target* t : targets)
            t->release();
    }

    Target* makeTarget(const std::string& name)
    {
        // Kept in targets so TearDown releases it; the leak test expects this to be the target's
        // only reference.
        auto* t = new Target(name);
        targets.push_back(t);
        return t;
    }

    // A per-frame callback that appends `name` to the run log.
    std::function<void(float)> logger(const std::string& name)
    {
        return [this, name](float) { runLog.push_back(name); };
    }

    // Runs n updates of dt each; the update after a timer is registered only starts its clock.
    void frames(int n, float dt)
    {
        for (int i = 0; i < n; ++i)
            scheduler->update(dt);
    }

    Scheduler* scheduler = new Scheduler();
    std::vector<Target*> targets;
    std::vector<std::string> runLog;
    int keys[8] = {}; // distinct addresses to key per-frame entries by
};

// PRIORITY_SYSTEM runs before every other entry; the rest run from the lowest priority up, and
// equal priorities run in the order they were registered.
TEST_F(SchedulerTest, PerFrameCallbacksRunByPriorityAndTiesKeepRegistrationOrder)
{
    scheduler->schedulePerFrame(logger("-5 first"), &keys[0], -5, false);
    scheduler->schedulePerFrame(logger("0"), &keys[1], 0, false);
    scheduler->schedulePerFrame(logger("3"), &keys[2], 3, false);
    scheduler->schedulePerFrame(logger("-5 second"), &keys[3], -5, false);
    scheduler->schedulePerFrame(logger("system"), &keys[4], Scheduler::PRIORITY_SYSTEM, false);
    scheduler->schedulePerFrame(logger("1"), &keys[5], 1, false);
    scheduler->schedulePerFrame(logger("0 later"), &keys[6], 0, false);

    scheduler->update(0.016f);

    EXPECT_EQ(runLog, (std::vector<std::string>{"system", "-5 first", "-5 second", "0", "0 later", "1", "3"}));
}

// With setTimeScale(0.5), an update of 0.5 reaches the callback as 0.25.
TEST_F(SchedulerTest, PerFrameCallbackGetsScaledDeltaAndPausedEntriesAreSkipped)
{
    std::vector<float> seen;
    scheduler->schedulePerFrame([&](float dt) { seen.push_back(dt); }, &keys[0], 0, false);
    // Registered paused: it is kept but skipped until its key is resumed.
    scheduler->schedulePerFrame(logger("paused"), &keys[1], 0, true);

    scheduler->update(0.5f);
    scheduler->setTimeScale(0.5f);
    scheduler->update(0.5f);

    EXPECT_EQ(seen, (std::vector<float>{0.5f, 0.25f}));
    EXPECT_TRUE(runLog.empty());

    scheduler->resumeTarget(&keys[1]);
    scheduler->update(0.5f);
    EXPECT_EQ(runLog, (std::vector<std::string>{"paused"}));

    ASSERT_EQ(seen.size(), 3u);
    // Pausing the running entry's key stops it, so the count stays at 3.
    scheduler->pauseTarget(&keys[0]);
    scheduler->update(0.5f);
    EXPECT_EQ(seen.size(), 3u);
}

// The second call with the same key is dropped whole: its callback, priority -3 and paused flag
// are all unused.
TEST_F(SchedulerTest, DuplicatePerFrameRegistrationOfALiveEntryKeepsTheFirst)
{
    scheduler->schedulePerFrame(logger("first"), &keys[0], 0, false);
    scheduler->schedulePerFrame(logger("second"), &keys[0], -3, true);
    scheduler->update(0.1f);
    EXPECT_EQ(runLog, (std::vector<std::string>{"first"}));
}

TEST_F(SchedulerTest, UnscheduledDuringTheFrameDoesNotRunLaterInThatFrame)
{
    // A at priority -1 runs before B at 0 and removes B, so B runs neither later in this frame nor
    // in the next.
    scheduler->schedulePerFrame(
        [&](float) {
            runLog.push_back("A");
            scheduler->unscheduleUpdate(&keys[1]);
        },
        &keys[0], -1, false);
    scheduler->schedulePerFrame(logger("B"), &keys[1], 0, false);

    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_EQ(runLog, (std::vector<std::string>{"A", "A"}));
}

TEST_F(SchedulerTest, ReRegisteringAnEntryMarkedForDeletionTakesTheNewValues)
{
    // The target at keys[1] is unscheduled and re-registered (as if freed and re-created at
    // the same address) in the same frame: its old callback must never run again.
    scheduler->schedulePerFrame(logger("old B"), &keys[1], 5, false);
    scheduler->schedulePerFrame(logger("C"), &keys[2], 0, false);
    bool replaced = false;
    scheduler->schedulePerFrame(
        [&](float) {
            runLog.push_back("A");
            if (!replaced) {
                replaced = true;
                scheduler->unscheduleUpdate(&keys[1]);
                scheduler->schedulePerFrame(logger("new B"), &keys[1], -2, true);
            }
        },
        &keys[0], -3, false);

    // In this update A at -3 runs first, drops old B before its turn at 5 and adds new B paused at
    // -2; C at 0 runs, and old B never does.
    scheduler->update(0.1f);
    EXPECT_EQ(runLog, (std::vector<std::string>{"A", "C"})) << "new entry starts paused, old one is gone";

    runLog.clear();
    scheduler->resumeTarget(&keys[1]);
    scheduler->update(0.1f);
    EXPECT_EQ(runLog, (std::vector<std::string>{"A", "new B", "C"})) << "new priority -2 runs before 0";

    // Unscheduling once removes it for good: the superseded entry left no hash element behind.
    runLog.clear();
    scheduler->unscheduleUpdate(&keys[1]);
    scheduler->update(0.1f);
    EXPECT_EQ(runLog, (std::vector<std::string>{"A", "C"}));
}

TEST_F(SchedulerTest, EntryThatReplacesItsOwnCallbackWhileRunningFinishesSafely)
{
    // The running closure owns captured state; replacing it mid-call must not destroy it.
    auto big = std::make_shared<std::string>("captured");
    // The closure unschedules itself while running. After big.reset its copy is the only owner of
    // the string, so destroying the closure mid-call would leave *big dangling.
    scheduler->schedulePerFrame(
        [this, big](float) {
            scheduler->unscheduleUpdate(&keys[0]);
            scheduler->schedulePerFrame(logger("replacement"), &keys[0], 0, false);
            runLog.push_back(*big); // still valid
        },
        &keys[0], 0, false);
    big.reset();

    // The first update runs the original, which logs "captured" and installs the replacement; the
    // log is cleared so the second update shows only the replacement.
    scheduler->update(0.1f);
    runLog.clear();
    scheduler->update(0.1f);
    EXPECT_EQ(runLog, (std::vector<std::string>{"replacement"}));
}

TEST_F(SchedulerTest, EveryFrameTimerStartsOnTheSecondFrame)
{
    Target* t = makeTarget("t");
    // Interval 0 means every update: one registration update plus three more give 3 calls.
    scheduler->schedule(schedule_selector(Target::tick), t, 0.0f, false);

    scheduler->update(0.1f);
    EXPECT_TRUE(t->calls.empty()) << "the registration frame only resets elapsed";
    frames(3, 0.1f);
    EXPECT_EQ(t->calls.size(), 3u);
}

TEST_F(SchedulerTest, DelayedRepeatingTimerFiresRepeatPlusOneTimesCarryingTheRemainder)
{
    Target* t = makeTarget("t");
    std::vector<int> firedOnFrame;
    int frame = 0;
    t->onTick = [&](float) { firedOnFrame.push_back(frame); };
    // Interval 1, repeat 3, delay 2 gives the delayed call plus 3 repeats, so 4 calls. The 31
    // updates go well past the last call to show it stops. calls holds each firing's elapsed, so
    // the carried 0.25 shows as 1.0.
    scheduler->schedule(schedule_selector(Target::tick), t, 1.0f, 3, 2.0f, false);

    for (frame = 0; frame <= 30; ++frame)
        scheduler->update(0.75f);

    // Elapsed: 0.75, 1.5, 2.25 (delay fires, 0.25 carried), 1.0 (fires), 0.75, 1.5 (fires), ...
    EXPECT_EQ(firedOnFrame, (std::vector<int>{3, 4, 6, 8}));
    EXPECT_EQ(t->calls, (std::vector<float>{2.25f, 1.0f, 1.5f, 1.5f}));
}

TEST_F(SchedulerTest, TimerFiringFramesByIntervalRepeatAndDelay)
{
    struct Case
    {
        const char* what;
        float interval;
        unsigned int repeat;
        float delay;
        std::vector<int> firedOnFrame; // frames of 0.25 s; frame 0 is the registration frame
    };
    // Worked case four at 0.25 s a frame: elapsed reaches the 1.0 delay on frame 4, and that
    // delayed call is the single firing repeat 0 allows. The 5 s interval never comes due. Case
    // three, interval 0 with repeat 2, fires on three updates in a row.
    const std::vector<Case> cases = {
        {"forever after a delay: the delay, then every interval from 0", 1.0f, Scheduler::REPEAT_FOREVER, 0.5f,
         {2, 6, 10}},
        {"repeat 0 without delay fires once", 0.5f, 0, 0.0f, {2}},
        {"every frame, repeat 2: three frames in a row", 0.0f, 2, 0.0f, {1, 2, 3}},
        {"repeat 0 with a delay: the delayed call is the only one", 5.0f, 0, 1.0f, {4}},
    };
    for (const Case& c : cases) {
        Target* t = makeTarget(c.what);
        std::vector<int> fired;
        int frame = 0;
        t->onTick = [&](float) { fired.push_back(frame); };
        scheduler->schedule(schedule_selector(Target::tick), t, c.interval, c.repeat, c.delay, false);
        for (frame = 0; frame < 12; ++frame)
            scheduler->update(0.25f);
        EXPECT_EQ(fired, c.firedOnFrame) << c.what;
        // The hook captures fired and frame by reference from this iteration; unscheduling keeps
        // it from being called in later iterations, after those locals are gone.
        scheduler->unscheduleAllForTarget(t);
    }
}

// REPEAT_FOREVER is one below the largest 32-bit unsigned value. PRIORITY_SYSTEM is the smallest
// int, written as -2147483647 - 1 because 2147483648 alone does not fit an int.
TEST_F(SchedulerTest, ForeverAndSystemPriorityConstants)
{
    EXPECT_EQ(Scheduler::REPEAT_FOREVER, 4294967294u);
    EXPECT_EQ(Scheduler::PRIORITY_SYSTEM, -2147483647 - 1);
}

TEST_F(SchedulerTest, UnscheduleAllForTargetAlsoEndsItsPerFrameUpdate)
{
    Target* t = makeTarget("t");
    Target* u = makeTarget("u");
    scheduler->schedule(schedule_selector(Target::tick), t, 0.0f, false);
    scheduler->schedulePerFrame(logger("t"), t, 0, false);
    scheduler->schedule(schedule_selector(Target::tick), u, 0.0f, false);
    scheduler->schedulePerFrame(logger("u"), u, 1, false);
    // From inside the frame, u's update is only marked and so does not run later in it.
    scheduler->schedulePerFrame([&](float) { scheduler->unscheduleAllForTarget(u); }, &keys[0], -1, false);
    // t is removed before any update, so neither its timer nor its update runs. u is removed in
    // the first update by the entry at -1, which runs before u's update at 1, and u's timer never
    // gets past starting its clock.
    scheduler->unscheduleAllForTarget(t);

    frames(3, 0.1f);
    EXPECT_TRUE(runLog.empty());
    EXPECT_TRUE(t->calls.empty());
    EXPECT_TRUE(u->calls.empty());
}

TEST_F(SchedulerTest, SchedulingTheSameSelectorAgainChangesOnlyTheInterval)
{
    Target* t = makeTarget("t");
    scheduler->schedule(schedule_selector(Target::tick), t, 1.0f, 0, 0.0f, false);
    // Second registration: a new interval, but its repeat, delay and paused are ignored.
    scheduler->schedule(schedule_selector(Target::tick), t, 0.5f, Scheduler::REPEAT_FOREVER, 10.0f, true);

    // Frame 0 registers, and 0.25 + 0.25 reaches 0.5 on frame 2. The remaining four updates show
    // no second call, and that neither the paused flag nor the 10 s delay was applied.
    frames(1 + 6, 0.25f);
    // Interval 0.5 with repeat 0: fires once after two frames of 0.25, then cancels itself.
    ASSERT_EQ(t->calls.size(), 1u);
    EXPECT_FLOAT_EQ(t->calls[0], 0.5f);
}

TEST_F(SchedulerTest, TimerPausedStateBelongsToTheTarget)
{
    Target* t = makeTarget("t");
    scheduler->schedule(schedule_selector(Target::tick), t, 0.0f, true);
    scheduler->schedule(schedule_selector(Target::tock), t, 0.0f, false); // keeps the element paused
    frames(3, 0.1f);
    EXPECT_TRUE(t->calls.empty());
    EXPECT_TRUE(t->tockCalls.empty());

    scheduler->resumeTarget(t);
    frames(3, 0.1f);
    // Three updates after resume give 2 calls each, because the first counts as the timers' first
    // update, which only starts their clock.
    EXPECT_EQ(t->calls.size(), 2u);
    EXPECT_EQ(t->tockCalls.size(), 2u);
}

TEST_F(SchedulerTest, TimerThatUnschedulesItselfLetsTheNextTimerOfItsTargetRun)
{
    Target* t = makeTarget("t");
    t->onTick = [&](float) { scheduler->unschedule(schedule_selector(Target::tick), t); };
    scheduler->schedule(schedule_selector(Target::tick), t, 0.0f, false);
    scheduler->schedule(schedule_selector(Target::tock), t, 0.0f, false);

    // Frame 0 starts both clocks. In frame 1 tick fires and removes itself, and tock still runs in
    // that frame and in the next two.
    frames(4, 0.1f);
    EXPECT_EQ(t->calls.size(), 1u);
    EXPECT_EQ(t->tockCalls.size(), 3u) << "the second timer ran in the frame its neighbour left";
}

TEST_F(SchedulerTest, LastTimerUnschedulingAllOfItsTargetKeepsTheWalkValid)
{
    Target* a = makeTarget("a");
    Target* b = makeTarget("b");
    // a's tick runs before its tock and removes both, and b still fires on frames 1 and 2.
    a->onTick = [&](float) { scheduler->unscheduleAllForTarget(a); };
    scheduler->schedule(schedule_selector(Target::tick), a, 0.0f, false);
    scheduler->schedule(schedule_selector(Target::tock), a, 0.0f, false);
    scheduler->schedule(schedule_selector(Target::tick), b, 0.0f, false);

    frames(3, 0.1f);
    EXPECT_EQ(a->calls.size(), 1u);
    EXPECT_TRUE(a->tockCalls.empty()) << "removed together with its neighbour";
    EXPECT_EQ(b->calls.size(), 2u) << "the next target still runs";

    // The target can schedule again afterwards.
    scheduler->schedule(schedule_selector(Target::tock), a, 0.0f, false);
    // A fresh registration update, then one firing.
    frames(2, 0.1f);
    EXPECT_EQ(a->tockCalls.size(), 1u);
}

TEST_F(SchedulerTest, TimerRemovingAnotherTargetsTimersDuringTheWalk)
{
    Target* a = makeTarget("a");
    Target* b = makeTarget("b");
    Target* c = makeTarget("c");
    // a fires before b here, so b is removed before its first firing, while c fires on frames 1
    // and 2.
    a->onTick = [&](float) { scheduler->unscheduleAllForTarget(b); };
    scheduler->schedule(schedule_selector(Target::tick), a, 0.0f, false);
    scheduler->schedule(schedule_selector(Target::tick), b, 0.0f, false);
    scheduler->schedule(schedule_selector(Target::tick), c, 0.0f, false);

    frames(3, 0.1f);
    EXPECT_TRUE(b->calls.empty());
    EXPECT_EQ(c->calls.size(), 2u);
}

TEST_F(SchedulerTest, UnscheduleAllWithMinPriorityKeepsEntriesBelowTheMinimum)
{
    Target* t = makeTarget("t");
    scheduler->schedule(schedule_selector(Target::tick), t, 0.0f, false);
    scheduler->schedulePerFrame(logger("-2"), &keys[0], -2, false);
    scheduler->schedulePerFrame(logger("0"), &keys[1], 0, false);
    scheduler->schedulePerFrame(logger("2"), &keys[2], 2, false);
    scheduler->schedulePerFrame(logger("t -1"), t, -1, false); // target with timers below the minimum

    // Removes per-frame entries of priority 0 and above and every timer, t's included, while t's
    // own update at -1 stays.
    scheduler->unscheduleAllWithMinPriority(0);
    frames(3, 0.1f);
    EXPECT_TRUE(t->calls.empty()) << "every timer goes";
    EXPECT_EQ(runLog, (std::vector<std::string>{"-2", "t -1", "-2", "t -1", "-2", "t -1"}));

    runLog.clear();
    scheduler->unscheduleAll();
    frames(2, 0.1f);
    EXPECT_TRUE(runLog.empty());
}

TEST_F(SchedulerTest, NullAndUnknownTargetsAreIgnored)
{
    Target* t = makeTarget("t");
    // Each call meets a null or unregistered target or a null selector and must change nothing;
    // the two updates then show that no call reached t.
    scheduler->unscheduleUpdate(nullptr);
    scheduler->unschedule(schedule_selector(Target::tick), nullptr);
    scheduler->unschedule(nullptr, t);
    scheduler->unscheduleAllForTarget(nullptr);
    scheduler->unschedule(schedule_selector(Target::tick), t);
    scheduler->unscheduleAllForTarget(t);
    scheduler->pauseTarget(t);
    scheduler->resumeTarget(t);
    scheduler->schedule(nullptr, t, 0.0f, false);
    frames(2, 0.1f);
    EXPECT_TRUE(t->calls.empty());
}

TEST_F(SchedulerTest, SchedulerDestroyedWithEverythingScheduledLeaksNothing)
{
    Target* t = makeTarget("t");
    // A delay and repeats keep entries alive when the scheduler is released below.
    scheduler->schedule(schedule_selector(Target::tick), t, 1.0f, 5, 1.0f, false);
    scheduler->schedulePerFrame(logger("x"), &keys[0], 3, false);
    scheduler->update(0.1f);
    scheduler->release();
    scheduler = new Scheduler(); // TearDown releases this one
    EXPECT_EQ(t->getReferenceCount(), 1u) << "timers never retain their target";
}

TEST_F(SchedulerTest, FunctionPostedFromAnotherThreadRunsOnTheNextFrameInOrder)
{
    std::vector<int> ran;
    std::atomic<bool> posted{false};
    // All three posts finish before join, so the first update on this thread finds them queued and
    // runs them in posting order.
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            scheduler->performFunctionInMainThread([&ran, i] { ran.push_back(i); });
        posted = true;
    });
    worker.join();
    ASSERT_TRUE(posted);
    EXPECT_TRUE(ran.empty()) << "nothing runs before the frame";

    scheduler->update(0.1f);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));

    scheduler->update(0.1f);
    EXPECT_EQ(ran.size(), 3u) << "each function runs once";
}

TEST_F(SchedulerTest, FunctionPostedWhileRunningPostedFunctionsWaitsForTheNextFrame)
{
    std::vector<std::string> ran;
    // A function posted while the queue is running goes into the next update's batch, not the
    // current one.
    scheduler->performFunctionInMainThread([&] {
        ran.push_back("outer");
        scheduler->performFunctionInMainThread([&] { ran.push_back("inner"); });
    });
    scheduler->update(0.1f);
    EXPECT_EQ(ran, (std::vector<std::string>{"outer"}));
    scheduler->update(0.1f);
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(SchedulerTest, ConcurrentPostsWhileFramesRunAreNeitherLostNorRunTwice)
{
    constexpr int kPerThread = 500;
    std::atomic<int> done{0};
    // Posted functions run inside update on this thread, so ran needs no atomic.
    int ran = 0; // touched on this (main) thread only
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i)
                scheduler->performFunctionInMainThread([&ran] { ++ran; });
            done++;
        });
    }
    // Updates run while workers are still posting, so some functions arrive mid-update. After
    // join, one last update drains the rest, and the total of 1500 shows none was lost or run
    // twice.
    while (done.load() < 3)
        scheduler->update(0.01f);
    for (auto& w : workers)
        w.join();
    scheduler->update(0.01f);
    EXPECT_EQ(ran, 3 * kPerThread);
}

} // namespace
