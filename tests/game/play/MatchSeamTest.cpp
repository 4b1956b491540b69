#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/NotificationCenter.h"
#include "engine/base/Scheduler.h"
#include "game/online/SingletonMatchState.h"
#include "game/play/GameScene.h"
#include "game/results/MatchOverLayer.h"
#include "game/state/SingletonState.h"
#include "services/BridgeReceiver.h"
#include "services/net/BrokerGameNetwork.h"
#include "services/net/GCHelper.h"
#include "services/net/GameCenter.h"
#include "services/net/MatchRecords.h"
#include "services/net/NetworkBridgeReceiver.h"
#include "tests/game/PlayFixture.h"
#include "tests/game/ScriptedBroker.h"

namespace {

// How a round ends, from what the broker passes on (the peer's records, its silence, the
// connection cut) through the game's network and match code to the result the play scene shows.
enum class Script
{
    SilentBeforeOwnHit,  // the peer went silent 2 s before the own hit; the broker says so 1 s after it
    SilentAfterOwnHit,   // the peer went silent 2 s after the own hit; the broker says so 4 s after it
    CrossedHitsPeerFirst, // the host's hit, 0.5 s before the own, reaches the guest after its hit
    CrossedHitsPeerLater, // the host's hit, 0.5 s after the own, reaches the guest after its hit
    OwnForfeitInCountdown, // this guest gives up in the countdown, the host stops on it; then a rematch
    PeerForfeitInCountdown, // the host gives up in the countdown
    CrossedForfeits,       // both give up in the countdown, the records cross
    OwnConnectionLost,     // the connection to the broker breaks in the round
};

enum class Shown
{
    Win,
    Loss,
    NoResult,
};

struct SeamRow
{
    const char* name;
    bool host;
    Script script;
    Shown shown;
    // The result's time: the own hit's plus this, or exactly this when `fromHit` is false.
    bool fromHit;
    double time;
    // The game-over records this side sent: "win"/"loss" and the time in milliseconds ("hit" for
    // the own hit's).
    std::vector<std::string> sent;
};

std::ostream& operator<<(std::ostream& out, const SeamRow& row)
{
    return out << row.name;
}

class MatchSeamTest : public game_test::PlayFixture, public ::testing::WithParamInterface<SeamRow>
{
protected:
    void SetUp() override
    {
        PlayFixture::SetUp();
        broker = std::make_unique<game_test::ScriptedBroker>("peer", "Rival");
        BrokerClient::Config config;
        config.port = broker->port();
        config.playerId = "local";
        config.secret = std::vector<uint8_t>(32, 7);
        config.alias = "Me";
        network = std::make_unique<BrokerGameNetwork>(config);
        helper = std::make_unique<GCHelper>(*network, matchState, [] { return 0x10000u; });
        helper->setPlayId("local");
        gameCenter = std::make_unique<GameCenter>(*network, *helper);
        bridge = std::make_unique<NetworkBridgeReceiver>(*gameCenter, *helper);
        GCHelper::setSharedInstance(helper.get());
        BridgeReceiver::set(bridge.get());
        // The broker answers before the game reads, each frame.
        director->getScheduler()->schedulePerFrame([this](float) { broker->serve(); }, broker.get(), -10, false);
        helper->scheduleUpdates();
        network->authenticateLocalPlayer(nullptr);
    }
    void TearDown() override
    {
        director->getScheduler()->unscheduleUpdate(broker.get());
        helper->unscheduleUpdates();
        BridgeReceiver::set(&state->receiver);
        GCHelper::setSharedInstance(nullptr);
        PlayFixture::TearDown();
        bridge.reset();
        gameCenter.reset();
        helper.reset();
        network.reset();
        broker.reset();
    }

    // Frames until `done` holds; false after `limit` frames.
    bool framesUntil(const std::function<bool()>& done, int limit = 600)
    {
        for (int i = 0; i < limit && !done(); ++i)
            frames(1);
        return done();
    }

