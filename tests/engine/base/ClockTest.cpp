/*
 * Checks the two clocks through now(double&), which returns false on a failed read. It checks that
 * the monotonic singleton never decreases over 1000 reads. It also checks that the manual clock
 * reports exactly the time it was given, moves only through advance or set, and fails when asked
 * to.
 */
#include "engine/base/Clock.h"

#include <gtest/gtest.h>

namespace {

TEST(ClockTest, MonotonicClockNeverGoesBackwards)
{
    engine::Clock* clock = engine::MonotonicClock::getInstance();
    double previous = 0.0;
    ASSERT_TRUE(clock->now(previous));
    for (int i = 0; i < 1000; ++i) {
        double t = 0.0;
        ASSERT_TRUE(clock->now(t));
        EXPECT_GE(t, previous);
        previous = t;
    }
}

TEST(ClockTest, ManualClockMovesOnlyWhenToldAndCanFail)
{
    engine::ManualClock clock(5.0);
    double t = 0.0;
    ASSERT_TRUE(clock.now(t));
    EXPECT_DOUBLE_EQ(t, 5.0);

    clock.advance(0.25);
    ASSERT_TRUE(clock.now(t));
    EXPECT_DOUBLE_EQ(t, 5.25);

    clock.set(1.0); // going backwards is allowed: the reader has to cope with it
    ASSERT_TRUE(clock.now(t));
    EXPECT_DOUBLE_EQ(t, 1.0);

    clock.setFailing(true);
    t = 42.0;
    EXPECT_FALSE(clock.now(t));
    EXPECT_DOUBLE_EQ(t, 42.0) << "a failed read leaves the output alone";
}

} // namespace
