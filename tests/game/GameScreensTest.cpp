#include <gtest/gtest.h>

#include "engine/platform/PlatformView.h"
#include "game/GameOverLayer.h"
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

TEST_F(GameScreens, ResultOfARoundWithANewBest)
{
    GameRandom::seed(7);
    GameScene* g = startRound(2, 1, 0);
    g->unscheduleUpdate();
    GameOverLayer* layer = GameOverLayer::create();
    layer->initWithTime(23.456);
    g->addChild(layer, 2, GameScene::kResultTag);
    frames(20); // before the fireworks
    EXPECT_TRUE(frameMatches("classic_result"));
}

} // namespace
