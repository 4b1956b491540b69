#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "engine/2d/Scene.h"
#include "engine/base/UserDefault.h"
#include "engine/platform/UrlOpener.h"
#include "game/popups/LinkOpener.h"
#include "game/popups/MessageLayer.h"
#include "game/popups/ShowPopLayer.h"
#include "game/screens/ChooseHeroScene.h"
#include "game/screens/Screens.h"
#include "game/state/VisibleRect.h"
#include "tests/game/LabelTexts.h"
#include "tests/game/ScreenFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

using engine::Point;

// A machine without a browser: the desktop opener is there but finds nothing to open the page
// with, says so on its own output and ends in failure. The player who asked to follow (or rate)
// reads that the page could not be opened; the opener's words stay out of the game's log.
struct NoBrowserShot
{
    const char* language;
    int width;
    int height;
    const char* words;
};

class LinkOpenerTest : public game_test::ScreenFixture, public ::testing::WithParamInterface<NoBrowserShot>
{
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("no-browser");
        {
            std::ofstream script(dir + "/xdg-open");
            script << "#!/bin/sh\necho 'xdg-open: no method available for opening' \"$1\"\n"
                      "echo 'xdg-open: no browser here' >&2\nexit 3\n";
        }
        chmod((dir + "/xdg-open").c_str(), 0700);
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", oldPath.c_str(), 1);
        ScreenFixture::TearDown();
    }
    MessageLayer* message() const
    {
        return dynamic_cast<MessageLayer*>(director->getRunningScene()->getChildByTag(LinkOpener::kMessageTag));
    }
    std::string oldPath;
};

TEST_P(LinkOpenerTest, WithNoBrowserTheFollowOfferSaysThePageCouldNotBeOpened)
{
    const NoBrowserShot& shot = GetParam();
    open(shot.width, shot.height, shot.language);
    engine::UrlOpener::setLauncher(nullptr); // the real opener, started as a process
    director->replaceScene(ChooseHeroScene::createScene());
    frames(2);
    Screens::showUnlockPopup(4);
    frames(1);
    // The game's log is its standard output; the opener's lines went to both streams.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // FOLLOW, where the offer puts its accept button.
    const engine::Size size = VisibleRect::getVisibleRect().size;
    tap(Point(VisibleRect::center().x + 0.22f * size.width, VisibleRect::top().y - 0.7f * size.height));
    // Until the opener has ended and the game has heard of it (a frame at a time, as it runs).
    for (int i = 0; i < 600 && !message(); ++i) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string printed = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
    ASSERT_NE(message(), nullptr) << "the player is told";
    EXPECT_TRUE(game_test::hasText(message(), shot.words));
    EXPECT_EQ(printed.find("no method available"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("no browser here"), std::string::npos) << printed;
    EXPECT_NE(printed.find("the page could not be opened"), std::string::npos) << "the game's own line says why";
    // Nothing to come back from: the reward is not left waiting for a return.
    EXPECT_TRUE(engine::UserDefault::getInstance()->getBoolForKey("IS_FOLLOW_US", false));
    // Past the moment the hero choice is renewed with the new heroes: the message is on it still.
    frames(60);
    EXPECT_TRUE(frameMatches(std::string("link_not_opened_") + shot.language + "_" + std::to_string(shot.width) + "x" +
                             std::to_string(shot.height)));
    // The back key closes the message and leaves the hero choice (renewed with its new heroes)
    // where it is.
    engine::Scene* shown = director->getRunningScene();
    releaseKey(engine::EventKeyboard::KeyCode::KEY_BACK);
    frames(2);
    EXPECT_EQ(message(), nullptr);
    EXPECT_EQ(director->getRunningScene(), shown);
    EXPECT_NE(dynamic_cast<ChooseHeroScene*>(shown->getChildren().at(0)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LinkOpenerTest,
    ::testing::Values(NoBrowserShot{"en", 680, 1136, "No web browser was found to open the page."},
                      NoBrowserShot{"zh", 680, 1136, "没有找到浏览器，无法打开网页。"},
                      NoBrowserShot{"en", 500, 1200, "No web browser was found to open the page."},
                      NoBrowserShot{"zh", 500, 1200, "没有找到浏览器，无法打开网页。"},
                      NoBrowserShot{"en", 1600, 900, "No web browser was found to open the page."},
                      NoBrowserShot{"zh", 1600, 900, "没有找到浏览器，无法打开网页。"}),
    [](const ::testing::TestParamInfo<NoBrowserShot>& info) {
        return std::string(info.param.language) + "_" + std::to_string(info.param.width) + "x" +
               std::to_string(info.param.height);
    });

} // namespace
