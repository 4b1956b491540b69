/*
 * Drives the ad networks through the AdBridge entry points and compares the request lines that
 * AdClientStandIn records, with each network's load outcome scripted beforehand. Every test starts
 * with an empty record, the share receiver installed as the bridge receiver and no network
 * instance, so the first show call creates its network and starts its load. Network callbacks such
 * as interstitialDidReceiveAd are called directly on the shared instances to move a network on
 * from loading to ready, shown or closed. The cases fix when a request presents, only loads, or
 * falls back to the ChartBoost backup.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <algorithm>

#include "tests/services/NoticeCounter.h"
#include "services/AdBridge.h"
#include "services/AdClientStandIn.h"
#include "services/AdGlue.h"
#include "services/AdShareReceiver.h"

namespace {

using Outcome = AdClientStandIn::Outcome;

class AdGlueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AdClientStandIn::clear();
        BridgeReceiver::set(&receiver);
    }
    void TearDown() override
    {
        BridgeReceiver::set(nullptr);
        // Every network singleton is destroyed so the next test starts with no network created.
        AdMob::destroyInstance();
        AdChartBoost::destroyInstance();
        AdGDTHandle::destroyInstance();
        AdMobiSage::destroyInstance();
        AdClientStandIn::clear();
    }
    // The recorded calls, without the lines about account values.
    std::vector<std::string> requests()
    {
        // Lines holding " set" or " missing" report whether an account value was configured, for
        // example "ChartBoost app id missing"; dropping them leaves only the ad requests to
        // compare.
        std::vector<std::string> lines;
        for (const std::string& line : AdClientStandIn::calls())
            if (line.find(" set") == std::string::npos && line.find(" missing") == std::string::npos)
                lines.push_back(line);
        return lines;
    }
    AdShareReceiver receiver;
};

// The first load has not reported ready when the second request comes, so that request loads again
// and then turns to ChartBoost, which starts a session and caches twice on creation.
TEST_F(AdGlueTest, FirstMainRequestOnlyLoadsAndALaterOneWhileLoadingFallsBackToTheBackup)
{
    AdBridge::showMainFullAd(false);
    EXPECT_EQ(requests(), (std::vector<std::string>{"AdMob load"}));
    AdClientStandIn::clear();
    AdBridge::showMainFullAd(false);
    EXPECT_EQ(requests(), (std::vector<std::string>{"AdMob load", "ChartBoost start session", "ChartBoost cache",
                                                    "ChartBoost cache"}));
}

TEST_F(AdGlueTest, MainFallBackSequencesByScriptedOutcome)
{
    struct Case
    {
        const char* name;
        std::vector<Outcome> mainLoads;
        std::vector<Outcome> backupLoads;
        std::vector<std::string> secondRequest;
    };
    // The first request only creates and loads AdMob, using up the scripted main outcome. A loaded
    // main presents; a failed one starts a fresh load and no backup; a pending one loads again and
    // shows the cached backup.
    const std::vector<Case> cases = {
        {"main loaded", {Outcome::Loaded}, {}, {"AdMob present"}},
        {"main failed, backup cached",
         {Outcome::Failed},
         {Outcome::Loaded},
         // the failed interstitial was dropped: a new one loads, and it is new, so no backup
         {"AdMob load"}},
        {"main pending, backup cached",
         {Outcome::Pending},
         {Outcome::Loaded},
         {"AdMob load", "ChartBoost start session", "ChartBoost cache", "ChartBoost show"}},
    };
    for (const Case& c : cases) {
        // TearDown then SetUp gives each case fresh networks and an empty record.
        TearDown();
        SetUp();
        for (Outcome o : c.mainLoads)
            AdClientStandIn::script("AdMob", o);
        for (Outcome o : c.backupLoads)
            AdClientStandIn::script("ChartBoost", o);
        AdBridge::showMainFullAd(false);
        AdClientStandIn::clear();
        // Scripted again after clear() so the backup outcomes are in place when the second request
        // creates ChartBoost.
        for (Outcome o : c.backupLoads)
            AdClientStandIn::script("ChartBoost", o);
        AdBridge::showMainFullAd(false);
        EXPECT_EQ(requests(), c.secondRequest) << c.name;
    }
}

TEST_F(AdGlueTest, DismissedInterstitialIsReplacedAndReloaded)
{
    AdClientStandIn::script("AdMob", Outcome::Loaded);
    AdBridge::showMainFullAd(false);
    AdBridge::showMainFullAd(false);
    AdClientStandIn::clear();
    // Dismissing the presented interstitial replaces it and starts a new load at once; the new one
    // is presented only after interstitialDidReceiveAd.
    AdMob::sharedInstance()->interstitialDidDismissScreen();
    EXPECT_EQ(requests(), (std::vector<std::string>{"AdMob load"}));
    AdMob::sharedInstance()->interstitialDidReceiveAd();
    AdBridge::showMainFullAd(false);
    EXPECT_EQ(requests().back(), "AdMob present");
}

TEST_F(AdGlueTest, APresentedInterstitialIsUsedUpOnEitherNetwork)
{
    struct Case
    {
        const char* network;
        void (*show)();
    };
    // Captureless lambdas convert to the plain function pointer, so one table covers the main path
    // on AdMob and the Cn path on GDT.
    const Case cases[] = {
        {"AdMob", [] { AdBridge::showMainFullAd(false); }},
        {"GDT", [] { AdBridge::showCnFullAd(false); }},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        AdClientStandIn::script(c.network, Outcome::Loaded);
        c.show(); // creates the interstitial, which loads at once
        AdClientStandIn::clear();
        // The second show presents exactly once; the third must not present the used interstitial
        // again but must load a new one.
        c.show();
        const std::string present = std::string(c.network) + " present";
        const std::vector<std::string> first = requests();
        EXPECT_EQ(std::count(first.begin(), first.end(), present), 1) << c.network;
        AdClientStandIn::clear();
        c.show();
        const std::vector<std::string> again = requests();
        EXPECT_EQ(std::count(again.begin(), again.end(), present), 0) << c.network;
        EXPECT_NE(std::find(again.begin(), again.end(), std::string(c.network) + " load"), again.end()) << c.network;
    }
}

TEST_F(AdGlueTest, TheCallRecordKeepsOnlyTheNewestLines)
{
    for (size_t i = 0; i < AdClientStandIn::kKeptCalls + 5; ++i)
        AdClientStandIn::record("line " + std::to_string(i));
    const std::vector<std::string> kept = AdClientStandIn::calls();
    ASSERT_EQ(kept.size(), AdClientStandIn::kKeptCalls);
    EXPECT_EQ(kept.front(), "line 5");
    EXPECT_EQ(kept.back(), "line " + std::to_string(AdClientStandIn::kKeptCalls + 4));
}

TEST_F(AdGlueTest, StartUpInterstitialCoversTheLaunchImageOfTheWindowHeight)
{
    // Heights 480 and 1024 get their own images; 568 and the unmatched 0 both get
    // Default-568h.png.
    EXPECT_STREQ(AdMob::launchImageForHeight(480), "Default.png");
    EXPECT_STREQ(AdMob::launchImageForHeight(1024), "Default~ipad.png");
    EXPECT_STREQ(AdMob::launchImageForHeight(568), "Default-568h.png");
    EXPECT_STREQ(AdMob::launchImageForHeight(0), "Default-568h.png");
    // The start-up request loads and displays over a launch image, then loads a further
    // interstitial for later requests.
    AdBridge::showMainFullAd(true);
    EXPECT_EQ(requests(), (std::vector<std::string>{"AdMob loadAndDisplay over Default-568h.png", "AdMob load"}));
}

TEST_F(AdGlueTest, BackupRightAfterCreationCachesAndShowsNothing)
{
    // Creating ChartBoost starts a session and caches twice, but nothing has been cached yet, so
    // this call shows nothing; after didCacheInterstitial it shows, and closing it caches a
    // replacement.
    AdBridge::showBackupFullAd();
    EXPECT_EQ(requests(), (std::vector<std::string>{"ChartBoost start session", "ChartBoost cache", "ChartBoost cache"}));
    AdChartBoost::sharedInstance()->didCacheInterstitial();
    AdBridge::showBackupFullAd();
    EXPECT_EQ(requests().back(), "ChartBoost show");
    AdChartBoost::sharedInstance()->didCloseInterstitial();
    EXPECT_EQ(requests().back(), "ChartBoost cache");
}

TEST_F(AdGlueTest, FirstAppKeyInterstitialLoadsAndShowsTheBackup)
{
    // Unlike the main path, the first Cn request loads GDT and falls back to the backup in the
    // same call.
    AdBridge::showCnFullAd(false);
    EXPECT_EQ(requests(), (std::vector<std::string>{"GDT load", "ChartBoost start session", "ChartBoost cache",
                                                    "ChartBoost cache"}));
    AdGDTHandle::sharedInstance()->interstitialSuccessToLoadAd();
    AdClientStandIn::clear();
    AdBridge::showCnFullAd(false);
    EXPECT_EQ(requests(), (std::vector<std::string>{"GDT present"}));
}

TEST_F(AdGlueTest, SecondQuickFloatWindowRequestShowsTheMainNetworkAndRestarts)
{
    // The first call only requests the float window; a second call before it has loaded falls back
    // to an AdMob load and requests again. Once shown, the window is no longer ready.
    AdBridge::showCnFloatWindow(false);
    EXPECT_EQ(requests(), (std::vector<std::string>{"MobiSage float request"}));
    AdClientStandIn::clear();
    AdBridge::showCnFloatWindow(false);
    EXPECT_EQ(requests(), (std::vector<std::string>{"AdMob load", "MobiSage float request"}));
    AdMobiSage::sharedInstance()->floatWindowRequestSucceeded();
    AdClientStandIn::clear();
    AdBridge::showCnFloatWindow(false);
    EXPECT_EQ(requests(), (std::vector<std::string>{"MobiSage float show"}));
    EXPECT_FALSE(AdMobiSage::sharedInstance()->isReadyFloatWindow());
}

TEST_F(AdGlueTest, FloatWindowAskedToShowAppearsAsSoonAsItLoads)
{
    // Asked with true, the window is shown from floatWindowRequestSucceeded itself, with no
    // further call.
    AdBridge::showCnFloatWindow(true);
    AdMobiSage::sharedInstance()->floatWindowRequestSucceeded();
    EXPECT_EQ(requests().back(), "MobiSage float show");
    // A failed request leaves nothing pending: the next request does not fall back.
    AdClientStandIn::clear();
    AdClientStandIn::script("MobiSage", Outcome::Failed);
    // Closing the window requests a new one, scripted to fail; after that failure the next call
    // requests again instead of falling back to AdMob.
    AdMobiSage::sharedInstance()->floatWindowClosed();
    AdBridge::showCnFloatWindow(false);
    EXPECT_EQ(requests(), (std::vector<std::string>{"MobiSage float request", "MobiSage float request"}));
}

TEST_F(AdGlueTest, FailedFloatNetworkBannerIsAnnounced)
{
    // Only bannerFailed posts this notice; bannerShown posts none.
    NoticeCounter notices("ADBANNER_FAILD_NOTIFICATION");
    AdBridge::showCnBanner(1);
    AdMobiSage::sharedInstance()->bannerShown();
    EXPECT_EQ(notices.count, 0);
    AdMobiSage::sharedInstance()->bannerFailed();
    EXPECT_EQ(notices.count, 1);
}

TEST_F(AdGlueTest, AccountValuesComeFromSettingsAndAreNeverRecorded)
{
    const char* secret = "0123456789abcdef0123456789abcdef01234567";
    // The signature is set only for the call that creates ChartBoost and no app id is provided, so
    // the record holds one "set" and one "missing" line, and no line may contain the secret
    // itself.
    setenv("LINEHEROES_CHARTBOOST_APP_SIGNATURE", secret, 1);
    AdBridge::showBackupFullAd();
    unsetenv("LINEHEROES_CHARTBOOST_APP_SIGNATURE");
    const auto calls = AdClientStandIn::calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ChartBoost app signature set"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ChartBoost app id missing"), calls.end());
    for (const std::string& line : calls)
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

} // namespace
