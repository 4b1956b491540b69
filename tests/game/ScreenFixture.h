#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventKeyboard.h"
#include "engine/2d/text/Label.h"
#include "engine/platform/GLView.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/SystemFontRenderer.h"
#include "engine/platform/UrlOpener.h"
#include "game/achievements/AchievementMgr.h"
#include "game/play/GameRandom.h"
#include "game/state/DesignScreen.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"
#include "tests/engine/platform/HeadlessViewFixture.h"
#include "tests/game/GameTestSupport.h"
#include "tests/support/ReferenceImage.h"

namespace game_test {

// A headless window of any size showing the game's 680 x 1136 design whole and centred, with
// the bundle's sheets, a fresh game state in the chosen language, a recording platform side and
// a recording link opener. A test calls open() first.
class ScreenFixture : public platform_test::HeadlessView
{
protected:
    void SetUp() override {}
    void TearDown() override
    {
        engine::UrlOpener::setLauncher(nullptr);
        AchievementMgr::destroyInstance();
        teardown();
        state.reset();
        engine::SystemFontRenderer::destroyInstance();
    }

    void open(int width = 680, int height = 1136, const std::string& language = "en")
    {
        build(width, height, 1.0f);
        state = std::make_unique<GameStateFixture>(language);
        DesignScreen::apply(director);
        engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile("Assets.plist");
        engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile("Achievement.plist");
        GameRandom::seed(1234);
        engine::UrlOpener::setLauncher([this](const std::vector<std::string>& argv) {
            opened.push_back(argv.size() > 1 ? argv[1] : std::string());
            return true;
        });
    }

    void frames(int n) { loop->step(n); }

    // The window pixel (y down) of a design point (y up).
    void toPixels(const engine::Point& p, float& x, float& y) const
    {
        engine::GLView* v = director->getOpenGLView();
        const engine::Rect& port = v->getViewPortRect();
        const float designHeight = v->getDesignResolutionSize().height;
        x = p.x * v->getScaleX() + port.origin.x;
        y = (designHeight - p.y) * v->getScaleY() + port.origin.y;
    }

    // One finger down and up at a design point.
    void tap(const engine::Point& p)
    {
        float x = 0, y = 0;
        toPixels(p, x, y);
        begin({1}, {x}, {y});
        end({1}, {x}, {y});
    }

    // A key released, as the back key (Escape) does.
    void releaseKey(engine::EventKeyboard::KeyCode key = engine::EventKeyboard::KeyCode::KEY_ESCAPE)
    {
        engine::EventKeyboard down(key, true);
        engine::EventKeyboard up(key, false);
        director->getEventDispatcher()->dispatchEvent(&down);
        director->getEventDispatcher()->dispatchEvent(&up);
    }

    // The layer `scene` holds first, once the director runs it.
    template <typename T>
    T* show(engine::Scene* next)
    {
        director->replaceScene(next);
        frames(2);
        return dynamic_cast<T*>(next->getChildren().at(0));
    }

    ::testing::AssertionResult frameMatches(const std::string& name)
    {
        view->setFrameCaptureEnabled(true);
        frames(1);
        view->setFrameCaptureEnabled(false);
        return engine_test::matchesReference("tests/game/references/" + name + ".png", view->capturedFrame(),
                                             view->capturedWidth(), view->capturedHeight());
    }

    // Every visible label under a node, depth first.
    static std::vector<engine::Label*> visibleLabels(engine::Node* node)
    {
        std::vector<engine::Label*> labels;
        std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
            if (!n->isVisible())
                return;
            if (auto* label = dynamic_cast<engine::Label*>(n))
                labels.push_back(label);
            for (engine::Node* child : n->getChildren())
                walk(child);
        };
        walk(node);
        return labels;
    }

    std::unique_ptr<GameStateFixture> state;
    std::vector<std::string> opened;
};

} // namespace game_test
