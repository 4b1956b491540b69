#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/UserDefault.h"
#include "game/play/GameScene.h"
#include "game/results/MatchOverLayer.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"
#include "services/net/MatchRecords.h"
#include "tests/game/LabelTexts.h"
#include "tests/game/SurviveFixture.h"

namespace {

// An online classic round on the guest whose own hero is hit, then whatever the peer's side
// does: the result the screen shows, and when.
class MatchVerdictTest : public game_test::SurviveFixture
{
protected:
    // The guest's round, running, its hero on line 2 hit by a block set on it.
    GameScene* guestHit()
    {
        game_test::MatchHarness& match = meetPeer(false, 0, 4);
        GameScene* g = startRound(4, 0);
        match.start();
        frames(30);
        hitOwnHero(g);
        state->receiver.clear();
        frames(2);
        return g;
    }
    // A block set on the own hero of line 2.
    static void hitOwnHero(GameScene* g)
    {
        const engine::Sprite* hero = g->getHeroes().at(2);
        post("MATCH_ADD_BLOCK", {{"x", std::to_string(hero->getPositionX())},
                                 {"y", std::to_string(g->getLineY(2) + 20)},
                                 {"w", "40"},
                                 {"h", "40"},
                                 {"lineIndex", "2"}});
    }
    MatchOverLayer* resultOf(engine::Node* round) { return dynamic_cast<MatchOverLayer*>(round->getChildByTag(998)); }
};

TEST_F(MatchVerdictTest, AHitIsSentAtOnceAndTheResultWaitsForThePeersRecord)
{
    struct Case
    {
        const char* name;
        // The peer's side: its record (player1Won as sent by the host, the time as an offset from
        // the guest's hit), or a match message; none at all when both are empty.
        const char* claim;
        double offset;
        const char* message;
        int framesAfter;
        int won; // -1: no result shown yet; 2: a result without a verdict
    };
    const Case cases[] = {
        {"the host was hit earlier: the guest wins", "0", -0.5, "", 60, 1},
        {"the host was hit later: the guest loses", "0", 0.5, "", 60, 0},
        {"the same millisecond: the host loses", "0", 0.0, "", 60, 1},
        {"the host stopped on our record", "1", 0.1, "", 60, 0},
        {"no answer yet", "", 0, "", 120, -1},
        {"no answer for long: the loss stands", "", 0, "", 60 * 16, 0},
        {"the host left after the hit", "", 0, "10", 120, 0},
        {"own connection lost: no result", "", 0, "11", 120, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameScene* g = guestHit();
        ASSERT_TRUE(g->isRoundOver());
        const double hitTime = g->getElapsed();
        // The hit goes out at once, as this side's claim of the loss, with its time.
        ASSERT_EQ(state->receiver.count("sendGameOver"), 1);
        EXPECT_EQ(state->receiver.calls().front().rfind("sendGameOver true ", 0), 0u)
            << state->receiver.calls().front();
        if (*c.claim)
            matchCode->peerGameOver(std::string(c.claim) == "1", hitTime + c.offset);
        if (std::string(c.message) == "10")
            matchCode->peerLeaves();
        if (std::string(c.message) == "11")
            matchCode->ownConnectionLost();
        frames(c.framesAfter);
        MatchOverLayer* result = resultOf(g);
        if (c.won == -1) {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        ASSERT_NE(result, nullptr);
        if (c.won == 2) {
            EXPECT_FALSE(result->hasResult());
            EXPECT_EQ(state->receiver.count("sendScoreToPlayer"), 0) << "nothing counted";
            continue;
        }
        EXPECT_TRUE(result->hasResult());
        SingletonState* s = SingletonState::getInstance();
        EXPECT_EQ(s->player1Won == s->isPlayer1 ? 1 : 0, c.won);
        EXPECT_DOUBLE_EQ(result->roundTime, hitTime) << "the score is the own round's time";
        EXPECT_EQ(state->receiver.count("sendGameOver"), 1) << "one game over a round";
    }
}

TEST_F(MatchVerdictTest, AnOpponentGoneSilentLeavesAWinWithNoTimeAfterItWentSilent)
{
    // The guest makes no blocks of its own and is sent none: nothing hits it.
    game_test::MatchHarness& match = meetPeer(false, 0, 4);
    GameScene* g = startRound(4, 0);
    match.start();
    frames(600); // 10 s
    const double elapsed = g->getElapsed();
    match.peerWentSilent(6.0);
    EXPECT_TRUE(g->isRoundOver());
    frames(120);
    MatchOverLayer* result = resultOf(g);
    ASSERT_NE(result, nullptr);
    SingletonState* s = SingletonState::getInstance();
    EXPECT_EQ(s->player1Won, s->isPlayer1);
    EXPECT_NEAR(result->roundTime, elapsed - 6.0, 1e-9);
}

TEST_F(MatchVerdictTest, APeerThatWentSilentOnlyAfterTheOwnHitLeavesALossAtTheHitsTime)
{
    GameScene* g = guestHit();
    ASSERT_TRUE(g->isRoundOver());
    const double hitTime = g->getElapsed();
    // 10 s after the hit the network says the peer has said nothing for 6 s: it was still
    // there when this side was hit.
    frames(600);
    matchCode->peerWentSilent(6.0);
    frames(10);
    MatchOverLayer* result = resultOf(g);
    ASSERT_NE(result, nullptr);
    SingletonState* s = SingletonState::getInstance();
    EXPECT_NE(s->player1Won, s->isPlayer1) << "a loss";
    EXPECT_DOUBLE_EQ(result->roundTime, hitTime);
}

// The opponent tells its counts as the match begins; when it says nothing more after the round
// (it went silent), each side still shows the other's counts as they are, this round added.
TEST_F(MatchVerdictTest, TheOpponentsCountsAreShownAsTheyAreWhenItGoesSilent)
{
    struct Case
    {
        const char* name;
        bool ownHit; // else the peer goes silent mid-round: a win here
        const char* shown;
    };
    const Case cases[] = {
        {"the peer went silent: the winner shows the loser's counts", false, "WIN: 7   LOSE: 4"},
        {"the own hit, then the peer silent: the loser shows the winner's", true, "WIN: 8   LOSE: 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game_test::MatchHarness& match = meetPeer(false, 0, 4);
        match.fromPeer(MatchRecords::score(7, 3));
        GameScene* g = startRound(4, 0);
        match.start();
        frames(30);
        if (c.ownHit) {
            hitOwnHero(g);
            frames(2);
            ASSERT_TRUE(g->isRoundOver());
            frames(600);
        }
        matchCode->peerWentSilent(c.ownHit ? 6.0 : 0.2);
        for (int i = 0; i < 600 && !resultOf(g); ++i)
            frames(1);
        MatchOverLayer* result = resultOf(g);
        ASSERT_NE(result, nullptr);
        frames(2);
        auto* theirs = dynamic_cast<engine::Label*>(result->getChildByTag(MatchOverLayer::OPPONENT_COUNTS));
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(theirs->getString(), c.shown);
    }
}

// The opponent leaves mid-round: the player reads so once, on the round and the result after it.
TEST_F(MatchVerdictTest, AnOpponentLeavingMidRoundIsToldOnce)
{
    game_test::MatchHarness& match = meetPeer(false, 0, 4);
    GameScene* g = startRound(4, 0);
    match.start();
    frames(30);
    match.peerLeaves();
    int most = 0;
    int appeared = 0;
    int before = 0;
    // Through the round's notice, the result that follows it and a while after the notice has
    // gone (it stays some 4.5 s): never two at once, and not once more after the first.
    for (int i = 0; i < 420; ++i) {
        frames(1);
        int n = 0;
        for (const std::string& text : game_test::labelTexts(g->getParent()))
            n += text == "Your opponent left the match.";
        most = std::max(most, n);
        appeared += before == 0 && n > 0;
        before = n;
    }
    ASSERT_NE(resultOf(g), nullptr);
    EXPECT_EQ(most, 1);
    EXPECT_EQ(appeared, 1);
}

} // namespace

namespace {

// A player whose own connection goes mid-round hears it at once, as a notice; the screen without
// a result that follows says it in its title, and from then on the words show once, not twice.
struct LostCase
{
    const char* language;
    const char* words;
};

class MatchLostConnectionScreensTest : public MatchVerdictTest, public ::testing::WithParamInterface<LostCase>
{
protected:
    MatchLostConnectionScreensTest() { language = GetParam().language; }
};

TEST_P(MatchLostConnectionScreensTest, ALostConnectionIsSaidOnceOnTheScreenWithoutAResult)
{
    game_test::MatchHarness& match = meetPeer(false, 0, 4);
    GameScene* g = startRound(4, 0);
    match.start();
    frames(30);
    matchCode->ownConnectionLost();
    const std::string words = GetParam().words;
    auto shown = [&] {
        int n = 0;
        for (const std::string& text : game_test::labelTexts(g->getParent()))
            n += text == words;
        return n;
    };
    frames(2);
    EXPECT_EQ(shown(), 1) << "the notice";
    // Until the screen without a result comes (some 1.6 s), then while the notice would still be up.
    for (int i = 0; i < 600 && !resultOf(g); ++i)
        frames(1);
    MatchOverLayer* result = resultOf(g);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->hasResult());
    frames(10);
    EXPECT_TRUE(frameMatches(std::string("match_no_result_") + GetParam().language));
    for (int i = 0; i < 4 * 60; i += 10) {
        EXPECT_EQ(shown(), 1) << i << " frames after the screen came";
        frames(10);
    }
    // The own connection said lost again, on that screen: still once.
    post("MATCH_GAME_MESSAGE", {{"MessageType", "11"}});
    frames(40);
    EXPECT_EQ(shown(), 1);
}

INSTANTIATE_TEST_SUITE_P(Languages, MatchLostConnectionScreensTest,
                         ::testing::Values(LostCase{"en", "Connection lost. No result for this round."},
                                           LostCase{"zh", "连接已断开，本局不计结果。"}),
                         [](const ::testing::TestParamInfo<LostCase>& info) { return std::string(info.param.language); });

} // namespace
