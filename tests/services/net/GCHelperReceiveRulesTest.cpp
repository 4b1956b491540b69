#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/UserDefault.h"
#include "services/net/FakeGameNetwork.h"
#include "services/net/GCHelper.h"
#include "services/net/MatchRecords.h"
#include "tests/services/net/NetTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using net_test::NotificationLog;
using net_test::TestMatchState;

constexpr uint32_t kOurNumber = 1000;

// One device with its helper, and a peer whose records the test writes itself: the device is
// brought to a role and a phase by the records an honest peer would send.
class ReceiveRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeGameNetwork::pair(net, peer);
        helper = std::make_unique<GCHelper>(net, state, [] { return kOurNumber; });
        helper->setFieldSize(680, 1136);
        helper->setPlayId("me");
        state._mode = 0;
        state._difficulty = 4;
    }
    void TearDown() override { engine::UserDefault::destroyInstance(); }

    void fromPeer(const Bytes& record)
    {
        ASSERT_NE(net.currentMatch(), nullptr);
        net.currentMatch()->receive(record, "peer");
        helper->update(0);
    }
    // The match is made and looked up; nobody has sent a random record yet.
    void matched()
    {
        helper->quicklyFindMatch(2, 2);
        MatchRequest request;
        request.playerGroup = state._mode;
        peer.findMatch(request, [](std::shared_ptr<GameMatch>, const NetError&) {});
        for (int i = 0; i < 4 && !helper->matchStarted(); ++i)
            helper->update(0);
        ASSERT_TRUE(helper->matchStarted());
    }
    uint32_t peerNumber(bool host) const { return host ? kOurNumber - 1 : kOurNumber + 1; }
    // Brings the device to the role and phase, as an honest peer and the local game would.
    void reach(bool host, MatchPhase phase)
    {
        matched();
        fromPeer(MatchRecords::random(peerNumber(host), 2, 0, 4));
        ASSERT_EQ(state.isPlayer1(), host);
        if (phase != MatchPhase::Lobby) {
            if (host)
                fromPeer(MatchRecords::random(peerNumber(host), 2, 0, 4)); // the guest's answer
            else
                fromPeer(MatchRecords::gameBegin(4));
        }
        if (phase == MatchPhase::Round || phase == MatchPhase::Result) {
            if (host)
                helper->sendGameStart();
            else
                fromPeer(MatchRecords::gameStart());
        }
        if (phase == MatchPhase::Result)
            helper->sendGameOver(!host, 0.5); // our own hero was hit
        ASSERT_EQ(helper->phase(), phase);
        ASSERT_EQ(helper->droppedRecords(), 0);
    }

    FakeGameNetwork net{"me", "Me"};
    FakeGameNetwork peer{"peer", "Peer"};
    TestMatchState state;
    std::unique_ptr<GCHelper> helper;
    NotificationLog log;
};

// What an honest peer would send of each kind, by the local role (the peer has the other).
struct Kind
{
    const char* name;
    Bytes (*record)(bool localHost);
    // The phases Lobby, Countdown, Round, Result in which the record is taken: a letter where it
    // is, a dot where it is dropped. First with the local device hosting, then as the guest.
    const char* hostTakes;
    const char* guestTakes;
};

