/*
 * Opens every screen that carries framed text buttons, once under each of two languages, and
 * checks that each button title stays inside its frame. The language parameter is written before
 * the fixture's own SetUp runs, so each setup starts in that language. Each screen is built by its
 * own lambda and given two frames to lay out. The check then runs on whatever scene is running at
 * that point. The fixture is torn down and set up again before the next screen, so no screen
 * inherits state from the one before.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/2d/Scene.h"
#include "engine/base/UserDefault.h"
#include "game/achievements/AchievementDetail.h"
#include "game/achievements/AchievementMgr.h"
#include "game/online/OnlineChooseHeroScene.h"
#include "game/play/RoundEnd.h"
#include "game/popups/MessageLayer.h"
#include "game/popups/ShowPopLayer.h"
#include "game/results/GameOverLayer.h"
#include "game/screens/ChooseHeroScene.h"
#include "game/screens/SettingsScene.h"
#include "tests/game/OnScreenChecks.h"
#include "tests/game/PlayFixture.h"

namespace {

// Every screen with framed text buttons, in both languages: each title keeps clear of its frame.
class FramedButtonsTest : public game_test::PlayFixture, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp so that the whole setup runs under this language.
        language = GetParam();
        PlayFixture::SetUp();
    }
    void showScene(engine::Scene* scene)
    {
        director->replaceScene(scene);
        // Two frames pass so the replacement has taken effect before the caller inspects or builds
        // on the scene.
        frames(2);
    }
    engine::Scene* emptyScene()
    {
        engine::Scene* scene = engine::Scene::create();
        showScene(scene);
        return scene;
    }
};

TEST_P(FramedButtonsTest, EveryTitleFitsInsideItsFrame)
{
    struct Screen
    {
        const char* name;
        std::function<void()> open;
    };
    const Screen screens[] = {
        {"single-player result",
         [this] {
             GameScene* round = startRound(2, 1, 0);
             // The round's per-frame update is stopped so play does not advance while the result
             // is on screen.
             round->unscheduleUpdate();
             RoundEnd::showResult(round, 3.5);
         }},
        {"match result",
         [this] {
             // Both player names are stored before the match result is built.
             engine::UserDefault::getInstance()->setStringForKey("OurPlayNameStr", "Me");
             engine::UserDefault::getInstance()->setStringForKey("OtherPlayNameStr", "You");
             GameScene* round = startRound(4, 0, 0);
             round->unscheduleUpdate();
             // The countdown is stopped before the match result is shown.
             RoundEnd::stopCountdown(round);
             RoundEnd::showMatchResult(round, 5.0);
         }},
        {"online lobby",
         [this] {
             SingletonState::getInstance()->mode = 0;
             showScene(OnlineChooseHeroScene::createScene());
         }},
        {"hero choice",
         [this] {
             SingletonState::getInstance()->mode = 1;
             showScene(ChooseHeroScene::createScene());
         }},
        {"settings", [this] { showScene(SettingsScene::createScene()); }},
        {"unlock offer", [this] { ShowPopLayer::open(emptyScene(), 3); }},
        {"message card",
         [this] {
             engine::Scene* scene = emptyScene();
             MessageLayer* card = MessageLayer::create();
             scene->addChild(card);
             card->showMessage("A message");
         }},
        {"achievement detail",
         [this] {
             engine::Scene* scene = emptyScene();
             // The first achievement is copied and marked unlocked, so the detail shows its
             // unlocked form; getAchievements() must not be empty here.
             AchievementMgr::AchmtInfo info = AchievementMgr::getInstance()->getAchievements().front();
             info.locked = false;
             scene->addChild(AchievementDetail::create(info, false));
         }},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        screen.open();
        frames(2);
        // The check reads the scene running after the two frames, not a pointer kept by the
        // lambda, so popups added to an empty scene are covered too.
        EXPECT_TRUE(game_test::titlesFitTheirFrames(director->getRunningScene(), 20, 6));
        // A fresh fixture for each screen; SetUp reads GetParam again, so the language is kept.
        TearDown();
        SetUp();
    }
}

// The whole check runs once for "en" and once for "zh".
INSTANTIATE_TEST_SUITE_P(Languages, FramedButtonsTest, ::testing::Values("en", "zh"));

} // namespace