    // Signs in, is paired with the peer, wins or loses the election, and opens the online
    // classic round of 4 lines in its countdown.
    GameScene* meet(bool host)
    {
        SingletonState* s = SingletonState::getInstance();
        s->mode = 0;
        s->difficulty = 4;
        EXPECT_TRUE(framesUntil([&] { return network->isAuthenticated() && helper->userAuthenticated(); }));
        helper->quicklyFindMatch(2, 2);
        EXPECT_TRUE(framesUntil([&] { return helper->matchStarted(); }));
        // The peer's election number is below ours exactly when this side hosts; as the guest's
        // answer it sends a second one.
        broker->relay(MatchRecords::random(host ? 1u : 0xFFFFFFFFu, 1, 0, 4));
        if (host)
            broker->relay(MatchRecords::random(1u, 1, 0, 4));
        else
            broker->relay(MatchRecords::gameBegin(4));
        EXPECT_TRUE(framesUntil([&] { return helper->phase() == MatchPhase::Countdown; }));
        EXPECT_EQ(s->isPlayer1, host);
        s->difficulty = 4;
        engine::Scene* roundScene = GameScene::createScene();
        game = static_cast<GameScene*>(roundScene->getChildren().at(0));
        director->replaceScene(roundScene);
        frames(2);
        return game;
    }

    // The round starts as the host's game start arrives (the guest here).
    void startRound()
    {
        broker->relay(MatchRecords::gameStart());
        ASSERT_TRUE(framesUntil([&] { return helper->phase() == MatchPhase::Round; }));
        frames(1);
    }

    // The host sends a block onto the guest's hero on line 0 (copied from line 2): the own hit.
    double ownHit()
    {
        const engine::Sprite* hero = game->getHeroes().at(2);
        broker->relay(MatchRecords::newBlock(hero->getPositionX(), game->getLineY(2) + 20, 40, 40, 2));
        EXPECT_TRUE(framesUntil([&] { return game->isRoundOver(); }, 30));
        return game->getElapsed();
    }

    void toBackground()
    {
        engine::__NotificationCenter::getInstance()->postNotification("TO_BACKGROUND_CALLBACK_NOTIFICATION", nullptr);
    }

    // The game-over records the game sent, as "win <ms>" or "loss <ms>" from its own view.
    std::vector<std::string> gameOversSent(bool host) const
    {
        std::vector<std::string> out;
        for (const std::vector<uint8_t>& r : broker->records()) {
            if (r.size() != 16 || r[0] != kPacketGameOver)
                continue;
            const bool player1Won = r[4] != 0;
            double time = 0;
            std::memcpy(&time, r.data() + 8, sizeof time);
            out.push_back(std::string(player1Won == host ? "win " : "loss ") +
                          std::to_string(MatchSession::millis(time)));
        }
        return out;
    }

    MatchOverLayer* result() const { return dynamic_cast<MatchOverLayer*>(game->getChildByTag(998)); }

