/*
 * Tests AdMgr, which picks one app from a plist list, shows it in a popup and opens its store page
 * when answered. Configs are written to a temp directory and every platform call is a hook reading
 * or recording fixture state: installed schemes, reachability, the random draw, popups shown and
 * store pages opened. A fresh manager is built after each change to the config or stored values,
 * since the apps are filtered when it is created. Answer counts and times per app and the last
 * shown id live in UserDefault, and the clock is a ManualWallClock fixed at kNow.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/base/UserDefault.h"
#include "services/AdMgr.h"
#include "services/WallClock.h"
#include "tests/support/TestEnvironment.h"

namespace {

const long long kNow = 1700000000;

// Builds one Apps entry with all nine values, each set to "<id>_<key>" and app_id to the id, so a
// test can tell which entry a value came from.
std::string appEntry(const std::string& id)
{
    std::string xml = "<dict>";
    for (const char* key : {"app_name", "app_ios_url", "app_android_url_en", "app_android_url_cn", "app_scheme_url",
                            "app_res_name_en", "app_res_name_cn", "app_package_name"}) {
        xml += std::string("<key>") + key + "</key><string>" + id + "_" + key + "</string>";
    }
    return xml + "<key>app_id</key><string>" + id + "</string></dict>";
}

class AdMgrTest : public ::testing::Test
{
protected:
    void SetUp() override { WallClock::set(&clock); }
    void TearDown() override
    {
        AdMgr::destroyInstance();
        // Default hooks again so no later manager calls into this fixture after it is gone.
        AdMgr::setHooks({});
        WallClock::set(nullptr);
    }

    // Writes a config of these app ids (plus any extra raw entries) and builds a fresh manager.
    AdMgr* build(const std::vector<std::string>& ids, const std::string& extra = "")
    {
        const std::string path = engine_test::TestEnvironment::instance().makeTempDir("ads") + "/AdConfig.plist";
        std::ofstream out(path);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Apps</key><array>";
        for (const std::string& id : ids)
            out << appEntry(id);
        out << extra << "</array></dict></plist>";
        out.close();
        // The hooks capture this, so tests steer the manager by changing installed, online and
        // draw between builds.
        AdMgr::Hooks hooks;
        hooks.configFile = path;
        hooks.canOpenAppScheme = [this](const std::string& scheme) { return installed.count(scheme) > 0; };
        hooks.openAppStorePage = [this](const std::string& id, const std::string& url) {
            opened.push_back(id + " " + url);
        };
        hooks.isNetworkReachable = [this] { return online; };
        hooks.random = [this] { return draw; };
        hooks.presentPopup = [this](const AdMgr::AppInfo& app) {
            shown.push_back(app.app_id);
            return true;
        };
        // Destroying first makes getInstance construct a new manager that reads this config with
        // these hooks.
        AdMgr::destroyInstance();
        AdMgr::setHooks(hooks);
        return AdMgr::getInstance();
    }
    std::set<std::string> keptIds()
    {
        std::set<std::string> ids;
        for (const auto& app : AdMgr::getInstance()->apps())
            ids.insert(app.first);
        return ids;
    }
    engine::UserDefault* store() { return engine::UserDefault::getInstance(); }

    ManualWallClock clock{kNow};
    std::set<std::string> installed;
    bool online = true;
    // Returned by the random hook on every call.
    uint32_t draw = 0;
    std::vector<std::string> shown;
    std::vector<std::string> opened;
};

TEST_F(AdMgrTest, ReadsTheNineValuesAndSkipsIncompleteEntries)
{
    // The duplicate "a" is kept once and the entry holding only an app_id is skipped.
    AdMgr* mgr = build({"b", "a", "a"}, "<dict><key>app_id</key><string>broken</string></dict>");
    EXPECT_EQ(keptIds(), (std::set<std::string>{"a", "b"}));
    const AdMgr::AppInfo& a = mgr->apps().at("a");
    EXPECT_EQ(a.app_ios_url, "a_app_ios_url");
    EXPECT_EQ(a.app_scheme_url, "a_app_scheme_url");
    EXPECT_EQ(a.app_res_name_cn, "a_app_res_name_cn");
    EXPECT_EQ(a.app_package_name, "a_app_package_name");
}

TEST_F(AdMgrTest, OneKeptAppIsShownEvenWhenItWasShownLast)
{
    store()->setStringForKey("AD_LAST_SHOW_APP_ID", "a");
    build({"a"})->chooseApp();
    EXPECT_EQ(shown, (std::vector<std::string>{"a"}));
}

TEST_F(AdMgrTest, WithTwoAppsTheOneNotShownLastIsAlwaysChosen)
{
    // With "a" shown last only "b" remains, so every draw picks it and b becomes the stored last
    // shown id.
    for (uint32_t r : {0u, 1u, 7u}) {
        store()->setStringForKey("AD_LAST_SHOW_APP_ID", "a");
        draw = r;
        shown.clear();
        build({"a", "b"})->chooseApp();
        EXPECT_EQ(shown, (std::vector<std::string>{"b"})) << r;
        EXPECT_EQ(store()->getStringForKey("AD_LAST_SHOW_APP_ID", ""), "b");
    }
}

TEST_F(AdMgrTest, TheDrawWalksTheAppsInKeyOrder)
{
    draw = 2; // of c, d, e in key order after the last shown "b" is removed
    store()->setStringForKey("AD_LAST_SHOW_APP_ID", "b");
    build({"e", "b", "d", "c"})->chooseApp();
    EXPECT_EQ(shown, (std::vector<std::string>{"e"}));
}

TEST_F(AdMgrTest, AnAnsweredAppRestsForADayAndIsDroppedAfterTheThirdAnswer)
{
    struct Case
    {
        int clicks;
        long long secondsSinceAnswer;
        bool kept;
    };
    // Counts sit under "<id>AD_CLICK_TIMES_KEY" and times as decimal seconds under
    // "<id>AD_LAST_CLICK_TIME_KEY". Exactly 86400 seconds after an answer the app still rests;
    // 86401 is past it. Three answers drop it whatever the time.
    const Case cases[] = {
        {1, 86400, false}, {1, 86401, true}, {2, 86401, true}, {3, 86401, false}, {3, 1000000, false},
    };
    for (const Case& c : cases) {
        store()->setIntegerForKey("aAD_CLICK_TIMES_KEY", c.clicks);
        store()->setStringForKey("aAD_LAST_CLICK_TIME_KEY", std::to_string(kNow - c.secondsSinceAnswer));
        build({"a"});
        EXPECT_EQ(keptIds().count("a"), c.kept ? 1u : 0u) << c.clicks << " " << c.secondsSinceAnswer;
    }
}

TEST_F(AdMgrTest, AnswersOpenTheStoreAndCountUpToNeverAgain)
{
    AdMgr* mgr = build({"a"});
    const AdMgr::AppInfo app = mgr->apps().at("a");
    // Each answer opens the store as "id url", adds one to the count and stamps the current time;
    // advancing 86401 seconds ends the rest, so the app returns until the third answer and is
    // still gone a year later.
    for (int answer = 1; answer <= 3; ++answer) {
        mgr->answer(app);
        EXPECT_EQ(store()->getIntegerForKey("aAD_CLICK_TIMES_KEY", 0), answer);
        EXPECT_EQ(store()->getStringForKey("aAD_LAST_CLICK_TIME_KEY", ""), std::to_string(clock.now()));
        clock.advance(86401);
        mgr = build({"a"});
        EXPECT_EQ(keptIds().count("a"), answer < 3 ? 1u : 0u) << answer;
    }
    EXPECT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], "a a_app_ios_url");
    clock.advance(365 * 86400LL);
    build({"a"});
    EXPECT_TRUE(keptIds().empty());
}

TEST_F(AdMgrTest, AnInstalledAppIsMarkedSoItIsNeverOfferedAgain)
{
    // An installed scheme sets the count to 3, the same as three answers, so the app stays dropped
    // after it is removed.
    installed.insert("a_app_scheme_url");
    build({"a", "b"});
    EXPECT_EQ(keptIds(), (std::set<std::string>{"b"}));
    EXPECT_EQ(store()->getIntegerForKey("aAD_CLICK_TIMES_KEY", 0), 3);
    installed.clear(); // removed again later
    build({"a", "b"});
    EXPECT_EQ(keptIds(), (std::set<std::string>{"b"}));
}

TEST_F(AdMgrTest, WithoutNetworkTheChoiceIsStoredButNoPopupShows)
{
    online = false;
    // Offline, the choice is still made, stored and kept as currentApp, but the popup hook is
    // never called.
    build({"a"})->chooseApp();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(store()->getStringForKey("AD_LAST_SHOW_APP_ID", ""), "a");
    EXPECT_EQ(AdMgr::getInstance()->currentApp().app_id, "a");
}

TEST_F(AdMgrTest, NoAppsOrNoConfigChooseNothing)
{
    // An empty list, then a config path that does not exist: neither stores a last shown id, so
    // the "-1" default comes back.
    build({})->chooseApp();
    AdMgr::Hooks hooks;
    hooks.configFile = "/nonexistent/AdConfig.plist";
    AdMgr::destroyInstance();
    AdMgr::setHooks(hooks);
    AdMgr::getInstance()->chooseApp();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(store()->getStringForKey("AD_LAST_SHOW_APP_ID", "-1"), "-1");
}

} // namespace
