#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/platform/DisplayLink.h"
#include "engine/platform/RunLoop.h"

using engine::DisplayLink;
using engine::RunLoop;

namespace {

class RunLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loop = RunLoop::getInstance();
        loop->setStepped(true);
    }
    void TearDown() override { RunLoop::destroyInstance(); }

    RunLoop* loop = nullptr;
};

TEST_F(RunLoopTest, SteppingAdvancesTheManualClockByExactlyOneRefreshEach)
{
    double start = 0, now = 0;
    ASSERT_TRUE(loop->clock()->now(start));
    loop->step(120);
    ASSERT_TRUE(loop->clock()->now(now));
    EXPECT_DOUBLE_EQ(now - start, 2.0);
    EXPECT_EQ(loop->refreshCount(), 120u);
}

TEST_F(RunLoopTest, LinkFiresEveryNthRefresh)
{
    struct Case
    {
        int interval;
        int refreshes;
        int calls;
    };
    for (const Case& c : {Case{1, 10, 10}, Case{2, 10, 5}, Case{3, 10, 3}, Case{15, 60, 4}, Case{0, 5, 5},
                          Case{-4, 5, 5}}) {
        int calls = 0;
        DisplayLink link([&] { ++calls; });
        link.setFrameInterval(c.interval);
        link.addToRunLoop(loop);
        loop->step(c.refreshes);
        EXPECT_EQ(calls, c.calls) << "interval " << c.interval;
    }
}

TEST_F(RunLoopTest, InvalidatedLinkIsNeverCalledAgain)
{
    int calls = 0;
    DisplayLink link([&] { ++calls; });
    link.addToRunLoop(loop);
    loop->step(2);
    link.invalidate();
    EXPECT_FALSE(link.isValid());
    loop->step(5);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(loop->refreshTargetCount(), 0u);
}

TEST_F(RunLoopTest, EventsArePumpedBeforeEachRefresh)
{
    std::vector<char> order;
    loop->setEventPump([&] { order.push_back('e'); });
    DisplayLink link([&] { order.push_back('f'); });
    link.addToRunLoop(loop);
    loop->step(2);
    EXPECT_EQ(order, (std::vector<char>{'e', 'f', 'e', 'f'}));
}

TEST_F(RunLoopTest, WorkDeferredDuringARefreshRunsWhenItReturns)
{
    std::vector<std::string> order;
    std::unique_ptr<DisplayLink> link;
    link = std::make_unique<DisplayLink>([&] {
        order.push_back("callback");
        // Destroying the link that is calling us must wait until the call returns.
        loop->performAfterRefresh([&] {
            order.push_back("destroyed");
            link.reset();
        });
        EXPECT_TRUE(loop->isDispatching());
        order.push_back("callback end");
    });
    link->addToRunLoop(loop);
    loop->step(3);
    EXPECT_EQ(order, (std::vector<std::string>{"callback", "callback end", "destroyed"}));
    EXPECT_FALSE(link);

    bool ranAtOnce = false;
    loop->performAfterRefresh([&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);
}

TEST_F(RunLoopTest, StopEndsSteppingEarly)
{
    int calls = 0;
    DisplayLink link([&] {
        if (++calls == 3)
            loop->stop();
    });
    link.addToRunLoop(loop);
    loop->step(10);
    EXPECT_EQ(calls, 3);
}

TEST_F(RunLoopTest, RealTimeRunStopsAfterItsRefreshesOnTheMonotonicClock)
{
    loop->setStepped(false);
    int calls = 0;
    DisplayLink link([&] { ++calls; });
    link.addToRunLoop(loop);
    loop->run(3);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(loop->clock(), engine::MonotonicClock::getInstance());
}

// Refreshes are paced from the last one, not from the call: the first frame of a run waits for
// no refresh interval, and one run after another keeps the pace. (Sleeps last at least what they
// ask, so "at once" is taken as the quickest of a few tries, which load cannot make late every
// time.)
TEST_F(RunLoopTest, RealTimeRunRefreshesAtOnceWhenARefreshIsDueAndKeepsThePaceAfter)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point refreshed;
    double quickest = 1.0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        RunLoop::destroyInstance();
        loop = RunLoop::getInstance();
        loop->setStepped(false);
        DisplayLink link([&] { refreshed = Clock::now(); });
        link.addToRunLoop(loop);
        const Clock::time_point asked = Clock::now();
        loop->run(1);
        link.invalidate();
        quickest = std::min(quickest, std::chrono::duration<double>(refreshed - asked).count());
    }
    EXPECT_LT(quickest, RunLoop::kRefreshInterval / 2) << "the first refresh of a loop is at once";

    DisplayLink link([&] { refreshed = Clock::now(); });
    link.addToRunLoop(loop);
    // Just after a refresh the next one is due an interval after it, whichever call runs it.
    const Clock::time_point first = refreshed;
    loop->run(1);
    EXPECT_GE(std::chrono::duration<double>(refreshed - first).count(), RunLoop::kRefreshInterval * 0.99);
    const Clock::time_point second = refreshed;
    loop->run(2);
    EXPECT_GE(std::chrono::duration<double>(refreshed - second).count(), 2 * RunLoop::kRefreshInterval * 0.99);
}

TEST_F(RunLoopTest, SteppedRealTimeRunStillTimesFramesByTheManualClock)
{
    double start = 0, now = 0;
    loop->clock()->now(start);
    loop->run(3);
    loop->clock()->now(now);
    EXPECT_EQ(loop->clock(), loop->manualClock());
    EXPECT_NEAR(now - start, 3.0 / 60.0, 1e-12);
}

TEST_F(RunLoopTest, ARefreshsWorkCountsItsTargetsAndNotTheEventPumpBeforeThem)
{
    // Sleeps stand for work: they last at least as long as asked, however loaded the machine.
    DisplayLink slow([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    slow.addToRunLoop(loop);
    loop->setEventPump([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    EXPECT_EQ(loop->lastRefreshWork(), 0.0);
    loop->step(1);
    EXPECT_GE(loop->lastRefreshWork(), 0.020);
    EXPECT_LT(loop->lastRefreshWork(), 0.300) << "the pump's wait is not the frame's work";
    slow.invalidate();
    loop->setEventPump(nullptr);
}

} // namespace
