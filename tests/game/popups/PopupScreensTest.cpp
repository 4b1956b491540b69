#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "engine/2d/LayerColor.h"
#include "engine/2d/Sprite.h"
#include "engine/base/AffineTransform.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/popups/ShowPopLayer.h"
#include "game/screens/SettingsScene.h"
#include "tests/game/ScreenFixture.h"

namespace {

using engine::Point;

// Settings and the unlock popup, compared with committed screenshots at the design size and in
// a wide and a squarer window, where the fixed height must keep every item on screen.
class PopupScreens : public game_test::ScreenFixture
{
protected:
    void showSettings() { show<SettingsScene>(SettingsScene::createScene()); }
    void showPopup(int hero)
    {
        engine::Scene* choice = engine::Scene::create();
        director->replaceScene(choice);
        frames(2);
        ASSERT_NE(ShowPopLayer::open(choice, hero), nullptr);
        frames(1);
    }

    // Every drawn picture and text of the running scene, outside the full-screen backdrops,
    // lies inside the visible rectangle (a point of slack for the separator lines that span it).
    ::testing::AssertionResult everythingOnScreen()
    {
        const engine::Rect visible = VisibleRect::getVisibleRect();
        std::ostringstream outside;
        std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
            if (!n->isVisible() || dynamic_cast<engine::LayerColor*>(n))
                return;
            const bool leaf = dynamic_cast<engine::Label*>(n) || dynamic_cast<engine::Sprite*>(n) ||
                              dynamic_cast<engine::extension::Scale9Sprite*>(n);
            if (leaf) {
                const engine::Rect box = engine::RectApplyAffineTransform(
                    engine::Rect(0, 0, n->getContentSize().width, n->getContentSize().height),
                    n->getNodeToWorldAffineTransform());
                if (box.getMinX() < visible.getMinX() - 1 || box.getMaxX() > visible.getMaxX() + 1 ||
                    box.getMinY() < visible.getMinY() - 1 || box.getMaxY() > visible.getMaxY() + 1) {
                    auto* label = dynamic_cast<engine::Label*>(n);
                    outside << (label ? "label \"" + label->getString() + "\"" : std::string("picture")) << " at ("
                            << box.getMinX() << ", " << box.getMinY() << ", " << box.size.width << " x "
                            << box.size.height << "); ";
                }
                return;
            }
            for (engine::Node* child : n->getChildren())
                walk(child);
        };
        walk(director->getRunningScene());
        if (outside.str().empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "off screen: " << outside.str();
    }
};

TEST_F(PopupScreens, Settings)
{
    open();
    showSettings();
    EXPECT_TRUE(everythingOnScreen());
    EXPECT_TRUE(frameMatches("settings"));
}

TEST_F(PopupScreens, SettingsChinese)
{
    open(680, 1136, "zh");
    showSettings();
    EXPECT_TRUE(everythingOnScreen());
    EXPECT_TRUE(frameMatches("settings_cn"));
}

TEST_F(PopupScreens, UnlockPopupForEachFavour)
{
    const struct
    {
        int hero;
        const char* name;
    } cases[] = {{6, "unlock_share"}, {3, "unlock_rate"}, {8, "unlock_follow"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        showPopup(c.hero);
        EXPECT_TRUE(everythingOnScreen());
        EXPECT_TRUE(frameMatches(c.name));
        ScreenFixture::TearDown();
    }
}

TEST_F(PopupScreens, UnlockPopupChinese)
{
    open(680, 1136, "zh");
    showPopup(4);
    EXPECT_TRUE(everythingOnScreen());
    EXPECT_TRUE(frameMatches("unlock_follow_cn"));
}

TEST_F(PopupScreens, WideAndSquarerWindowsKeepEverythingOnScreen)
{
    const struct
    {
        int width, height;
        const char* suffix;
    } windows[] = {{1280, 720, "1280x720"}, {768, 1024, "768x1024"}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.suffix);
        open(w.width, w.height);
        showSettings();
        EXPECT_TRUE(everythingOnScreen());
        EXPECT_TRUE(frameMatches(std::string("settings_") + w.suffix));
        for (int hero : {2, 7, 4}) {
            SCOPED_TRACE("hero " + std::to_string(hero));
            showPopup(hero);
            EXPECT_TRUE(everythingOnScreen());
            if (hero == 7) {
                EXPECT_TRUE(frameMatches(std::string("unlock_rate_") + w.suffix));
            }
        }
        ScreenFixture::TearDown();
    }
}

} // namespace
