#include <gtest/gtest.h>

#include "engine/platform/PlatformView.h"
#include "game/results/GameOverLayer.h"
#include "tests/game/PlayFixture.h"
#include "tests/support/ReferenceImage.h"

namespace {

using engine::Point;

// The play field and the result of a seeded round, compared with committed screenshots.
class GameScreens : public game_test::PlayFixture
{
};

TEST_F(GameScreens, PlayFieldOfASeededRound)
{
    GameRandom::seed(2024);
    GameScene* g = startRound(4, 1, 2);
    frames(45); // blocks on their way, none at the heroes yet
    tap({Point(300, g->getLineY(1) + 20)});
    frames(12); // hero 2 in the air
    ASSERT_FALSE(g->isRoundOver());
    EXPECT_TRUE(frameMatches("classic_play_field"));
}

TEST_F(GameScreens, PlayFieldsOfSeededRoundsAtOtherDifficulties)
{
    struct Case
    {
        const char* reference;
        int difficulty, hero;
        bool reverse;
        uint32_t seed;
    };
    const Case cases[] = {
        {"classic_play_field_normal", 2, 0, false, 31},
        {"classic_play_field_devil", 6, 7, false, 6},
        {"classic_play_field_inferno_reverse", 5, 4, true, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        engine::UserDefault::getInstance()->setBoolForKey("IS_ReverseRun", c.reverse);
        if (game) {
            director->replaceScene(engine::Scene::create());
            frames(2);
        }
        GameRandom::seed(c.seed);
        GameScene* g = startRound(c.difficulty, 1, c.hero);
        frames(40);
        tap({Point(300, g->getLineY(0) + 20)});
        frames(10); // the first hero in the air
        ASSERT_FALSE(g->isRoundOver());
        EXPECT_TRUE(frameMatches(c.reference));
    }
}

TEST_F(GameScreens, ResultOfARoundWithANewBest)
{
    GameRandom::seed(7);
    // Earned before, so no achievement board covers the result.
    engine::UserDefault::getInstance()->setBoolForKey("C1_10achievement", false);
    GameScene* g = startRound(2, 1, 0);
    g->unscheduleUpdate();
    GameOverLayer* layer = GameOverLayer::create();
    layer->initWithTime(23.456);
    g->addChild(layer, 2, GameScene::kResultTag);
    frames(20); // before the fireworks
    EXPECT_TRUE(frameMatches("classic_result"));
}

} // namespace
