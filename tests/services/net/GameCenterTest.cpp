/*
 * Exercises sign-in, score reporting, score loading and leaderboard display through GameCenter,
 * both directly and through static GameCenterBridge calls routed to a NetworkBridgeReceiver. The
 * fixture wires a FakeGameNetwork into a GCHelper and a GameCenter, and results reach callers only
 * when helper.update is called, so each test acts, then polls, then checks. Notifications are
 * counted through a NotificationLog, and the alias is read back from the UserDefault singleton.
 * Tests built on NoGameNetwork check that sign-in and leaderboard calls do nothing, and that loads
 * report kNotAvailable or failure.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/UserDefault.h"
#include "services/GameCenterBridge.h"
#include "services/ShareBridge.h"
#include "services/WeiXinHandle.h"
#include "services/net/FakeGameNetwork.h"
#include "services/net/GCHelper.h"
#include "services/net/GameCenter.h"
#include "services/net/NetworkBridgeReceiver.h"
#include "services/net/NoGameNetwork.h"
#include "tests/services/net/NetTestSupport.h"

namespace {

using net_test::NotificationLog;
using net_test::TestMatchState;

class GameCenterTest : public ::testing::Test
{
protected:
    // UserDefault is a process-wide singleton, so it is destroyed after each test; otherwise keys
    // such as OurPlayNameStr would carry into later tests.
    void TearDown() override { engine::UserDefault::destroyInstance(); }

    NotificationLog log;
    // The local player has id p-42 and alias Ann; tests pair this fake with a second one to put
    // another player on the same leaderboards.
    FakeGameNetwork net{"p-42", "Ann"};
    TestMatchState state;
    // Members are built in declaration order, so net and state exist before helper, and helper
    // exists before gameCenter, which take them as constructor arguments.
    GCHelper helper{net, state, [] { return 7u; }};
    GameCenter gameCenter{net, helper};
};

TEST_F(GameCenterTest, SignInStoresTheIdAndAliasAndPostsEachTime)
{
    gameCenter.loginGameCenter();
    EXPECT_EQ(log.count("GET_GAMECENTER_NAME_NOTIFICATION"), 0); // only on the next poll
    helper.update(0);
    EXPECT_EQ(helper.playId(), "p-42");
    EXPECT_EQ(engine::UserDefault::getInstance()->getStringForKey("OurPlayNameStr"), "Ann");
    EXPECT_EQ(log.count("GET_GAMECENTER_NAME_NOTIFICATION"), 1);
    EXPECT_TRUE(helper.userAuthenticated());
    // A second sign-in posts the notification again, not once per session, so the count reaches 2
    // after the next poll.
    gameCenter.loginGameCenter();
    helper.update(0);
    EXPECT_EQ(log.count("GET_GAMECENTER_NAME_NOTIFICATION"), 2);
}

TEST_F(GameCenterTest, AFailedSignInKeepsTheEarlierAliasAndPostsNothing)
{
    engine::UserDefault::getInstance()->setStringForKey("OurPlayNameStr", "FromLastLaunch");
    // Scripts the next authentication to fail with kFailed, so the alias saved from an earlier
    // launch must be left as it was.
    net.scriptAuthentication({NetError::kFailed, "no answer"});
    gameCenter.loginGameCenter();
    helper.update(0);
    EXPECT_EQ(engine::UserDefault::getInstance()->getStringForKey("OurPlayNameStr"), "FromLastLaunch");
    EXPECT_EQ(log.count("GET_GAMECENTER_NAME_NOTIFICATION"), 0);
    EXPECT_TRUE(helper.playId().empty());
}

TEST_F(GameCenterTest, ScoresAreReportedPerLeaderboardAndReturnedBestFirst)
{
    FakeGameNetwork other("p-7", "Bo");
    FakeGameNetwork::pair(net, other);
    gameCenter.reportScore(12345, "classic_4");
    // Ann reports twice to classic_4, but only her best score of 20000 is listed. The list is Ann
    // at 20000, then Bo at 15000, and the survive_2 score stays on its own board.
    gameCenter.reportScore(20000, "classic_4");
    gameCenter.reportScore(500, "survive_2");
    other.reportScore("classic_4", 15000, nullptr);
    std::vector<LeaderboardEntry> scores;
    gameCenter.loadScores("classic_4", [&](const std::vector<LeaderboardEntry>& s, const NetError&) { scores = s; });
    helper.update(0);
    ASSERT_EQ(scores.size(), 2u);
    EXPECT_EQ(scores[0].alias, "Ann");
    EXPECT_EQ(scores[0].value, 20000);
    EXPECT_EQ(scores[0].rank, 1);
    EXPECT_EQ(scores[1].alias, "Bo");
    EXPECT_EQ(scores[1].value, 15000);

    int shown = 0;
    // showLeaderboard calls the presenter set here once per call.
    gameCenter.setLeaderboardPresenter([&] { ++shown; });
    gameCenter.showLeaderboard();
    EXPECT_EQ(shown, 1);
}

TEST(GameCenterWithoutNetwork, SignInScoresAndLeaderboardDoNothing)
{
    NotificationLog log;
    NoGameNetwork none;
    TestMatchState state;
    GCHelper helper(none, state);
    GameCenter gameCenter(none, helper);
    int shown = 0;
    gameCenter.setLeaderboardPresenter([&] { ++shown; });
    gameCenter.loginGameCenter();
    gameCenter.showLeaderboard();
    gameCenter.reportScore(1, "x");
    NetError error;
    gameCenter.loadScores("x", [&](const std::vector<LeaderboardEntry>&, const NetError& e) { error = e; });
    helper.update(1);
    EXPECT_EQ(shown, 0);
    // loadScores still calls back with kNotAvailable instead of never answering.
    EXPECT_EQ(error.code, NetError::kNotAvailable);
    EXPECT_EQ(log.count("GET_GAMECENTER_NAME_NOTIFICATION"), 0);
    engine::UserDefault::destroyInstance();
}

TEST_F(GameCenterTest, TheBridgeReachesTheMatchAndAccountServices)
{
    FakeGameNetwork other("p-7", "Bo");
    FakeGameNetwork::pair(net, other);
    NetworkBridgeReceiver receiver(gameCenter, helper);
    // BridgeReceiver::set installs the receiver that static GameCenterBridge calls reach. It is
    // cleared before update, so the queued work must already be with the helper or the network.
    BridgeReceiver::set(&receiver);
    GameCenterBridge::loginGameCenter();
    GameCenterBridge::reportScore(777, "classic_6");
    // The three match requests are expected to leave one count each on the fake's find, cancel and
    // matchmaker counters.
    GameCenterBridge::quicklyFindMatch(2, 2);
    GameCenterBridge::cancelMatchRequest();
    GameCenterBridge::findMatch(2, 2);
    BridgeReceiver::set(nullptr);
    helper.update(0);
    EXPECT_TRUE(net.isAuthenticated());
    EXPECT_EQ(net.reportedScores().at("classic_6"), std::vector<int64_t>{777});
    EXPECT_EQ(net.findMatchCount(), 1);
    EXPECT_EQ(net.cancelCount(), 1);
    EXPECT_EQ(net.matchmakerCount(), 1);
}

TEST_F(GameCenterTest, TheBridgeLoadsScoreRowsBestFirstMarkingTheLocalPlayerAndAnswersLater)
{
    FakeGameNetwork other("p-7", "Bo");
    FakeGameNetwork::pair(net, other);
    // Ann scores 4000 and Bo 9000, so the rows come back as Bo at rank 1, then Ann at rank 2, with
    // isLocalPlayer set only on Ann's row.
    net.reportScore("survive_3", 4000, nullptr);
    other.reportScore("survive_3", 9000, nullptr);
    NetworkBridgeReceiver receiver(gameCenter, helper);
    BridgeReceiver::set(&receiver);
    EXPECT_TRUE(GameCenterBridge::hasScoreLists());
    std::vector<GameCenterBridge::ScoreRow> rows;
    int answers = 0;
    bool ok = false;
    GameCenterBridge::loadScores("survive_3", [&](const std::vector<GameCenterBridge::ScoreRow>& r, bool good) {
        rows = r;
        ok = good;
        ++answers;
    });
    EXPECT_EQ(answers, 0); // never from inside the call
    helper.update(0);
    BridgeReceiver::set(nullptr);
    ASSERT_EQ(answers, 1);
    EXPECT_TRUE(ok);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Bo");
    EXPECT_EQ(rows[0].value, 9000);
    EXPECT_EQ(rows[0].rank, 1);
    EXPECT_FALSE(rows[0].isLocalPlayer);
    EXPECT_EQ(rows[1].name, "Ann");
    EXPECT_EQ(rows[1].rank, 2);
    EXPECT_TRUE(rows[1].isLocalPlayer);
}

TEST(GameCenterWithoutNetwork, TheBridgeHasNoScoreListsAndAFailedLoadSaysSo)
{
    NoGameNetwork none;
    TestMatchState state;
    GCHelper helper(none, state);
    GameCenter gameCenter(none, helper);
    NetworkBridgeReceiver receiver(gameCenter, helper);
    BridgeReceiver::set(&receiver);
    EXPECT_FALSE(GameCenterBridge::hasScoreLists());
    int answers = 0;
    bool ok = true;
    GameCenterBridge::loadScores("x", [&](const std::vector<GameCenterBridge::ScoreRow>& rows, bool good) {
        // ok stays false only when the failed load passes good as false and sends no rows.
        ok = good || !rows.empty();
        ++answers;
    });
    helper.update(0);
    BridgeReceiver::set(nullptr);
    EXPECT_FALSE(GameCenterBridge::hasScoreLists());
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(ok);
    engine::UserDefault::destroyInstance();
}

TEST_F(GameCenterTest, TheBridgeReceiverAlsoCarriesSharing)
{
    // WeiXinHandle keeps shared items in static storage, so it is reset before and after the test
    // to keep other tests' shares out of the count.
    WeiXinHandle::reset();
    NetworkBridgeReceiver receiver(gameCenter, helper);
    BridgeReceiver::set(&receiver);
    // The empty middle argument is passed through, and only the text of the recorded share is
    // checked.
    ShareBridge::share("I lasted 12 s", "", "https://example.com/lineheroes");
    BridgeReceiver::set(nullptr);
    ASSERT_EQ(WeiXinHandle::shared().size(), 1u);
    EXPECT_EQ(WeiXinHandle::shared()[0].text, "I lasted 12 s");
    WeiXinHandle::reset();
}

} // namespace
