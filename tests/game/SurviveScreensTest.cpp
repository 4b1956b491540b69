#include <gtest/gtest.h>

#include "tests/game/SurviveFixture.h"

namespace {

using engine::Point;

// Survive rounds of a seeded stream, compared with committed screenshots.
class SurviveScreens : public game_test::SurviveFixture
{
};

TEST_F(SurviveScreens, PlayFieldOfASeededRound)
{
    GameRandom::seed(2025);
    SurviveModeScene* g = startSurvive(4, 2, 3);
    frames(70); // blocks and walls on their way, none at the hero yet
    const int line = lineOf(hero());
    tap({inBand(line < 2 ? line + 2 : line - 2)});
    frames(4); // the hero between two lines
    ASSERT_FALSE(g->isRoundOver());
    EXPECT_TRUE(frameMatches("survive_play_field"));
}

TEST_F(SurviveScreens, TutorialOfTheFirstRound)
{
    GameRandom::seed(2025);
    startSurvive(3, 2, 0, 0);
    frames(20);
    EXPECT_TRUE(frameMatches("survive_tutorial"));
}

} // namespace
