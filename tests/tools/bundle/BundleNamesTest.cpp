/*
 * Checks the built bundle against the names the game's screens use. Every loose file must resolve
 * through the search paths, and every sprite frame must be a key of its sheet's "frames"
 * dictionary. The achievement and cross-promotion configurations must have the keys, values and
 * pictures that go with them. SetUp takes the file lookup from bundle_test::useBundle, which sets
 * the resource root override before fetching the FileUtils instance. TearDown destroys that
 * instance and clears the override, so the next test starts again from useBundle.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/base/FileUtils.h"
#include "tests/tools/bundle/BundleTestSupport.h"

namespace {

using engine::ValueMap;

class BundleNamesTest : public ::testing::Test
{
protected:
    void SetUp() override { files = bundle_test::useBundle(); }
    void TearDown() override
    {
        engine::FileUtils::destroyInstance();
        engine::FileUtilsLinux::setResourceRootOverride("");
    }

    // Returns the sheet's "frames" dictionary, or an empty map when the plist has no such key, so
    // a missing sheet shows up as one failed count per wanted name rather than stopping the test.
    ValueMap frames(const std::string& sheet)
    {
        ValueMap dict = files->getValueMapFromFile(sheet);
        auto it = dict.find("frames");
        return it == dict.end() ? ValueMap() : it->second.asValueMap();
    }

    engine::FileUtils* files = nullptr;
};

// Every file the screens ask for, by the name they use.
TEST_F(BundleNamesTest, EveryFileTheGameAsksForResolves)
{
    std::vector<std::string> names = {
        "Assets.plist", "Achievement.plist", "black.png", "white_node.png", "msgBox.jpg", "number.fnt",
        "bomb.plist", "bomb3.plist", "AchievementCfg.plist", "string_en.plist", "string_cn.plist",
        "AdConfig.plist", "ad_close.png", "ad_yes.png", "ad_yes_cn.png", "1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3", "6.mp3",
        "click.mp3", "congrats.mp3", "crash.mp3", "fireworks_01.mp3", "fireworks_02.mp3", "fireworks_03.mp3",
        "getMessage.mp3", "Launch.mp3", "message.mp3"};
    // Resolving first and then testing existence checks each name as the game looks it up, across
    // the search paths "sounds", "cfgs", "AdRes" and the root; the name is streamed so a failure
    // says which file it was.
    for (const std::string& name : names)
        EXPECT_TRUE(files->isFileExist(files->fullPathForFilename(name))) << name;
}

TEST_F(BundleNamesTest, EverySpriteFrameTheGameAsksForIsInItsSheet)
{
    // Each hero has six run frames ("role3_00.png" to "role3_05.png" for hero 3) and twelve win
    // and twelve lose frames ("role3_win_11.png" is hero 3's last win frame), 30 per hero and 240
    // for the eight.
    std::vector<std::string> wanted;
    // The longest name built here, "role8_lose_11.png", fits with room to spare, and snprintf
    // would truncate rather than overrun.
    char name[64];
    for (int hero = 1; hero <= 8; ++hero) {
        for (int i = 0; i < 6; ++i) {
            std::snprintf(name, sizeof name, "role%d_%02d.png", hero, i);
            wanted.push_back(name);
        }
        for (int i = 0; i < 12; ++i) {
            std::snprintf(name, sizeof name, "role%d_win_%02d.png", hero, i);
            wanted.push_back(name);
            std::snprintf(name, sizeof name, "role%d_lose_%02d.png", hero, i);
            wanted.push_back(name);
        }
    }
    for (const char* n : {"title_cn.png", "title_en.png", "xian.png", "xian_white.png", "settings.png",
                          "cn_classic.png", "en_classic.png", "cn_survive.png", "en_survive.png", "online_cn.png",
                          "online_en.png", "paihang.png", "chengjiu.png", "weibo.png", "facebook.png", "twitter.png",
                          "star.png", "plus.png", "lock.png", "Devil.png", "btnFrame.png", "AmzaingMode.png",
                          "AmzaingMode_cn.png",
                          "ringWav.png", "finger.png", "smile.png", "loading_wait.png", "cancel.png", "back.png",
                          "black.png"})
        wanted.push_back(n);
    // Each level gives a Chinese and an English button, e.g. "normal" gives "cn_normal.png" and
    // "en_normal.png".
    for (const char* level : {"normal", "nightmare", "hell", "inferno", "Devil", "classic_online", "survive_online"}) {
        wanted.push_back(std::string("cn_") + level + ".png");
        wanted.push_back(std::string("en_") + level + ".png");
    }

    const ValueMap assets = frames("Assets.plist");
    // count on a map is 0 or 1, so 1 means the frame is in the sheet.
    for (const std::string& n : wanted)
        EXPECT_EQ(assets.count(n), 1u) << n;

    // Badges: the unknown one and one per achievement, named by its res_name.
    const ValueMap badges = frames("Achievement.plist");
    EXPECT_EQ(badges.count("huizhang_why.png"), 1u);
    const ValueMap cfg = files->getValueMapFromFile("AchievementCfg.plist");
    // ASSERT stops the test here, since the next line calls at() on this key.
    ASSERT_EQ(cfg.count("Achievements"), 1u);
    const auto& list = cfg.at("Achievements").asValueVector();
    EXPECT_GE(list.size(), 10u);
    for (const engine::Value& v : list) {
        const ValueMap& a = v.asValueMap();
        for (const char* key : {"id", "mode", "name_en", "name_cn", "description_en", "description_cn", "res_name",
                                "condition"})
            EXPECT_EQ(a.count(key), 1u) << key;
        // Each achievement's res_name must name a frame of the badge sheet; the name is streamed
        // so the failing badge is shown.
        EXPECT_EQ(badges.count(a.at("res_name").asString()), 1u) << a.at("res_name").asString();
        EXPECT_GT(a.at("condition").asInt(), 0);
    }
}

TEST_F(BundleNamesTest, AchievementsCoverEveryModeAndDifficultyWithUniqueIds)
{
    const auto list = files->getValueMapFromFile("AchievementCfg.plist").at("Achievements").asValueVector();
    std::set<std::string> modes, ids;
    for (const engine::Value& v : list) {
        modes.insert(v.asValueMap().at("mode").asString());
        // insert reports false in .second when the id is already in the set, so each repeat fails
        // once.
        EXPECT_TRUE(ids.insert(v.asValueMap().at("id").asString()).second) << "duplicate id";
    }
    // Set equality demands exactly these ten modes, five classic and five survive, so a missing
    // mode and an extra one both fail.
    EXPECT_EQ(modes, (std::set<std::string>{"C_1", "C_2", "C_3", "C_4", "C_5", "S_1", "S_2", "S_3", "S_4", "S_5"}));
}

TEST_F(BundleNamesTest, CrossPromotionAppsAreCompleteWithPicturesAndWebLinks)
{
    const ValueMap cfg = files->getValueMapFromFile("AdConfig.plist");
    ASSERT_EQ(cfg.count("Apps"), 1u);
    const auto& apps = cfg.at("Apps").asValueVector();
    EXPECT_GE(apps.size(), 1u);
    EXPECT_LE(apps.size(), 3u);
    for (const engine::Value& v : apps) {
        const ValueMap& app = v.asValueMap();
        for (const char* key : {"app_id", "app_name", "app_ios_url", "app_android_url_en", "app_android_url_cn",
                                "app_scheme_url", "app_res_name_en", "app_res_name_cn", "app_package_name"}) {
            // ASSERT, not EXPECT, because the next two lines call at() on the key.
            ASSERT_EQ(app.count(key), 1u) << key;
            EXPECT_EQ(app.at(key).getType(), engine::Value::Type::STRING) << key;
            EXPECT_FALSE(app.at(key).asString().empty()) << key;
        }
        EXPECT_EQ(app.at("app_ios_url").asString().rfind("https://", 0), 0u);
        // Poster names must resolve through the search paths, among which the AdRes folder is one.
        for (const char* picture : {"app_res_name_en", "app_res_name_cn"})
            EXPECT_TRUE(files->isFileExist(files->fullPathForFilename(app.at(picture).asString())));
    }
}

} // namespace