const Kind kKinds[] = {
    {"random", [](bool h) { return MatchRecords::random(h ? 1 : 5000, 2, 0, 4); }, "L...", "L..."},
    // On the result a game begin or an all-ready needs the guest's own RETRY first (see
    // OnTheResultTheGuestTakesAGameBeginOnlyAfterItsOwnRequestAndTheAllReady); the result here
    // is the one right after the round.
    {"gameBegin", [](bool) { return MatchRecords::gameBegin(4); }, "....", "L..."},
    {"gameStart", [](bool) { return MatchRecords::gameStart(); }, "....", ".C.."},
    {"newBlock", [](bool) { return MatchRecords::newBlock(700, 300, 50, 50, 2); }, "....", "..R."},
    // The sender's own line: the guest owns lines 2 and 3 of four, the host 0 and 1.
    {"moveHero", [](bool h) { return MatchRecords::moveHero(h ? 2 : 0); }, ".CR.", ".CR."},
    {"jumpToLine", [](bool h) { return MatchRecords::jumpToLine(h ? 3 : 1, false); }, ".CR.", ".CR."},
    // In the countdown the sender gave up; on the result (after our own) the records crossed.
    {"gameOver", [](bool) { return MatchRecords::gameOver(false, 0); }, ".CRX", ".CRX"},
    {"again", [](bool) { return MatchRecords::again(); }, "...X", "...X"},
    {"cancelAgain", [](bool) { return MatchRecords::cancelAgain(); }, "...X", "...X"},
    {"againAllReady", [](bool) { return MatchRecords::againAllReady(4); }, "....", "...."},
    // As the match begins (to know a silent opponent's tally), and after each result.
    {"score", [](bool) { return MatchRecords::score(3, 4); }, "LC.X", "LC.X"},
    {"chat", [](bool) { return MatchRecords::chat("gg"); }, "...X", "...X"},
};

struct RuleCase
{
    const Kind* kind;
    bool host;
    MatchPhase phase;
};

std::vector<RuleCase> allCases()
{
    std::vector<RuleCase> cases;
    for (const Kind& kind : kKinds)
        for (bool host : {true, false})
            for (MatchPhase phase : {MatchPhase::Lobby, MatchPhase::Countdown, MatchPhase::Round, MatchPhase::Result})
                cases.push_back({&kind, host, phase});
    return cases;
}

const char* phaseName(MatchPhase p)
{
    switch (p) {
    case MatchPhase::Lobby: return "Lobby";
    case MatchPhase::Countdown: return "Countdown";
    case MatchPhase::Round: return "Round";
    case MatchPhase::Result: return "Result";
    }
    return "?";
}

class ReceiveRuleTable : public ReceiveRules, public ::testing::WithParamInterface<RuleCase>
{
};

TEST_P(ReceiveRuleTable, EachRecordIsTakenOnlyFromTheRoleAndInThePhaseThatSendIt)
{
    const RuleCase c = GetParam();
    reach(c.host, c.phase);
    const char* takes = c.host ? c.kind->hostTakes : c.kind->guestTakes;
    const bool expected = takes[static_cast<int>(c.phase)] != '.';
    log.clear();
    fromPeer(c.kind->record(c.host));
    EXPECT_EQ(helper->droppedRecords() == 0, expected);
    if (!expected) {
        EXPECT_TRUE(log.all().empty()) << "a refused record posts nothing";
        EXPECT_EQ(state.difficulty(), 4);
    }
}

INSTANTIATE_TEST_SUITE_P(, ReceiveRuleTable, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                             return std::string(info.param.kind->name) + (info.param.host ? "_Host_" : "_Guest_") +
                                    phaseName(info.param.phase);
                         });

TEST_F(ReceiveRules, InClassicAMoveIsTakenOnlyForALineOfTheSender)
{
    struct Case
    {
        bool host;
        int line;
        bool taken;
    };
    // Four lines: the host owns 0 and 1, the guest 2 and 3.
    const Case cases[] = {{true, 0, false}, {true, 1, false}, {true, 2, true}, {true, 3, true},
                          {false, 0, true}, {false, 1, true}, {false, 2, false}, {false, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.host ? "host" : "guest") << " line " << c.line);
        SetUp();
        reach(c.host, MatchPhase::Round);
        log.clear();
        fromPeer(MatchRecords::moveHero(c.line));
        EXPECT_EQ(log.count("MATCH_PLAY_JUMP"), c.taken ? 1 : 0);
        helper.reset();
    }
}

TEST_F(ReceiveRules, AGameOverPassesOnTheSendersClaimAndTimeForTheVerdict)
{
    for (bool host : {true, false}) {
        for (bool claim : {true, false}) {
            SCOPED_TRACE(testing::Message() << (host ? "host" : "guest") << " told player 1 won: " << claim);
            SetUp();
            reach(host, MatchPhase::Round);
            helper->update(5);
            log.clear();
            fromPeer(MatchRecords::gameOver(claim, 1.234));
            const net_test::Posted* over = log.last("MATCH_GAME_OVER");
            ASSERT_NE(over, nullptr);
            // The round's verdict is made from this claim and the own record (MatchSession).
            EXPECT_EQ((*over)["player1Won"], claim ? "1" : "0");
            EXPECT_EQ((*over)["useTime"], "1.234");
            EXPECT_EQ(helper->phase(), MatchPhase::Result);
            helper.reset();
        }
    }
}

