/*
 * Drives the cross-promotion offer through AdMgr with hooks that report a reachable network, no
 * openable app scheme, a fixed random value and a recorder of store page openings, then finds the
 * AdUI among the running scene's children to check how it is shown, answered, closed and counted.
 * start installs the clock, opens the screen in a language, sets the hooks and runs an empty
 * scene; TearDown undoes these in reverse, so a test can call TearDown and start again for another
 * language. Click counts are read back from UserDefault, under the app id joined to a key suffix.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/renderer/TextureCache.h"
#include "services/AdMgr.h"
#include "services/AdUI.h"
#include "services/WallClock.h"
#include "tests/engine/base/FileTestSupport.h"
#include "tests/game/ScreenFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

namespace {

// The bundle's own AdConfig.plist, a reachable network, and the store page recorded.
class CrossPromotionPopupTest : public game_test::ScreenFixture
{
protected:
    // Every test begins in English; the pill test restarts itself in other languages.
    void SetUp() override { start("en"); }
    void start(const std::string& language)
    {
        WallClock::set(&clock);
        open(680, 1136, language);
        AdMgr::Hooks hooks;
        hooks.isNetworkReachable = [] { return true; };
        hooks.canOpenAppScheme = [](const std::string&) { return false; };
        // A constant random value gives chooseApp the same input on every call.
        hooks.random = [] { return 0u; };
        // Only the id is recorded, so the tests can compare the store openings with the offer's
        // app id.
        hooks.openAppStorePage = [this](const std::string& id, const std::string&) { stores.push_back(id); };
        AdMgr::setHooks(hooks);
        director->runWithScene(engine::Scene::create());
        // One frame so the new scene becomes the running scene that popup() searches and chooseApp
        // shows over.
        frames(1);
    }
    void TearDown() override
    {
        // The instance is destroyed before the hooks are cleared, so the next start builds a fresh
        // AdMgr with the hooks it sets.
        AdMgr::destroyInstance();
        AdMgr::setHooks({});
        WallClock::set(nullptr);
        ScreenFixture::TearDown();
    }
    AdUI* popup()
    {
        // Only direct children of the running scene are searched, and the first AdUI wins; nullptr
        // means the offer is closed.
        for (engine::Node* child : director->getRunningScene()->getChildren())
            if (auto* ui = dynamic_cast<AdUI*>(child))
                return ui;
        return nullptr;
    }
    int clicks(const std::string& id)
    {
        // Defaults to 0 for an app that was never counted.
        return engine::UserDefault::getInstance()->getIntegerForKey((id + "AD_CLICK_TIMES_KEY").c_str(), 0);
    }

    ManualWallClock clock{1700000000};
    std::vector<std::string> stores;
};

TEST_F(CrossPromotionPopupTest, ShownOverTheRunningSceneAndClosedByAnyKeyWithoutCounting)
{
    AdMgr::getInstance()->chooseApp();
    AdUI* ui = popup();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->getLocalZOrder(), 10000);
    const std::string id = ui->appInfo().app_id;
    // Space stands for any key: the offer must close without opening the store or counting.
    releaseKey(engine::EventKeyboard::KeyCode::KEY_SPACE);
    frames(1);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(clicks(id), 0);
    EXPECT_TRUE(stores.empty());
}

TEST_F(CrossPromotionPopupTest, YesOpensTheStoreCountsAndCloses)
{
    AdMgr::getInstance()->chooseApp();
    AdUI* ui = popup();
    ASSERT_NE(ui, nullptr);
    const std::string id = ui->appInfo().app_id;
    // The yes path is taken with a null sender.
    ui->clickCallback(nullptr);
    frames(1);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(stores, (std::vector<std::string>{id}));
    EXPECT_EQ(clicks(id), 1);
}

TEST_F(CrossPromotionPopupTest, ThePillsSitInsideThePictureAndYesSpeaksTheLanguage)
{
    const struct
    {
        const char* language;
        const char* pill;
    } cases[] = {{"en", "ad_yes.png"}, {"zh", "ad_yes_cn.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        TearDown();
        start(c.language);
        AdMgr::getInstance()->chooseApp();
        AdUI* ui = popup();
        ASSERT_NE(ui, nullptr);
        std::vector<engine::MenuItemSprite*> items;
        std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
            if (auto* item = dynamic_cast<engine::MenuItemSprite*>(n))
                items.push_back(item);
            for (engine::Node* child : n->getChildren())
                walk(child);
        };
        walk(ui);
        // The walk is depth-first in child order, which yields the picture first, then close, then
        // yes.
        ASSERT_EQ(items.size(), 3u); // picture, close, yes
        const engine::Rect picture = items[0]->getBoundingBox();
        for (engine::MenuItemSprite* button : {items[1], items[2]}) {
            const engine::Rect box = button->getBoundingBox();
            EXPECT_GE(box.getMinX(), picture.getMinX());
            EXPECT_LE(box.getMaxX(), picture.getMaxX());
            EXPECT_GE(box.getMinY(), picture.getMinY());
            EXPECT_LE(box.getMaxY(), picture.getMaxY());
        }
        // Both pills sit inside the picture, and they must not overlap each other.
        EXPECT_FALSE(items[1]->getBoundingBox().intersectsRect(items[2]->getBoundingBox()));
        auto* yes = dynamic_cast<engine::Sprite*>(items[2]->getNormalImage());
        ASSERT_NE(yes, nullptr);
        engine::FileUtils* files = engine::FileUtils::getInstance();
        // Only the texture for the language's pill file, looked up by its full path, passes, so a
        // wrong-language pill fails here.
        EXPECT_EQ(yes->getTexture(),
                  director->getTextureCache()->getTextureForKey(files->fullPathForFilename(c.pill)));
    }
}

// An offer whose picture is missing or cannot be decoded is left out, and the log names the file.
TEST_F(CrossPromotionPopupTest, AnOfferWhosePictureIsMissingOrDamagedIsLeftOutAndNamed)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("offer");
    // Three bad pictures: text in a .png, the first 60 bytes of a real picture, and a file that is
    // not there.
    std::ofstream(dir + "/damaged.png") << "not a picture";
    std::ofstream(dir + "/cut.png") << engine_test::readText(
                                           engine::FileUtils::getInstance()->fullPathForFilename("ad_close.png"))
                                           .substr(0, 60);
    for (const std::string& picture : {dir + "/damaged.png", dir + "/cut.png", std::string("no-such-offer.png")}) {
        SCOPED_TRACE(picture);
        // Logs are captured afresh in each pass, so each expects exactly one line.
        const file_test::LogCapture logs;
        AdMgr::AppInfo app;
        app.app_id = "12345";
        app.app_name = "Dot Drop";
        app.app_res_name_en = app.app_res_name_cn = picture;
        EXPECT_EQ(AdUI::create(app), nullptr);
        EXPECT_EQ(file_test::loggedLines(),
                  std::vector<std::string>{"AdUI: the picture " + picture +
                                           " of the offer of Dot Drop is missing or damaged: the offer is left out\n"});
    }
}

TEST_F(CrossPromotionPopupTest, CloseButtonClosesWithoutCounting)
{
    AdMgr::getInstance()->chooseApp();
    AdUI* ui = popup();
    ASSERT_NE(ui, nullptr);
    const std::string id = ui->appInfo().app_id;
    ui->closeCallback(nullptr);
    frames(1);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(clicks(id), 0);
}

TEST_F(CrossPromotionPopupTest, WaitsForAScene)
{
    AdMgr::Hooks hooks;
    hooks.isNetworkReachable = [] { return true; };
    hooks.random = [] { return 0u; };
    hooks.canOpenAppScheme = [](const std::string&) { return false; };
    int attempts = 0;
    // The hook refuses twice and accepts on the third attempt; the first attempt is made inside
    // chooseApp.
    hooks.presentPopup = [&attempts](const AdMgr::AppInfo&) { return ++attempts >= 3; };
    AdMgr::destroyInstance();
    AdMgr::setHooks(hooks);
    AdMgr::getInstance()->chooseApp();
    EXPECT_EQ(attempts, 1);
    // At 60 frames a second, 30 frames allow five retries, yet only two more happen because
    // retrying stops once shown.
    frames(30); // half a second: retried every tenth, stopped once shown
    EXPECT_EQ(attempts, 3);
}

} // namespace
