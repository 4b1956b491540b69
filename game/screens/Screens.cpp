/*
 * Maps each screen the game can open to the factory that builds it. show is the single place a
 * scene replaces the running one; a null scene is ignored.
 */
#include "game/screens/Screens.h"

#include "engine/2d/Scene.h"
#include "engine/base/Log.h"
#include "engine/director/Director.h"
#include "game/leaderboard/LeaderboardScene.h"
#include "game/online/OnlineChooseHeroScene.h"
#include "game/play/GameScene.h"
#include "game/play/SurviveModeScene.h"
#include "game/popups/ShowPopLayer.h"
#include "game/screens/SettingsScene.h"
#include "game/screens/TitleMenu.h"
#include "game/state/SingletonState.h"

namespace Screens {

engine::Scene* title()
{
    return TitleMenu::createScene();
}

engine::Scene* play(int mode)
{
    // Only mode 2 gives the survive round; every other value, classic included, gives the normal
    // game scene.
    return mode == 2 ? SurviveModeScene::createScene() : GameScene::createScene();
}

engine::Scene* onlineChooseHero()
{
    return OnlineChooseHeroScene::createScene();
}

engine::Scene* settings()
{
    return SettingsScene::createScene();
}

engine::Scene* leaderboard()
{
    return LeaderboardScene::createScene();
}

void showUnlockPopup(int heroNumber)
{
    // The offer covers whatever screen asked for it, at the top of its children.
    if (engine::Scene* running = engine::Director::getInstance()->getRunningScene())
        ShowPopLayer::open(running, heroNumber);
}

void show(engine::Scene* scene)
{
    if (scene)
        engine::Director::getInstance()->replaceScene(scene);
}

} // namespace Screens
