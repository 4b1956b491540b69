#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/base/NotificationCenter.h"
#include "engine/base/RefDictionary.h"
#include "engine/base/RefString.h"
#include "game/play/HeroMode.h"
#include "game/play/SurviveModeScene.h"
#include "tests/game/PlayFixture.h"

namespace game_test {

// The headless play fixture with survive rounds: single player or online, the tutorial shown
// as often as the test says, and the match protocol's notifications posted as the platform
// side posts them.
class SurviveFixture : public PlayFixture
{
protected:
    // A new survive round; `helpShown` is how many rounds have shown the tutorial before.
    SurviveModeScene* startSurvive(int difficulty, int mode = 2, int hero = 0, int helpShown = 2)
    {
        SingletonState* s = SingletonState::getInstance();
        s->mode = mode;
        s->difficulty = difficulty;
        engine::UserDefault* defaults = engine::UserDefault::getInstance();
        defaults->setIntegerForKey("KUserLikeHero", hero);
        defaults->setIntegerForKey("SURVIVE_MODE_HELP", helpShown);
        return runSurvive();
    }

    // A new survive round over the stored settings as they are.
    SurviveModeScene* runSurvive()
    {
        engine::Scene* roundScene = SurviveModeScene::createScene();
        survive = static_cast<SurviveModeScene*>(roundScene->getChildren().at(0));
        director->replaceScene(roundScene);
        loop->step(2);
        return survive;
    }

    engine::Sprite* hero(int i = 0) { return survive->getHeroes().at(i); }
    int lineOf(engine::Sprite* h) { return SurviveModeScene::heroMode(h)->line; }
    // A point in the middle of band i, to the right of the heroes.
    engine::Point inBand(int i)
    {
        return engine::Point(400, (survive->getLineY(i) + survive->getLineY(i + 1)) / 2);
    }

    // Posts a match notification with a payload of strings, as the platform side does.
    static void post(const char* name, const std::vector<std::pair<std::string, std::string>>& values)
    {
        engine::__Dictionary* payload = engine::__Dictionary::create();
        for (const auto& kv : values)
            payload->setObject(engine::__String::create(kv.second), kv.first);
        engine::__NotificationCenter::getInstance()->postNotification(name, payload);
    }

    SurviveModeScene* survive = nullptr;
};

} // namespace game_test