TEST_F(ReceiveRules, AGameOverInTheCountdownIsTakenOnceAndOneCrossingTheOwnIsTakenToo)
{
    reach(false, MatchPhase::Result);
    // This side asks again, the host readies both and the next round begins.
    helper->sendAgain();
    fromPeer(MatchRecords::again());
    fromPeer(MatchRecords::againAllReady(4));
    fromPeer(MatchRecords::gameBegin(4));
    ASSERT_EQ(helper->phase(), MatchPhase::Countdown);
    log.clear();
    fromPeer(MatchRecords::gameOver(false, 0)); // the host gave up in the countdown
    EXPECT_EQ(log.count("MATCH_GAME_OVER"), 1);
    EXPECT_EQ(helper->phase(), MatchPhase::Result);
    fromPeer(MatchRecords::gameOver(false, 0)); // a second one of the same round
    EXPECT_EQ(log.count("MATCH_GAME_OVER"), 1);

    // Records that cross: our own game over went first, the peer's is still taken.
    helper.reset();
    SetUp();
    reach(true, MatchPhase::Round);
    helper->update(3);
    helper->sendGameOver(false, 2.5);
    ASSERT_EQ(helper->phase(), MatchPhase::Result);
    log.clear();
    fromPeer(MatchRecords::gameOver(true, 2.4));
    EXPECT_EQ(log.count("MATCH_GAME_OVER"), 1);
}

TEST_F(ReceiveRules, OnTheResultTheGuestTakesAGameBeginOnlyAfterItsOwnRequestAndTheAllReady)
{
    reach(false, MatchPhase::Result);
    log.clear();
    // The host alone cannot start a round on a guest that never pressed RETRY.
    fromPeer(MatchRecords::gameBegin(6));
    EXPECT_EQ(log.count("MATCH_READY__NOTIFICATION"), 0);
    fromPeer(MatchRecords::againAllReady(6));
    fromPeer(MatchRecords::gameBegin(6));
    EXPECT_EQ(log.count("MATCH_READY__NOTIFICATION"), 0);
    EXPECT_EQ(helper->phase(), MatchPhase::Result);
    // RETRY, then a game begin without the all-ready: still not.
    helper->sendAgain();
    fromPeer(MatchRecords::gameBegin(6));
    EXPECT_EQ(log.count("MATCH_READY__NOTIFICATION"), 0);
    // A withdrawn request withdraws the consent as well.
    fromPeer(MatchRecords::againAllReady(6));
    helper->sendCancelAgain();
    fromPeer(MatchRecords::gameBegin(6));
    EXPECT_EQ(log.count("MATCH_READY__NOTIFICATION"), 0);
    // RETRY, the all-ready, then the game begin: the round starts.
    helper->sendAgain();
    fromPeer(MatchRecords::againAllReady(6));
    fromPeer(MatchRecords::gameBegin(6));
    EXPECT_EQ(log.count("MATCH_READY__NOTIFICATION"), 1);
    EXPECT_EQ(helper->phase(), MatchPhase::Countdown);
}

TEST_F(ReceiveRules, TheHeroSentInTheElectionRecordIsOneOfTheEight)
{
    struct Case
    {
        int stored;
        int sent;
    };
    for (const Case& c : {Case{8, 7}, Case{-3, 0}, Case{5, 5}}) {
        SCOPED_TRACE(c.stored);
        SetUp();
        engine::UserDefault::getInstance()->setIntegerForKey("KUserLikeHero", c.stored);
        matched();
        helper->update(1.3f); // the automatch's random record goes 1.2 s after the lookup
        ASSERT_NE(net.currentMatch(), nullptr);
        ASSERT_FALSE(net.currentMatch()->sent().empty());
        EXPECT_EQ(net.currentMatch()->sent().front(), MatchRecords::random(kOurNumber, c.sent, 0, 4));
        helper.reset();
        engine::UserDefault::destroyInstance();
    }
}

