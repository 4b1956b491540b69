/*
 * Loads the English and Chinese string lists from the built bundle and checks them against each
 * other. Every key the screens use must be present and non-empty in both lists. The "... MODE"
 * keys must read the same as their difficulties. Keys passed to a format function must carry
 * exactly the placeholders their callers supply, and every other text must carry none. SetUp fills
 * en and cn for each test through bundle_test::useBundle, and TearDown drops the FileUtils
 * instance and clears the root override.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/base/FileUtils.h"
#include "game/state/FormatCheck.h"
#include "tests/tools/bundle/BundleTestSupport.h"

namespace {

using engine::ValueMap;

class StringListsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine::FileUtils* files = bundle_test::useBundle();
        en = files->getValueMapFromFile("string_en.plist");
        cn = files->getValueMapFromFile("string_cn.plist");
    }
    void TearDown() override
    {
        engine::FileUtils::destroyInstance();
        engine::FileUtilsLinux::setResourceRootOverride("");
    }
    // The two lists keyed by string name, refilled by SetUp before each test.
    ValueMap en, cn;
};

TEST_F(StringListsTest, EveryKeyTheScreensUseExistsInBothLanguages)
{
    std::vector<std::string> keys = {
        "NORMAL", "NIGHTMARE", "HELL", "INFERNO", "DEVIL", "NORMAL MODE", "HELL MODE", "INFERNO MODE", "DEVIL MODE",
        "C-ONLINE", "S-ONLINE", "CHOOSE HERO", "RANDOM MIX", "GAME OVER", "BACK", "START", "INVITE", "SHARE",
        "RETRY", "Own Hero Name", "Nameless Player", "NEW HIGH SCORE", "SETTINGS", "More Games", "Rate Tallomere", "Reverse Run Des", "Sound", "ON",
        "OFF", "I See", "Are you sure Exit", "YES", "NO", "Send Message", "Success", "Play Again", "disconnected",
        "Connection Lost After Result", "Retry Opponent Left", "Retry Connection Lost", "Chat Opponent Left",
        "Chat Connection Lost", "Link Not Opened", "Invite Busy", "Invite Too Often",
        "Finding players", "Not found players", "Please Login Gamecenter", "Online Unavailable", "Online Boards Unavailable", "HaveGot", "AchievementBoardTittle",
        "AchievementDetailTittle", "Tap To Jump", "Well Done", "Tap To Move Here", "Nicely done", "Jump To Here",
        "Your Speed Amazing", "Challenge Begin", "Share Unlock", "No Share", "Ok Share", "Rate Message", "Not Rate",
        "Rate", "Follow Message", "Not Follow", "Follow", "BEST SCORE", "ModeUnlocked", "ShareText-GameOver",
        "Unlock Message", "Invites You", "WIN: LOSE:", "Waiting OtherPlayer", "player ready", "AchievementShareText"};
    // The combined mode names, e.g. "C-HELL" and "S-HELL" for "HELL".
    for (const char* level : {"NORMAL", "NIGHTMARE", "HELL", "INFERNO", "DEVIL"}) {
        keys.push_back(std::string("C-") + level);
        keys.push_back(std::string("S-") + level);
    }
    // Seven notification texts, "Notifcation1" to "Notifcation7", spelled as the keys are.
    for (int i = 1; i <= 7; ++i)
        keys.push_back("Notifcation" + std::to_string(i));

    for (const std::string& key : keys) {
        for (const ValueMap* list : {&en, &cn}) {
            auto it = list->find(key);
            // ASSERT stops at the first missing key, since the next line dereferences the
            // iterator; the message names the key and the list, e.g. "HELL (cn)".
            ASSERT_NE(it, list->end()) << key << (list == &en ? " (en)" : " (cn)");
            EXPECT_FALSE(it->second.asString().empty()) << key;
        }
    }
    // Nothing in one list that the other lacks.
    EXPECT_EQ(en.size(), cn.size());
}

TEST_F(StringListsTest, TheModeNamesOfTheUnlockTextsReadLikeTheDifficulties)
{
    // The unlock texts take "NORMAL MODE", "NIGHTMARE", "HELL MODE" ... side by side.
    for (const char* level : {"NORMAL", "HELL", "INFERNO", "DEVIL"}) {
        const std::string key = std::string(level) + " MODE";
        // The English text of "HELL MODE" must equal that of "HELL", and the same holds in the
        // Chinese list.
        EXPECT_EQ(en.at(key).asString(), en.at(level).asString()) << key;
        EXPECT_EQ(cn.at(key).asString(), cn.at(level).asString()) << key;
    }
}

TEST_F(StringListsTest, FormatKeysCarryThePlaceholdersTheirCallersPass)
{
    // One format key and, for each language, the placeholder letters formatPlaceholders must
    // report for its text, in order.
    struct Case
    {
        const char* key;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {"BEST SCORE", "f", "f"},
        {"ModeUnlocked", "s", "s"},
        {"Invites You", "s", "s"},
        {"ShareText-GameOver", "fs", "fs"},
        {"Unlock Message", "fs", "sf"}, // the Chinese sentence names the mode first
        {"WIN: LOSE:", "dd", "dd"},
        {"Waiting OtherPlayer", "s", "s"},
        {"player ready", "sd", "sd"},
        {"AchievementShareText", "s", "s"},
        {"Invite Not Found", "s", "s"},
        {"Inviting", "s", "s"},
        {"Invite Declined", "s", "s"},
        {"Invite Playing", "s", "s"},
        {"Invite No Answer", "s", "s"},
        {"Invite Busy", "s", "s"},
        {"Invite Too Often", "s", "s"},
        {"Progress Not Saved Why", "ss", "ss"}, // the settings folder, then why it cannot be written
        {"Progress Not Read Why", "s", "s"},    // the settings file
    };
    for (const Case& c : cases) {
        // Order matters: "Unlock Message" expects "fs" in English and "sf" in Chinese, so a text
        // with the right letters in the other order fails.
        EXPECT_EQ(formatPlaceholders(en.at(c.key).asString()), c.english) << c.key;
        EXPECT_EQ(formatPlaceholders(cn.at(c.key).asString()), c.chinese) << c.key;
    }
    // Every other text is shown as it is: a stray % would be read as a format.
    for (const ValueMap* list : {&en, &cn}) {
        for (const auto& entry : *list) {
            // Linear scan over the cases; keys found there were checked above and are skipped
            // here.
            bool isFormatKey = false;
            for (const Case& c : cases)
                isFormatKey = isFormatKey || entry.first == c.key;
            if (!isFormatKey) {
                // An empty result means formatPlaceholders found no conversion in the text.
                EXPECT_EQ(formatPlaceholders(entry.second.asString()), "") << entry.first;
            }
        }
    }
}

} // namespace
