/*
 * Shows the settings scene and the unlock popup in the fixture's window, checks that every node of
 * the running scene stays on screen, and compares the frame with a stored picture. Each case opens
 * a window, shows a scene, steps frames so it is drawn, then checks. Table tests tear the fixture
 * down by hand at the end of each row, so the next row's open starts a new window.
 */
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
#include "tests/game/OnScreenChecks.h"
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
        // The popup needs a running scene as its parent, so an empty one replaces whatever runs
        // and two frames pass before the popup is attached to it.
        engine::Scene* choice = engine::Scene::create();
        director->replaceScene(choice);
        frames(2);
        // A fatal assertion inside a helper only returns from the helper, so a null popup still
        // lets the calling test go on to its own checks.
        ASSERT_NE(ShowPopLayer::open(choice, hero), nullptr);
        frames(1);
    }

    ::testing::AssertionResult everythingOnScreen()
    {
        return game_test::everythingOnScreen(director->getRunningScene());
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
        // Closes this row's window so the next open starts fresh; gtest still runs the fixture's
        // own TearDown once more after the whole test.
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
        // The picture name carries the window size, as in settings_1280x720.
        EXPECT_TRUE(frameMatches(std::string("settings_") + w.suffix));
        // Heroes 2, 7 and 4 cover the three offers. Each showPopup replaces the scene, so the
        // previous popup leaves with the old scene, and only hero 7's frame is compared with a
        // picture.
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