TEST_F(ReceiveRules, AnInviterTakesTheElectionOfAPlayerStillInASinglePlayerMode)
{
    matched();
    fromPeer(MatchRecords::random(peerNumber(true), 3, 2, 5)); // the invited player was in survive
    EXPECT_EQ(helper->droppedRecords(), 0);
    EXPECT_TRUE(helper->receivedRandom());
    EXPECT_EQ(state.mode(), 0); // the inviter keeps its own mode
}

TEST_F(ReceiveRules, APeerThatLeftTakesItsRequestToPlayAgainWithIt)
{
    reach(true, MatchPhase::Result);
    fromPeer(MatchRecords::again());
    ASSERT_TRUE(state.peerWantsAgain);
    net.currentMatch()->dropPeer();
    helper->update(0);
    EXPECT_EQ(helper->match(), nullptr);
    EXPECT_FALSE(state.peerWantsAgain);
    EXPECT_EQ(helper->phase(), MatchPhase::Lobby);
}

// ---- invitations ----

class Invitations : public ReceiveRules
{
protected:
    void SetUp() override
    {
        ReceiveRules::SetUp();
        net.scriptAuthentication({});
        net.authenticateLocalPlayer(nullptr);
        helper->update(0);
        ASSERT_TRUE(helper->userAuthenticated());
    }
};

class InvitationsInAMatch : public Invitations, public ::testing::WithParamInterface<MatchPhase>
{
};

TEST_P(InvitationsInAMatch, AnInvitationDuringAMatchIsDeclinedAndTheMatchGoesOn)
{
    reach(false, GetParam());
    GameMatch* before = helper->match();
    log.clear();
    net.receiveInvitationFromPeer();
    helper->update(0);
    EXPECT_EQ(helper->match(), before);
    EXPECT_FALSE(helper->hasInvitationOffer());
    EXPECT_EQ(net.invitationMatchmakerCount(), 0);
    EXPECT_EQ(log.kinds(kMatchEnded), 0);
    EXPECT_EQ(log.count("MATCH_INVITATION"), 0);
}

INSTANTIATE_TEST_SUITE_P(, InvitationsInAMatch,
                         ::testing::Values(MatchPhase::Lobby, MatchPhase::Countdown, MatchPhase::Round,
                                           MatchPhase::Result),
                         [](const ::testing::TestParamInfo<MatchPhase>& info) { return phaseName(info.param); });

TEST_F(Invitations, OutsideAMatchAnInvitationIsAnOfferThePlayerTakesOrTurnsDown)
{
    net.receiveInvitationFromPeer();
    helper->update(0);
    ASSERT_EQ(log.count("MATCH_INVITATION"), 1);
    EXPECT_EQ((*log.last("MATCH_INVITATION"))["PlayerName"], "Peer");
    EXPECT_TRUE(helper->hasInvitationOffer());
    EXPECT_EQ(net.invitationMatchmakerCount(), 0) << "nothing is taken without the player";

    helper->declineInvitation();
    helper->acceptInvitation();
    EXPECT_EQ(net.invitationMatchmakerCount(), 0);

    net.receiveInvitationFromPeer();
    helper->update(0);
    helper->acceptInvitation();
    EXPECT_EQ(net.invitationMatchmakerCount(), 1);
    EXPECT_TRUE(helper->isPendingInviteMatch());
}

TEST_F(ReceiveRules, CancellingASearchCancelsTheMatchmakersToo)
{
    helper->findMatch(2, 2);
    ASSERT_TRUE(net.isSearching());
    const int dismissed = net.dismissCount();
    helper->cancelMatchRequest();
    EXPECT_FALSE(net.isSearching());
    EXPECT_EQ(net.dismissCount(), dismissed + 1);
}

// ---- floods ----

