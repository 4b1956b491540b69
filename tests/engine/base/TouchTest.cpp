/*
 * Checks that a Touch starts at the origin, takes its id and location from each setTouchInfo call,
 * keeps the first location as its start, and keeps the location from the call before the latest as
 * the previous one.
 */
#include <gtest/gtest.h>

#include "engine/base/Touch.h"

using engine::Point;
using engine::Touch;

TEST(TouchTest, StartIsCapturedOnceAndPreviousTrailsByOneUpdate)
{
    Touch* touch = new Touch();
    EXPECT_TRUE(touch->getLocationInView().equals(Point::ZERO));

    touch->setTouchInfo(3, 10, 20);
    EXPECT_EQ(touch->getID(), 3);
    EXPECT_TRUE(touch->getLocationInView().equals(Point(10, 20)));
    EXPECT_TRUE(touch->getPreviousLocationInView().equals(Point::ZERO)); // nothing before the first point
    EXPECT_TRUE(touch->getStartLocationInView().equals(Point(10, 20)));

    touch->setTouchInfo(3, 15, 25);
    // After these two updates the previous location is the first of them, (15, 25), not the start
    // (10, 20).
    touch->setTouchInfo(3, 30, 5);
    EXPECT_TRUE(touch->getLocationInView().equals(Point(30, 5)));
    EXPECT_TRUE(touch->getPreviousLocationInView().equals(Point(15, 25)));
    EXPECT_TRUE(touch->getStartLocationInView().equals(Point(10, 20)));
    touch->release();
}
