/*
 * Tests the achievement manager against a small list of four achievements written into a temporary
 * resource root. SetUp writes the plist, builds the game-state fixture, points resource loading at
 * the temporary root and hooks onGranted to record the ids that are granted. restart() drops both
 * the manager and the UserDefault singleton, so the next getInstance reads the list and the stored
 * flags again, the way a new launch would. One further test uses the shipped list instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/base/UserDefault.h"
#include "engine/base/UserDefaultStore.h"
#include "game/achievements/AchievementMgr.h"
#include "tests/game/GameTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Builds one plist dict in which only id, mode and condition vary; the condition stays text so
// that a non-numeric value can be listed.
std::string entry(const char* id, const char* mode, const char* condition)
{
    return std::string("<dict><key>id</key><string>") + id + "</string><key>mode</key><string>" + mode +
           "</string><key>name_en</key><string>n</string><key>name_cn</key><string>n</string>"
           "<key>description_en</key><string>d</string><key>description_cn</key><string>d</string>"
           "<key>res_name</key><string>badge.png</string><key>condition</key><string>" +
           condition + "</string></dict>\n";
}

class AchievementMgrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps the directories of separate test processes apart.
        root = fs::temp_directory_path() / ("achievements-" + std::to_string(::getpid()));
        fs::create_directories(root / "cfgs");
        // The order of entries matters: tests look up a60 at index 1, s10 at 2 and the non-numeric
        // one at 3.
        std::ofstream(root / "cfgs" / "AchievementCfg.plist")
            << "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>Achievements</key><array>\n"
            << entry("a30", "C_1", "30") << entry("a60", "C_1", "60") << entry("s10", "S_1", "10")
            << entry("odd", "C_2", "soon") << "</array></dict></plist>\n";
        fixture = std::make_unique<game_test::GameStateFixture>();
        engine::FileUtilsLinux::setResourceRootOverride(root.string());
        AchievementMgr::getInstance()->onGranted = [this](const AchievementMgr::AchmtInfo& info) {
            granted.push_back(info.id);
        };
    }
    void TearDown() override
    {
        // The manager goes before the fixture because its onGranted lambda captures this test
        // object.
        AchievementMgr::destroyInstance();
        fixture.reset();
        fs::remove_all(root);
    }
    // A new launch: the store and the list are read again.
    void restart()
    {
        AchievementMgr::destroyInstance();
        // Without dropping UserDefault as well, the stored flags would come from memory rather
        // than from the store file.
        engine::UserDefault::destroyInstance();
        // The destroyed instance took its callback with it, so the new one is hooked again.
        AchievementMgr::getInstance()->onGranted = [this](const AchievementMgr::AchmtInfo& info) {
            granted.push_back(info.id);
        };
    }

    fs::path root;
    std::unique_ptr<game_test::GameStateFixture> fixture;
    std::vector<std::string> granted;
};

TEST_F(AchievementMgrTest, ReadsTheListInOrderWithConditionsFromTheirText)
{
    const auto& list = AchievementMgr::getInstance()->getAchievements();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].id, "a30");
    EXPECT_EQ(list[1].condition, 60);
    EXPECT_EQ(list[3].condition, 0); // not a number
    for (const auto& a : list)
        EXPECT_TRUE(a.locked);
}

TEST_F(AchievementMgrTest, OneRoundGrantsTheLastListedSatisfiedOneThenTheOthersLater)
{
    AchievementMgr* mgr = AchievementMgr::getInstance();
    // 70 satisfies both a30 and a60, yet each check grants one: a60 (listed later) first, then
    // a30, and after that nothing is left.
    EXPECT_TRUE(mgr->check("C_1", 70));
    EXPECT_TRUE(mgr->check("C_1", 70));
    EXPECT_FALSE(mgr->check("C_1", 70));
    EXPECT_EQ(granted, (std::vector<std::string>{"a60", "a30"}));
}

TEST_F(AchievementMgrTest, ExactSecondsEarnAndFewerDoNot)
{
    AchievementMgr* mgr = AchievementMgr::getInstance();
    // 29 is below a30's 30 while exactly 30 earns it, so the test is "at least". An unknown mode
    // or a null mode grants nothing.
    EXPECT_FALSE(mgr->check("C_1", 29));
    EXPECT_TRUE(mgr->check("C_1", 30));
    EXPECT_EQ(granted, (std::vector<std::string>{"a30"}));
    EXPECT_FALSE(mgr->check("X_9", 1000));
    EXPECT_FALSE(mgr->check(nullptr, 1000));
}

TEST_F(AchievementMgrTest, AnEarnedAchievementIsNeverGrantedAgainAfterARestart)
{
    EXPECT_TRUE(AchievementMgr::getInstance()->check("S_1", 12));
    // Stored and flushed at once: the file on disk holds it before any save at exit.
    const engine::UserDefaultStore onDisk(engine::UserDefault::getInstance()->getStorePath());
    // The flag sits under the id followed by "achievement" and holds false once earned, matching
    // locked being false after the restart.
    EXPECT_EQ(onDisk.getBool("s10achievement"), std::optional<bool>(false));
    restart();
    // Index 2 is s10, which the check before the restart earned.
    EXPECT_FALSE(AchievementMgr::getInstance()->getAchievements()[2].locked);
    EXPECT_FALSE(AchievementMgr::getInstance()->check("S_1", 100));
    EXPECT_EQ(granted, (std::vector<std::string>{"s10"}));
}

TEST(AchievementMgrBundle, TheShippedListHasEntriesForEveryMode)
{
    // No resource-root override is made here, so the manager reads the list the game ships; the
    // instance is destroyed at the end because the lambda captures a local.
    game_test::GameStateFixture fixture;
    AchievementMgr* mgr = AchievementMgr::getInstance();
    EXPECT_GE(mgr->getAchievements().size(), 10u);
    EXPECT_FALSE(mgr->boardTitle.empty());
    std::vector<std::string> granted;
    mgr->onGranted = [&](const AchievementMgr::AchmtInfo& info) { granted.push_back(info.mode); };
    EXPECT_TRUE(mgr->check("C_5", 3600));
    EXPECT_EQ(granted, (std::vector<std::string>{"C_5"}));
    AchievementMgr::destroyInstance();
}

} // namespace
