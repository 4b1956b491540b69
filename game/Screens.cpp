#include "game/Screens.h"

#include "engine/2d/LayerColor.h"
#include "engine/2d/Scene.h"
#include "engine/base/Log.h"
#include "engine/director/Director.h"
#include "game/GameScene.h"

namespace Screens {

engine::Scene* title()
{
    // The title menu is not part of this build yet: a plain white screen stands in for it.
    engine::log("Screens: the title menu is not built yet");
    engine::Scene* scene = engine::Scene::create();
    scene->addChild(engine::LayerColor::create(engine::Color4B(255, 255, 255, 255)));
    return scene;
}

engine::Scene* play(int mode)
{
    // Survive rounds are not part of this build yet; a classic round stands in.
    if (mode != 1)
        engine::log("Screens: survive rounds are not built yet; starting a classic round");
    return GameScene::createScene();
}

void show(engine::Scene* scene)
{
    if (scene)
        engine::Director::getInstance()->replaceScene(scene);
}

} // namespace Screens
