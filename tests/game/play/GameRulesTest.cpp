/*
 * Checks the round's pure formulas against fixed numbers: the gap that follows a block, how high a
 * hero jumps, the largest block size, and the clamping of a stored hero or difficulty.
 */
#include <gtest/gtest.h>

#include "game/play/GameRules.h"

namespace {

TEST(GameRules, GapsAfterABlock)
{
    struct Case
    {
        int n;
        bool online;
        double u, gap;
    };
    // Each case is a line count, whether the round is online, a draw u and the expected gap. For
    // two offline lines, the gap is 426.7 at u = 0 and 586.7 at u = 1.
    const Case cases[] = {
        {2, false, 0.0, 2 * 640.0 / 3}, {2, false, 1.0, 2 * 640.0 / 3 + 160}, {2, true, 0.5, 2 * 640.0 / 3 + 80},
        {3, false, 0.0, 640},           {6, false, 0.75, 640 + 160},         {4, true, 0.0, 4 * 640.0 / 6},
        {6, true, 0.5, 6 * 640.0 / 6 + 320},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(GameRules::nextGap(c.n, c.online, c.u), c.gap, 1e-9) << c.n << " " << c.online << " " << c.u;
}

TEST(GameRules, JumpHeights)
{
    EXPECT_FLOAT_EQ(GameRules::jumpHeight(6, 0, 100), 195);
    // Hero 7 jumps 0.9 of hero 0's height: 175.5 against 195 on six lines.
    EXPECT_FLOAT_EQ(GameRules::jumpHeight(6, 7, 100), 175.5f);
    EXPECT_FLOAT_EQ(GameRules::jumpHeight(5, 0, 100), 225);
    EXPECT_FLOAT_EQ(GameRules::jumpHeight(4, 0, 100), 300);
    EXPECT_FLOAT_EQ(GameRules::jumpHeight(2, 7, 100), 270);
}

TEST(GameRules, BlockLimitsAndRanges)
{
    const engine::Size hero(68, 78);
    EXPECT_FLOAT_EQ(GameRules::blockLimit(5, hero).width, 2.2f * 68);
    EXPECT_FLOAT_EQ(GameRules::blockLimit(6, hero).height, 1.3f * 78);
    EXPECT_FLOAT_EQ(GameRules::blockLimit(2, hero).height, 2.2f * 78);
    EXPECT_EQ(GameRules::clampHero(-3), 0);
    EXPECT_EQ(GameRules::clampHero(9), 7);
    EXPECT_EQ(GameRules::clampHero(5), 5);
    EXPECT_EQ(GameRules::clampDifficulty(0), 2);
    EXPECT_EQ(GameRules::clampDifficulty(7), 6);
}

} // namespace
