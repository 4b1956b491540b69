/*
 * Tests SingletonState through its public fields and methods. Each fixture builds a fresh game
 * state and takes the singleton from it, and records ad calls as strings in fixture.receiver. The
 * tests cover the start values, the rule that opens a mode's difficulties from stored best times,
 * and the range check on stored bests. They also cover how online matches pick a difficulty, the
 * sound switch with its stored mark, and the order in which forced interstitials go to the ad
 * networks, both outside China and in it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/base/UserDefault.h"
#include "game/play/GameRandom.h"
#include "game/state/SingletonState.h"
#include "tests/engine/base/FileTestSupport.h"
#include "tests/game/GameTestSupport.h"

namespace {

using engine::UserDefault;

class SingletonStateTest : public ::testing::Test
{
protected:
    // Members are initialised in declaration order, so the fixture is set up before getInstance
    // runs on the next line.
    game_test::GameStateFixture fixture;
    SingletonState* state = SingletonState::getInstance();
};

TEST_F(SingletonStateTest, StartsWithNoModeAndTheFirstDifficulty)
{
    EXPECT_EQ(state->mode, -1);
    // Going online straight after launch reads it before any screen writes it.
    EXPECT_EQ(state->difficulty, 2);
    EXPECT_EQ(state->pendingReward, -1);
    EXPECT_EQ(state->opponentHero, 1);
    EXPECT_TRUE(state->isSoundOn);
}

// From the cases: mode 1 reads the Korvanth keys and mode 2 the Survive keys. Difficulty 3 needs
// an Easy best of at least 20, difficulty 4 a Normal best of 40, and difficulty 5 a Hard best of
// 60. Modes 0, 3 and 100 never open these difficulties.
TEST_F(SingletonStateTest, UnlockRuleByModeDifficultyAndBestTime)
{
    struct Case
    {
        int mode, difficulty;
        const char* key;
        double best;
        bool unlocked;
    };
    // Nothing stored yet: only the first and the last difficulty are open.
    EXPECT_TRUE(state->isModeUnlocked(1, 2));
    EXPECT_TRUE(state->isModeUnlocked(2, 6));
    EXPECT_FALSE(state->isModeUnlocked(1, 3));
    EXPECT_FALSE(state->isModeUnlocked(2, 5));

    const Case cases[] = {
        {1, 3, "Korvanth.Easy", 19.99, false},
        {1, 3, "Korvanth.Easy", 20.0, true},
        // A double just under the threshold must not round up as a float would.
        {1, 3, "Korvanth.Easy", 19.9999999, false},
        {1, 4, "Korvanth.Normal", 40.0, true},
        {1, 5, "Korvanth.Hard", 59.9, false},
        {1, 5, "Korvanth.Hard", 60.0, true},
        {2, 3, "Survive_EasyScore", 20.5, true},
        {2, 4, "Survive_NormalScore", 39.0, false},
        {2, 5, "Survive_HardScore", 61.0, true},
        {0, 4, "Korvanth.Normal", 100.0, false},
        {100, 3, "Survive_EasyScore", 100.0, false},
        {3, 2, nullptr, -1, false},
    };
    // Every best is reset to zero before each case, so only the one stored for that case can open
    // a difficulty.
    for (const Case& c : cases) {
        for (const char* key : {"Korvanth.Easy", "Korvanth.Normal", "Korvanth.Hard", "Survive_EasyScore",
                                "Survive_NormalScore", "Survive_HardScore"})
            UserDefault::getInstance()->setDoubleForKey(key, 0.0);
        if (c.key)
            UserDefault::getInstance()->setDoubleForKey(c.key, c.best);
        EXPECT_EQ(state->isModeUnlocked(c.mode, c.difficulty), c.unlocked)
            << "mode " << c.mode << " difficulty " << c.difficulty << " best " << c.best;
    }
}

TEST_F(SingletonStateTest, AStoredBestNoRoundCanHaveIsDroppedAndLogged)
{
    struct Case
    {
        const char* text; // as the settings file holds it
        double read;
    };
    // Bests are kept only when they are finite and between 0 and 86400. nan, inf, 1e308, -3.5 and
    // 86400.5 all read back as 0.
    const Case cases[] = {
        {"20.217", 20.217}, {"0", 0.0},   {"86400", 86400.0}, {"nan", 0.0},
        {"inf", 0.0},       {"1e308", 0.0}, {"-3.5", 0.0},    {"86400.5", 0.0},
    };
    for (const Case& c : cases) {
        UserDefault* settings = UserDefault::getInstance();
        // Stored as text, the way a hand-edited or damaged file may hold it.
        settings->setStringForKey("Korvanth.Hard", c.text);
        file_test::LogCapture logs;
        EXPECT_EQ(SingletonState::storedBestTime("Korvanth.Hard"), c.read) << c.text;
        // A read of 0 from any text other than "0" means the stored value was rejected.
        const bool dropped = c.read == 0.0 && std::string(c.text) != "0";
        EXPECT_EQ(logs.contains("Korvanth.Hard"), dropped) << c.text;
        // Once dropped it is gone: a later read finds nothing, and says nothing.
        if (dropped) {
            file_test::LogCapture again;
            EXPECT_EQ(SingletonState::storedBestTime("Korvanth.Hard"), 0.0) << c.text;
            EXPECT_FALSE(again.contains("Korvanth.Hard")) << c.text;
        }
    }
    // An impossible best does not hold the mode it would open.
    UserDefault::getInstance()->setStringForKey("Korvanth.Easy", "nan");
    EXPECT_FALSE(state->isModeUnlocked(1, 3));
}

TEST_F(SingletonStateTest, MatchDifficultyFollowsTheOnlineMode)
{
    // The fixed seed makes the 400 draws repeatable. Online survive mode (100) draws every
    // difficulty from 2 to 6, and classic online mode (0) draws only 4 or 6. A local mode returns
    // the difficulty already chosen.
    GameRandom::seed(42);
    std::set<int> survive, classic;
    for (int i = 0; i < 400; ++i) {
        state->mode = 100;
        survive.insert(state->pickMatchDifficulty());
        state->mode = 0;
        classic.insert(state->pickMatchDifficulty());
    }
    EXPECT_EQ(survive, (std::set<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(classic, (std::set<int>{4, 6}));
    state->mode = 1;
    state->difficulty = 3;
    EXPECT_EQ(state->pickMatchDifficulty(), 3);
}

TEST_F(SingletonStateTest, ToggleSoundTwiceRestoresTheSwitchAndItsStoredMark)
{
    EXPECT_TRUE(state->isSoundOn);
    state->toggleSound();
    EXPECT_FALSE(state->isSoundOn);
    // Turning sound off stores the mark as true, and muted effects return id 0.
    EXPECT_TRUE(UserDefault::getInstance()->getBoolForKey("SoundMark", false));
    EXPECT_EQ(state->playEffect("click.mp3"), 0u); // muted: nothing played
    state->toggleSound();
    EXPECT_TRUE(state->isSoundOn);
    EXPECT_FALSE(UserDefault::getInstance()->getBoolForKey("SoundMark", true));
}

TEST_F(SingletonStateTest, AnUnforcedAdChangesNothing)
{
    // An unforced interstitial leaves the rotation turn and the back-press count as they were, and
    // calls no network.
    state->backPressCount = 3;
    state->showAd(2, false);
    EXPECT_EQ(state->interstitialTurn, 0);
    EXPECT_EQ(state->backPressCount, 3);
    EXPECT_TRUE(fixture.receiver.calls().empty());
}

TEST_F(SingletonStateTest, ForcedInterstitialsRotateMainMainBackupOutsideChina)
{
    // Each forced interstitial clears the back-press count. The rotation runs main, main, backup,
    // so after four ads the turn stands at 4 mod 3 = 1.
    for (int i = 0; i < 4; ++i) {
        state->backPressCount = 5;
        state->showAd(2, true);
        EXPECT_EQ(state->backPressCount, 0);
    }
    EXPECT_EQ(fixture.receiver.calls(), (std::vector<std::string>{"showMainFullAd false", "showMainFullAd false",
                                                                   "showBackupFullAd", "showMainFullAd false"}));
    EXPECT_EQ(state->interstitialTurn, 1);
}

TEST_F(SingletonStateTest, OtherAdTypes)
{
    // Type 0 shows the banner, type 1 hides it, and type 3 shows a full ad with true. Types 4 and
    // 9 record no call.
    state->showAd(0, true);
    state->showAd(1, true);
    state->showAd(3, true);
    state->showAd(4, true);
    state->showAd(9, true);
    EXPECT_EQ(fixture.receiver.calls(),
              (std::vector<std::string>{"showMainBanner 1", "hideMainBanner", "showMainFullAd true"}));
}

class ChineseStateTest : public ::testing::Test
{
protected:
    game_test::GameStateFixture fixture{"zh_CN"};
    SingletonState* state = SingletonState::getInstance();
};

TEST_F(ChineseStateTest, InterstitialsOnAPhoneUseTheChineseNetworkThenTheFloatWindow)
{
    EXPECT_TRUE(SingletonState::isChinese());
    // Three forced interstitials make one full cycle: the Chinese network twice, then the float
    // window, leaving the turn at 0.
    for (int i = 0; i < 3; ++i)
        state->showAd(2, true);
    EXPECT_EQ(fixture.receiver.calls(), (std::vector<std::string>{"showCnFullAd false", "showCnFullAd false",
                                                                   "showCnFloatWindow false"}));
    EXPECT_EQ(state->interstitialTurn, 0);
    fixture.receiver.clear();
    // Type 1 in Chinese hides the Chinese banner and then the main one.
    state->showAd(1, true);
    EXPECT_EQ(fixture.receiver.calls(), (std::vector<std::string>{"hideCnBanner", "hideMainBanner"}));
}

} // namespace
