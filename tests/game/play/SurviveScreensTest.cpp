#include <gtest/gtest.h>

#include "tests/game/SurviveFixture.h"

namespace {

using engine::Point;

// Survive rounds of a seeded stream, compared with committed screenshots: a round with the hero
// between two lines, and the tutorial of a first round.
class SurviveScreens : public game_test::SurviveFixture
{
};

TEST_F(SurviveScreens, SeededRoundsAtFixedFrames)
{
    struct Shot
    {
        const char* reference;
        int lines, hero, helpShown;
        int before, after; // frames before and after a tap two lines away; no tap without `after`
    };
    const Shot shots[] = {{"survive_play_field", 4, 3, 2, 70, 4}, {"survive_tutorial", 3, 0, 0, 20, 0}};
    for (const Shot& shot : shots) {
        GameRandom::seed(2025);
        SurviveModeScene* g = startSurvive(shot.lines, 2, shot.hero, shot.helpShown);
        frames(shot.before);
        if (shot.after > 0) {
            const int line = lineOf(hero());
            tap({inBand(line < 2 ? line + 2 : line - 2)});
            frames(shot.after);
        }
        ASSERT_FALSE(g->isRoundOver()) << shot.reference;
        EXPECT_TRUE(frameMatches(shot.reference));
    }
}

} // namespace
