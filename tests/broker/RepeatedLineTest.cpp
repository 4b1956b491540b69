#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "broker/store/RepeatedLine.h"

namespace {

using Lines = std::vector<std::string>;

TEST(RepeatedLine, ALineThatComesAgainAndAgainIsWrittenOnceAMinuteWithItsCount)
{
    RepeatedLine log(60);
    size_t written = 0;
    // A failed batch every 10 ms for ten seconds: one line.
    for (int i = 0; i < 1000; ++i)
        written += log.note("cannot commit a batch: disk full", i * 0.01).size();
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(log.note("cannot commit a batch: disk full", 60), Lines{"cannot commit a batch: disk full (1000 more times)"});
    EXPECT_TRUE(log.note("cannot commit a batch: disk full", 61).empty());
    // Another line is written at once, after the count of the one before.
    EXPECT_EQ(log.note("cannot begin a batch: locked", 62),
              (Lines{"cannot commit a batch: disk full (1 more time)", "cannot begin a batch: locked"}));
    EXPECT_TRUE(log.note("cannot begin a batch: locked", 63).empty());
    // Once it stops, its count is written, and the next failure is written at once.
    EXPECT_EQ(log.settle(), Lines{"cannot begin a batch: locked (1 more time)"});
    EXPECT_TRUE(log.settle().empty());
    EXPECT_EQ(log.note("cannot begin a batch: locked", 64), Lines{"cannot begin a batch: locked"});
}

} // namespace
