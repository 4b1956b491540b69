#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/UserDefault.h"
#include "engine/director/Director.h"
#include "engine/platform/GLView.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/SystemFontRenderer.h"
#include "game/achievements/AchievementMgr.h"
#include "game/play/GameRandom.h"
#include "game/play/GameScene.h"
#include "game/popups/LoadingOverlay.h"
#include "game/state/DesignScreen.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"
#include "tests/engine/platform/HeadlessViewFixture.h"
#include "tests/game/GameTestSupport.h"
#include "tests/game/MatchHarness.h"
#include "tests/support/ReferenceImage.h"

namespace game_test {

// A headless 680 x 1136 window with the game's design resolution, the bundle's sheets loaded,
// a fresh game state with a recording platform side, and a seeded random source. Frames are
// stepped one 1/60 s at a time.
class PlayFixture : public platform_test::HeadlessView
{
protected:
    void SetUp() override
    {
        build(windowWidth, windowHeight, 1.0f);
        state = std::make_unique<GameStateFixture>(language);
        DesignScreen::apply(director);
        engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile("Assets.plist");
        engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile("Achievement.plist");
        GameRandom::seed(1234);
    }
    void TearDown() override
    {
        matchCode.reset();
        AchievementMgr::destroyInstance();
        teardown();
        state.reset();
        // fontconfig's caches, filled by system-font labels, go with the renderer.
        engine::SystemFontRenderer::destroyInstance();
    }

    // A new classic round of `difficulty` lines with `hero` (0-based), run by the director.
    GameScene* startRound(int difficulty, int mode = 1, int hero = 0)
    {
        SingletonState* s = SingletonState::getInstance();
        s->mode = mode;
        s->difficulty = difficulty;
        engine::UserDefault::getInstance()->setIntegerForKey("KUserLikeHero", hero);
        engine::Scene* roundScene = GameScene::createScene();
        game = static_cast<GameScene*>(roundScene->getChildren().at(0));
        director->replaceScene(roundScene);
        loop->step(2);
        return game;
    }

    void frames(int n) { loop->step(n); }

    // The game's own match code under the next online round, met with the peer in `mode` as
    // the host or the guest and counting down a round of `lines` (see MatchHarness).
    MatchHarness& meetPeer(bool host, int mode, int lines)
    {
        matchCode.reset();
        matchCode = std::make_unique<MatchHarness>(state->receiver, [this](int n) { frames(n); });
        matchCode->meet(host, mode, lines);
        return *matchCode;
    }

    // The countdown that opens an online round taken off it, for the round or its result alone.
    static void dropCountdown(engine::Node* round)
    {
        std::vector<engine::Node*> overlays;
        for (engine::Node* child : round->getChildren())
            if (dynamic_cast<LoadingOverlay*>(child))
                overlays.push_back(child);
        for (engine::Node* overlay : overlays)
            overlay->removeFromParent();
    }

    // The next frame, compared with the committed screenshot tests/game/references/<name>.png.
    ::testing::AssertionResult frameMatches(const std::string& name)
    {
        view->setFrameCaptureEnabled(true);
        frames(1);
        view->setFrameCaptureEnabled(false);
        return engine_test::matchesReference("tests/game/references/" + name + ".png", view->capturedFrame(),
                                             view->capturedWidth(), view->capturedHeight());
    }

    // A tap at a point of the design (GL coordinates, y up), by one or more fingers at once.
    void tap(const std::vector<engine::Point>& points)
    {
        std::vector<intptr_t> ids;
        std::vector<float> xs, ys;
        const engine::Rect& viewport = glview->getViewPortRect();
        const float height = director->getWinSize().height;
        for (size_t i = 0; i < points.size(); ++i) {
            ids.push_back(static_cast<intptr_t>(i + 1));
            xs.push_back(points[i].x * glview->getScaleX() + viewport.origin.x);
            ys.push_back((height - points[i].y) * glview->getScaleY() + viewport.origin.y);
        }
        begin(ids, xs, ys);
        end(ids, xs, ys);
    }

    // Set before SetUp by fixtures that need another device.
    std::string language = "en";
    int windowWidth = 680;
    int windowHeight = 1136;

    std::unique_ptr<GameStateFixture> state;
    std::unique_ptr<MatchHarness> matchCode;
    GameScene* game = nullptr;
};

} // namespace game_test
