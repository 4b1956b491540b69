/*
 * Tests Pellimora's rating prompt and reminder schedule on a ManualWallClock starting at kStart,
 * with hooks for bundle version, network, language, alert and store page. Uses are counted in
 * UserDefault under kPellimoraUseCount; a version seen for the first time starts its counters, and
 * the prompt is due 259200 seconds, three days, later. Answer indexes are 0 refuse, 1 rate, 2
 * remind later. install() swaps a new bundle version into the same instance, which is how an
 * update is played.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/base/UserDefault.h"
#include "services/LocalNotifications.h"
#include "services/Pellimora.h"
#include "services/WallClock.h"

namespace {

const long long kStart = 1700000000;

class PellimoraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WallClock::set(&clock);
        install("1.0");
    }
    void TearDown() override
    {
        Pellimora::destroyInstance();
        WallClock::set(nullptr);
    }
    // The hooks read fixture fields through this, so online and chinese can change between calls.
    void install(const std::string& version)
    {
        Pellimora::Hooks hooks;
        hooks.bundleVersion = [version] { return version; };
        hooks.connectedToNetwork = [this] { return online; };
        hooks.isChinese = [this] { return chinese; };
        hooks.presentAlert = [this](const Pellimora::RatingAlert& alert) { shown.push_back(alert); };
        hooks.openStorePage = [this](const std::string& url) { opened.push_back(url); };
        hooks.storePage = "https://example.com/store";
        Pellimora::sharedInstance()->setHooks(hooks);
    }
    void answer(int button) { Pellimora::sharedInstance()->alertViewClickedButtonAtIndex(button); }

    ManualWallClock clock{kStart};
    bool online = true;
    bool chinese = false;
    std::vector<Pellimora::RatingAlert> shown;
    std::vector<std::string> opened;
};

TEST_F(PellimoraTest, FirstUseOfAVersionNeverPromptsAndThreeDaysLaterItDoes)
{
    Pellimora::appLaunched(true);
    EXPECT_TRUE(shown.empty());
    // One second short of three days gives no prompt; the next second makes it due. Launch plus
    // two foregrounds is three uses.
    clock.advance(259199);
    Pellimora::appEnteredForeground(true);
    EXPECT_TRUE(shown.empty());
    clock.advance(1);
    Pellimora::appEnteredForeground(true);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Rate Tallomere");
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Brutal Refuse", "Rate Tallomere", "Remind me later"}));
    EXPECT_EQ(engine::UserDefault::getInstance()->getIntegerForKey("kPellimoraUseCount", 0), 3);
}

TEST_F(PellimoraTest, ChinesePromptTexts)
{
    chinese = true;
    Pellimora::appLaunched(true);
    clock.advance(259200);
    // Three days after the first launch the prompt shows the texts picked by isChinese.
    Pellimora::appLaunched(true);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "评价Tallomere");
    EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"残暴拒绝", "打分评价", "以后再说"}));
}

TEST_F(PellimoraTest, NoPromptWithoutPermissionOrNetworkButTheUseIsCounted)
{
    Pellimora::appLaunched(true);
    clock.advance(300000);
    // false forbids the prompt and the next call has no network, yet both still count a use.
    Pellimora::appEnteredForeground(false);
    online = false;
    Pellimora::appEnteredForeground(true);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(engine::UserDefault::getInstance()->getIntegerForKey("kPellimoraUseCount", 0), 3);
    online = true;
    Pellimora::appEnteredForeground(true);
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(PellimoraTest, RemindMeLaterWaits432000Seconds)
{
    Pellimora::appLaunched(true);
    clock.advance(259200);
    Pellimora::appLaunched(true);
    ASSERT_EQ(shown.size(), 1u);
    // Remind later: no prompt up to 431999 seconds after, one at exactly 432000, five days.
    answer(2);
    const long long remindedAt = clock.now();
    for (long long later : {0LL, 1LL, 431999LL}) {
        clock.set(remindedAt + later);
        Pellimora::appEnteredForeground(true);
        EXPECT_EQ(shown.size(), 1u) << later;
    }
    clock.set(remindedAt + 432000);
    Pellimora::appEnteredForeground(true);
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(PellimoraTest, DeclinedOrRatedVersionIsNeverAskedAgainUntilAnUpdate)
{
    struct Case
    {
        int button;
        bool opensStore;
        const char* version;
        const char* update;
    };
    // 0 refuses and opens nothing; 1 rates and opens the store page. Either way that version is
    // not asked again.
    for (Case c : {Case{0, false, "1.0", "1.1"}, Case{1, true, "2.0", "2.1"}}) {
        install(c.version);
        shown.clear();
        opened.clear();
        Pellimora::appLaunched(true);
        clock.advance(259200);
        Pellimora::appLaunched(true);
        ASSERT_EQ(shown.size(), 1u);
        answer(c.button);
        EXPECT_EQ(opened.size(), c.opensStore ? 1u : 0u);
        clock.advance(10 * 86400);
        Pellimora::appLaunched(true);
        EXPECT_EQ(shown.size(), 1u) << c.button;

        // An update starts the counters again: asked after three more days.
        install(c.update);
        // The first launch of the new version starts its wait, so no prompt yet.
        Pellimora::appLaunched(true);
        EXPECT_EQ(shown.size(), 1u);
        clock.advance(259200);
        Pellimora::appLaunched(true);
        EXPECT_EQ(shown.size(), 2u) << c.button;
        // Refusing the updated version's prompt opens nothing, so only the rate case adds a URL.
        answer(0);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/store"}));
}

TEST_F(PellimoraTest, LeavingTheForegroundHidesThePromptWithoutRecordingAnAnswer)
{
    int dismissed = 0;
    Pellimora::Hooks hooks;
    hooks.bundleVersion = [] { return std::string("1.0"); };
    hooks.connectedToNetwork = [] { return true; };
    hooks.presentAlert = [this](const Pellimora::RatingAlert& alert) { shown.push_back(alert); };
    // Unlike install(), these hooks count how often the shown alert is taken down.
    hooks.dismissAlert = [&dismissed] { ++dismissed; };
    Pellimora::sharedInstance()->setHooks(hooks);
    Pellimora::appLaunched(true);
    clock.advance(259200);
    Pellimora::appLaunched(true);
    Pellimora::appWillResignActive();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(Pellimora::sharedInstance()->isAlertShown());
    // No answer was recorded, so the prompt returns on the next foreground.
    Pellimora::appEnteredForeground(true);
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(PellimoraTest, VersionsCompareByTheirNumbers)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    // Components compare as integers: "1.9" < "1.10", "2" < "10", leading zeros ignored so "1.01"
    // equals "1.1", and missing trailing components count as zero so "1.0.0" equals "1.0".
    const Case cases[] = {
        {"1.9", "1.10", -1}, {"1.10", "1.9", 1}, {"1.0", "1", 0},      {"1.0.0", "1.0", 0},
        {"2", "10", -1},     {"1.01", "1.1", 0}, {"1.2.3", "1.2.4", -1}, {"", "", 0},
        {"1.0b", "1.0b", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pellimora::compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Components with letters: equal texts compare equal, different ones do not.
    EXPECT_NE(Pellimora::compareVersions("1.0a", "1.0b"), 0);
}

TEST_F(PellimoraTest, SameVersionWrittenDifferentlyKeepsItsCounters)
{
    Pellimora::appLaunched(true);
    clock.advance(259200);
    // "1.0.0" equals "1.0", so the first launch's time stands and three days have passed.
    install("1.0.0");
    Pellimora::appLaunched(true);
    EXPECT_EQ(shown.size(), 1u); // not a new version: three days have passed
}

TEST_F(PellimoraTest, RemindersFromDayOneToDay314AndNoneAfterDay360)
{
    // The second call must replace the first schedule, and days count from the second call's time.
    Pellimora::createLocalNotification("old");
    clock.advance(5000);
    Pellimora::createLocalNotification("Come back");
    const auto scheduled = LocalNotifications::scheduled();
    // Twenty-six days: every three days up to day 31, then ever wider gaps up to day 314.
    const std::vector<int> days = {1,  4,  7,  10, 13, 16, 19,  22,  25,  28,  31,  35,  40,
                                   46, 53, 61, 71, 83, 97, 114, 134, 158, 187, 222, 264, 314};
    ASSERT_EQ(scheduled.size(), days.size()); // the earlier schedule was replaced
    for (size_t i = 0; i < days.size(); ++i) {
        EXPECT_EQ(scheduled[i].fireTime, clock.now() + days[i] * 86400LL) << i;
        EXPECT_EQ(scheduled[i].body, "Come back");
        EXPECT_EQ(scheduled[i].sound, "crash.mp3");
    }
    EXPECT_LE(scheduled.back().fireTime - clock.now(), 360 * 86400LL);
}

TEST_F(PellimoraTest, UsesCountedFromSeveralThreadsAreAllKept)
{
    Pellimora::appLaunched(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 25; ++i)
                Pellimora::appEnteredForeground(false);
        });
    for (auto& thread : threads)
        thread.join();
    // One launch plus 4 threads of 25 foregrounds is 101 uses; any lost concurrent increment would
    // leave fewer.
    EXPECT_EQ(engine::UserDefault::getInstance()->getIntegerForKey("kPellimoraUseCount", 0), 101);
}

} // namespace
