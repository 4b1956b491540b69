#include "game/Screens.h"

#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/Scene.h"
#include "engine/base/Log.h"
#include "engine/director/Director.h"
#include "game/GameScene.h"
#include "game/SingletonState.h"
#include "game/SurviveModeScene.h"

namespace Screens {

engine::Scene* title()
{
    // The title menu is not part of this build yet: until it is, the game opens on a classic
    // round of the chosen difficulty, and BACK starts a new one. The title menu loads the
    // sheets; here the stand-in does.
    engine::SpriteFrameCache* frames = engine::SpriteFrameCache::getInstance();
    frames->addSpriteFramesWithFile("Assets.plist");
    frames->addSpriteFramesWithFile("Achievement.plist");
    SingletonState* state = SingletonState::getInstance();
    if (state->mode != 1 && state->mode != 2)
        state->mode = 1;
    return play(state->mode);
}

engine::Scene* play(int mode)
{
    return mode == 2 ? SurviveModeScene::createScene() : GameScene::createScene();
}

void show(engine::Scene* scene)
{
    if (scene)
        engine::Director::getInstance()->replaceScene(scene);
}

} // namespace Screens
