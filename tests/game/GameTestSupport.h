#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtilsLinux.h"
#include "engine/platform/Locale.h"
#include "game/achievements/AchievementBoard.h"
#include "game/achievements/AchievementMgr.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"
#include "services/BridgeReceiver.h"
#include "services/RecordingBridgeReceiver.h"

namespace game_test {

// The smallest application object, so the game can ask for the device's language.
class TestApplication : public engine::Application
{
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

// A fresh game state over the generated bundle, with a recording platform side and the
// language chosen by the test.
class GameStateFixture
{
public:
    explicit GameStateFixture(const std::string& language = "en")
    {
        if (!engine::Application::getInstance())
            app = std::make_unique<TestApplication>();
        engine::PreferredLocale::setOverride(language);
        engine::FileUtilsLinux::setResourceRootOverride(LINEHEROES_BUNDLE_DIR);
        engine::FileUtils::getInstance()->setSearchPaths({"sounds", "cfgs", "AdRes", ""});
        BridgeReceiver::set(&receiver);
        // As the app does at start-up.
        AchievementBoard::openOnAnnouncements();
    }
    ~GameStateFixture()
    {
        BridgeReceiver::set(nullptr);
        AchievementMgr::setDefaultAnnouncements(nullptr, nullptr);
        LocalizedStrings::destroyInstance();
        SingletonState::destroyInstance();
        engine::UserDefault::destroyInstance();
        engine::FileUtils::destroyInstance();
        engine::FileUtilsLinux::setResourceRootOverride("");
        engine::PreferredLocale::setOverride("");
    }

    std::unique_ptr<TestApplication> app;
    RecordingBridgeReceiver receiver;
};

} // namespace game_test