TEST_F(ReceiveRules, RecordsAreReadABoundedNumberAFrameAndASecond)
{
    reach(false, MatchPhase::Round);
    const int before = helper->handledRecords();
    // 300 honest jumps at once: read over frames, never more than the bounds allow.
    for (int i = 0; i < 300; ++i)
        net.currentMatch()->receive(MatchRecords::moveHero(i % 2), "peer");
    int read = 0;
    int frames = 0;
    int inFirstSecond = 0;
    while (read < 300 && frames < 1000) {
        const int was = helper->handledRecords();
        helper->update(1.0f / 60);
        ++frames;
        const int now = helper->handledRecords();
        EXPECT_LE(now - was, GCHelper::kRecordsPerFrame);
        if (frames <= 59)
            inFirstSecond += now - was;
        read = now - before;
    }
    EXPECT_EQ(read, 300) << "an honest burst is read in full";
    EXPECT_LE(inFirstSecond, GCHelper::kRecordsPerSecond);
    EXPECT_NE(helper->match(), nullptr) << "and the match goes on";
    EXPECT_EQ(log.count("MATCH_PLAY_JUMP"), 300);
}

TEST_F(ReceiveRules, APeerFarOverTheRateEndsItsMatchWithBoundedWork)
{
    reach(false, MatchPhase::Round);
    const int before = helper->handledRecords();
    log.clear();
    for (int i = 0; i < 20000; ++i)
        net.currentMatch()->receive(MatchRecords::newBlock(700, 300, 50, 50, 2), "peer");
    helper->update(1.0f / 60);
    EXPECT_LE(helper->handledRecords() - before, GCHelper::kRecordsPerFrame);
    EXPECT_LE(log.count("MATCH_ADD_BLOCK"), GCHelper::kRecordsPerFrame);
    EXPECT_EQ(helper->match(), nullptr);
    EXPECT_EQ(helper->queuedRecords(), 0u);
    EXPECT_EQ(log.kinds(kMatchEnded), 1);
}

TEST_F(ReceiveRules, DroppedRecordsFillOnlyAFewLogLines)
{
    reach(false, MatchPhase::Round);
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 10; ++frame) {
        for (int i = 0; i < 10; ++i)
            net.currentMatch()->receive(MatchRecords::gameBegin(4), "peer");
        helper->update(1.0f / 60);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(helper->droppedRecords(), 100);
    size_t lines = 0;
    for (char ch : out)
        lines += ch == '\n';
    EXPECT_LE(lines, 11u);
}

} // namespace

namespace {

TEST_F(Invitations, OneOfferAtATimeLaterOnesAreTurnedDownUnseenAndTheLogStaysBounded)
{
    net.receiveInvitationFromPeer();
    helper->update(0);
    ASSERT_EQ(log.count("MATCH_INVITATION"), 1);
    for (int i = 0; i < 200; ++i) {
        net.receiveInvitationFromPeer();
        helper->update(0);
    }
    EXPECT_EQ(log.count("MATCH_INVITATION"), 1) << "the popup is not built again";
    EXPECT_TRUE(helper->hasInvitationOffer()) << "the first offer still stands";
    // Once it is answered, the next one is offered.
    helper->declineInvitation();
    net.receiveInvitationFromPeer();
    helper->update(0);
    EXPECT_EQ(log.count("MATCH_INVITATION"), 2);
}

} // namespace

namespace {

TEST_F(ReceiveRules, InClassicAPeerMovesOnlyTheLinesItOwnsAtEveryLineCount)
{
    for (int n = 2; n <= 6; ++n) {
        for (bool host : {true, false}) {
            helper.reset();
            SetUp();
            reach(host, MatchPhase::Round);
            state.setDifficulty(n);
            for (int line = 0; line < n; ++line) {
                SCOPED_TRACE(testing::Message() << n << " lines, " << (host ? "host" : "guest") << ", line " << line);
                const int droppedBefore = helper->droppedRecords();
                fromPeer(MatchRecords::moveHero(line));
                // The host owns the lower half (lines below n/2), the guest the rest.
                const bool peersLine = host ? line >= n / 2 : line < n / 2;
                EXPECT_EQ(helper->droppedRecords() == droppedBefore, peersLine);
            }
        }
    }
}

} // namespace