    std::unique_ptr<game_test::ScriptedBroker> broker;
    SingletonMatchState matchState;
    std::unique_ptr<BrokerGameNetwork> network;
    std::unique_ptr<GCHelper> helper;
    std::unique_ptr<GameCenter> gameCenter;
    std::unique_ptr<NetworkBridgeReceiver> bridge;
};

TEST_P(MatchSeamTest, TheBrokersMessagesEndTheRoundOnScreenAsTheRulesSay)
{
    const SeamRow& row = GetParam();
    meet(row.host);
    double hit = -1;
    switch (row.script) {
    case Script::SilentBeforeOwnHit:
        startRound();
        frames(180);
        hit = ownHit();
        frames(60);
        broker->peerSilent(3.0);
        break;
    case Script::SilentAfterOwnHit:
        startRound();
        frames(60);
        hit = ownHit();
        frames(240);
        broker->peerSilent(2.0);
        break;
    case Script::CrossedHitsPeerFirst:
    case Script::CrossedHitsPeerLater:
        startRound();
        frames(60);
        hit = ownHit();
        frames(10);
        broker->relay(MatchRecords::gameOver(false, hit + (row.script == Script::CrossedHitsPeerFirst ? -0.5 : 0.5)));
        break;
    case Script::OwnForfeitInCountdown:
        frames(30);
        toBackground();
        frames(10);
        broker->relay(MatchRecords::gameOver(true, 0)); // the host claims the win
        break;
    case Script::PeerForfeitInCountdown:
        frames(30);
        broker->relay(MatchRecords::gameOver(false, 0));
        break;
    case Script::CrossedForfeits:
        frames(30);
        toBackground();
        broker->relay(MatchRecords::gameOver(row.host, 0)); // the peer's own loss at time 0
        break;
    case Script::OwnConnectionLost:
        startRound();
        frames(60);
        broker->cut();
        break;
    }
    ASSERT_TRUE(framesUntil([&] { return result() != nullptr; }, 240)) << "no result shown";
    frames(3); // the last records reach the broker
    MatchOverLayer* shown = result();
    std::vector<std::string> expectedSent;
    for (const std::string& s : row.sent)
        expectedSent.push_back(s == "loss hit" ? "loss " + std::to_string(MatchSession::millis(hit)) : s);
    EXPECT_EQ(gameOversSent(row.host), expectedSent);
    if (row.shown == Shown::NoResult) {
        EXPECT_FALSE(shown->hasResult());
        return;
    }
    ASSERT_TRUE(shown->hasResult());
    SingletonState* s = SingletonState::getInstance();
    EXPECT_EQ(s->player1Won == s->isPlayer1, row.shown == Shown::Win);
    const double expectedTime = row.fromHit ? hit + row.time : row.time;
    EXPECT_NEAR(shown->roundTime, expectedTime, row.fromHit && row.time != 0 ? 0.05 : 1e-9);

    if (row.script == Script::OwnForfeitInCountdown) {
        // Back in the game, RETRY: the host's all-ready and game begin start the next round.
        engine::Node* retry = engine::Node::create();
        retry->setTag(1);
        shown->menuCallback(retry);
        broker->relay(MatchRecords::againAllReady(4));
        broker->relay(MatchRecords::gameBegin(4));
        GameScene* before = game;
        ASSERT_TRUE(framesUntil([&] {
            auto* layer = director->getRunningScene() && !director->getRunningScene()->getChildren().empty()
                              ? dynamic_cast<GameScene*>(director->getRunningScene()->getChildren().at(0))
                              : nullptr;
            return layer && layer != before;
        }, 180)) << "the rematch did not start";
        EXPECT_EQ(helper->droppedRecords(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MatchSeamTest,
    ::testing::Values(
        SeamRow{"SilentBeforeOwnHit", false, Script::SilentBeforeOwnHit, Shown::Win, true, -2.0, {"loss hit"}},
        SeamRow{"SilentAfterOwnHit", false, Script::SilentAfterOwnHit, Shown::Loss, true, 0, {"loss hit"}},
        SeamRow{"CrossedHitsPeerFirst", false, Script::CrossedHitsPeerFirst, Shown::Win, true, 0, {"loss hit"}},
        SeamRow{"CrossedHitsPeerLater", false, Script::CrossedHitsPeerLater, Shown::Loss, true, 0, {"loss hit"}},
        SeamRow{"OwnForfeitInCountdown", false, Script::OwnForfeitInCountdown, Shown::Loss, false, 0, {"loss 0"}},
        SeamRow{"PeerForfeitInCountdown", false, Script::PeerForfeitInCountdown, Shown::Win, false, 0, {"win 0"}},
        SeamRow{"CrossedForfeitsGuest", false, Script::CrossedForfeits, Shown::Win, false, 0, {"loss 0"}},
        SeamRow{"CrossedForfeitsHost", true, Script::CrossedForfeits, Shown::Loss, false, 0, {"loss 0"}},
        SeamRow{"OwnConnectionLost", false, Script::OwnConnectionLost, Shown::NoResult, false, 0, {}}),
    [](const ::testing::TestParamInfo<SeamRow>& info) { return std::string(info.param.name); });

} // namespace
