/*
 * Checks how an online classic round handles the notifications and records that concern the peer:
 * blocks it sends, its jumps, its game over, a retry after it left, its chat bubbles, and whether
 * blocks the host sends still decode on the guest's field. Rounds are built in two ways: classic
 * plus start posts notifications straight to the scene, while matchRound goes through the match
 * code. gameOversSent then reads back what that match code actually put on the wire. Every looped
 * case builds a fresh round, and classic resets the side and the opponent's name first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

#include "engine/base/UserDefault.h"
#include "game/play/GameRandom.h"
#include "game/play/GameScene.h"
#include "game/results/MatchOverLayer.h"
#include "game/state/SingletonState.h"
#include "services/net/MatchRecords.h"
#include "engine/director/Director.h"
#include "tests/game/LabelTexts.h"
#include "tests/game/SurviveFixture.h"

namespace {

using game_test::hasText;

// What an online round does with the notifications the match code posts for the peer's
// records: each is taken only from the side that may send it and while it means something.
class PeerRecordsTest : public game_test::SurviveFixture
{
protected:
    // Sets this side and the opponent's name in the shared state, then starts an n-line round in
    // mode 0. The chat test expects bubble text beginning with this name, as in "You: spam 199".
    GameScene* classic(int n, bool host)
    {
        SingletonState::getInstance()->isPlayer1 = host;
        engine::UserDefault::getInstance()->setStringForKey("OtherPlayNameStr", "You");
        return startRound(n, 0);
    }
    // Posts the start notification with no match code involved, so the round runs without any peer
    // having been met.
    static void start() { post("MATCH_START__NOTIFICATION", {}); }
    // The round over the game's own match code: met as the host or the guest, then started.
    GameScene* matchRound(int n, bool host, bool started = true)
    {
        // The side passed to meetPeer must agree with the one classic stores, or the match code
        // and the scene would disagree about who is the host.
        meetPeer(host, 0, n);
        GameScene* g = classic(n, host);
        // Passing false leaves the round in its countdown; the game-over test uses this for its
        // countdown cases.
        if (started)
            matchCode->start();
        return g;
    }
    // The game-over records this side sent to the peer.
    std::vector<std::vector<uint8_t>> gameOversSent() const
    {
        // Empty when there is no current match.
        std::vector<std::vector<uint8_t>> out;
        if (FakeGameMatch* m = matchCode->local.currentMatch()) {
            for (const std::vector<uint8_t>& r : m->sent()) {
                // Only 16-byte records whose first byte is the game-over kind are kept. The
                // game-over test reads byte 4 of these as the winner flag and bytes 8 to 15 as a
                // double time.
                if (r.size() == 16 && r[0] == kPacketGameOver)
                    out.push_back(r);
            }
        }
        return out;
    }
    static void block(float x, int line)
    {
        // Only x and the line vary; y is fixed at 300 and the size at 40 by 40.
        post("MATCH_ADD_BLOCK",
             {{"x", std::to_string(x)}, {"y", "300"}, {"w", "40"}, {"h", "40"}, {"lineIndex", std::to_string(line)}});
    }
    int blockCount(engine::Node* round, int n)
    {
        int count = 0;
        // The static_cast assumes the round is a PlayScene; the count sums the first n lines, so
        // blocks filed on any of them are included.
        auto* scene = static_cast<PlayScene*>(round);
        for (int k = 0; k < n; ++k)
            count += static_cast<int>(scene->getBlocks(k).size());
        return count;
    }
    MatchOverLayer* resultOf(engine::Node* round) { return dynamic_cast<MatchOverLayer*>(round->getChildByTag(998)); }
};

// The four cases differ in side, start and end; only a guest whose round is running files a
// received block.
TEST_F(PeerRecordsTest, TheGuestTakesBlocksOnlyWhileItsRoundRunsAndTheHostNever)
{
    struct Case
    {
        const char* when;
        bool host;
        bool started;
        bool over;
        int blocks; // after one received block (the guest files it on two lines)
    };
    const Case cases[] = {
        {"guest in the round", false, true, false, 2},
        {"guest in the countdown", false, false, false, 0},
        {"guest after its round", false, true, true, 0},
        {"host in the round", true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        GameScene* g = classic(4, c.host);
        if (c.started)
            start();
        g->unscheduleUpdate(); // the host's own blocks are not counted
        // Ending the round through the game-over notification before the block arrives makes this
        // the "after its round" case.
        if (c.over)
            post("MATCH_GAME_OVER", {{"player1Won", "0"}, {"useTime", "0"}});
        // The block count is compared as a difference, so blocks the round already had are left
        // out of the result.
        const int before = blockCount(g, 4);
        block(900, 2);
        EXPECT_EQ(blockCount(g, 4) - before, c.blocks);
    }
}

// The host's peer lines are 2 and 3 and the guest's are 0 and 1. A jump aimed at one of this
// side's own heroes must leave its tag unchanged.
TEST_F(PeerRecordsTest, ThePeerJumpsOnlyItsOwnHeroesInClassic)
{
    for (bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "guest");
        GameScene* g = classic(4, host);
        start();
        for (int line = 0; line < 4; ++line) {
            post("MATCH_PLAY_JUMP", {{"heroIndex", std::to_string(line)}});
            const bool peersLine = host ? line >= 2 : line < 2;
            EXPECT_EQ(g->getHeroes().at(line)->getTag() == GameScene::kJumpingTag, peersLine) << line;
        }
    }
}

TEST_F(PeerRecordsTest, APeersGameOverBeforeAnyHitHereIsAWinWithTheLocalTimeInTheCountdownToo)
{
    for (bool host : {true, false}) {
        for (bool inCountdown : {true, false}) {
            // Three nested loops give eight cases: each side, in the countdown or running, told
            // either winner flag.
            for (const char* claim : {"0", "1"}) {
                SCOPED_TRACE(testing::Message() << (host ? "host" : "guest") << (inCountdown ? " in the countdown" : "")
                                                << " told player1Won " << claim);
                GameScene* g = matchRound(4, host, !inCountdown);
                if (!inCountdown)
                    frames(30);
                state->receiver.clear();
                // The sender gave up, or was hit, before anything happened here.
                matchCode->peerGameOver(std::string(claim) == "1", inCountdown ? 0.0 : 0.2);
                ASSERT_TRUE(g->isRoundOver());
                ASSERT_NE(resultOf(g), nullptr);
                EXPECT_EQ(g->getChildByTag(997), nullptr) << "the countdown goes";
                SingletonState* s = SingletonState::getInstance();
                // A win for this side whatever flag the peer sent, because nothing had hit it
                // here.
                EXPECT_EQ(s->player1Won, s->isPlayer1);
                // The shown time is this side's own elapsed time, not the peer's.
                EXPECT_DOUBLE_EQ(resultOf(g)->roundTime, g->getElapsed());
                // The match answers that this side stopped there and claims the win.
                const std::vector<std::vector<uint8_t>> answers = gameOversSent();
                ASSERT_EQ(answers.size(), 1u);
                // The flag is set only when this side is the host, since it says whether player 1
                // won.
                EXPECT_EQ(answers[0][4] != 0, host) << "the winner flag names this side";
                double time = 0;
                // memcpy reads the double from bytes 8 to 15 without an unaligned pointer cast.
                std::memcpy(&time, answers[0].data() + 8, sizeof time);
                EXPECT_NEAR(time, g->getElapsed(), 0.0006);
            }
        }
    }
}

// Difficulty 6 is set mid-round, yet the leaderboard follows the 4 lines played. The first key
// gets the elapsed time and the second keeps its default of 0.
TEST_F(PeerRecordsTest, TheResultKeepsTheLeaderboardOfTheLinesPlayed)
{
    GameScene* g = matchRound(4, true);
    frames(30);
    SingletonState::getInstance()->difficulty = 6; // a difficulty that reached the state mid-round
    matchCode->peerGameOver(false, 0.2);
    ASSERT_NE(resultOf(g), nullptr);
    EXPECT_DOUBLE_EQ(engine::UserDefault::getInstance()->getDoubleForKey("Korvanth.HellOnline", 0), g->getElapsed());
    EXPECT_DOUBLE_EQ(engine::UserDefault::getInstance()->getDoubleForKey("Korvanth.DevilOnline", 0), 0);
}

TEST_F(PeerRecordsTest, RetryAfterThePeerAskedAgainAndLeftStartsNothing)
{
    GameScene* g = matchRound(4, true);
    frames(5);
    matchCode->peerGameOver(true, 0);
    MatchOverLayer* layer = resultOf(g);
    ASSERT_NE(layer, nullptr);
    // The flag and the two messages are set before the receiver is cleared, so the counts below
    // cover only what the retry causes.
    SingletonState::getInstance()->peerWantsAgain = true;
    post("MATCH_GAME_MESSAGE", {{"MessageType", "5"}});
    post("MATCH_GAME_MESSAGE", {{"MessageType", "10"}});
    state->receiver.clear();
    // A bare node tagged RETRY is passed to menuCallback as its sender.
    engine::Node* retry = engine::Node::create();
    retry->setTag(MatchOverLayer::RETRY);
    layer->menuCallback(retry);
    // 120 frames leave two seconds for any delayed send or scene change to show up.
    frames(120);
    EXPECT_EQ(state->receiver.count("sendAgain"), 0);
    EXPECT_EQ(state->receiver.count("sendGameBegin"), 0);
    EXPECT_EQ(layer->getChildByTag(9999), nullptr) << "no wait for a peer who left";
    EXPECT_EQ(director->getRunningScene(), g->getParent()) << "no round alone";
}

TEST_F(PeerRecordsTest, OnlyAFewChatBubblesAreAliveAtOnce)
{
    GameScene* g = matchRound(4, true);
    matchCode->peerGameOver(true, 0);
    MatchOverLayer* layer = resultOf(g);
    ASSERT_NE(layer, nullptr);
    // All 200 messages arrive within one frame, well over the bubble limit.
    for (int i = 0; i < 200; ++i)
        post("MATCH_GAME_MESSAGE", {{"MessageType", "4"}, {"PlayerMessage", "spam " + std::to_string(i)}});
    // One bubble is laid out a frame; those that waited are the newest.
    frames(4);
    int bubbles = 0;
    for (engine::Node* child : layer->getChildren())
        bubbles += child->getTag() == SingletonState::kMessageBubbleTag;
    // After 4 frames exactly kMaxMessageBubbles remain, and the newest message is among them.
    EXPECT_EQ(bubbles, static_cast<int>(SingletonState::kMaxMessageBubbles));
    EXPECT_TRUE(hasText(layer, "You: spam 199"));
}

TEST_F(PeerRecordsTest, EveryBlockTheHostSendsOnThePortraitFieldIsOneTheGuestTakes)
{
    // Seeds whose first frame of a six-line round spawns on all three of the host's lines, each
    // pushing the spawn point further out: blocks beyond four field widths.
    for (uint32_t seed : {3568u, 36642u, 41809u}) {
        SCOPED_TRACE(seed);
        GameScene* g = classic(6, true);
        state->receiver.clear();
        // Seeding just before generateBlocks fixes which blocks the host's first frame spawns.
        GameRandom::seed(seed);
        g->generateBlocks();
        // The guest's context matches this round: mode 0, 6 lines, and a 680 by 1136 portrait
        // field.
        MatchRecords::Context guest;
        guest.mode = 0;
        guest.difficulty = 6;
        guest.fieldWidth = 680;
        guest.fieldHeight = 1136;
        float furthest = 0;
        int sent = 0;
        for (const std::string& call : state->receiver.calls()) {
            float x = 0, y = 0, w = 0, h = 0;
            int line = -1;
            // Calls other than a full five-field sendNewBlock are skipped.
            if (std::sscanf(call.c_str(), "sendNewBlock %f %f %f %f %d", &x, &y, &w, &h, &line) != 5)
                continue;
            ++sent;
            furthest = std::max(furthest, x);
            // Each sent block is encoded as the record the host sends and decoded as the guest
            // would; decode must accept x beyond 4 * 680 = 2720.
            const std::vector<uint8_t> record = MatchRecords::newBlock(x, y, w, h, line);
            MatchRecords::Record r;
            std::string why;
            EXPECT_TRUE(MatchRecords::decode(record.data(), record.size(), guest, r, why)) << call << ": " << why;
        }
        EXPECT_EQ(sent, 3);
        EXPECT_GT(furthest, 4 * 680);
    }
}

} // namespace

