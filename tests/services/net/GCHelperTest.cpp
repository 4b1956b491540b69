#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/base/Data.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/UserDefault.h"
#include "engine/renderer/Image.h"
#include "services/net/FakeGameNetwork.h"
#include "services/net/GCHelper.h"
#include "services/net/MatchRecords.h"
#include "services/net/NoGameNetwork.h"
#include "services/net/PastOpponents.h"
#include "tests/services/net/MalformedRecords.h"
#include "tests/services/net/NetTestSupport.h"
#include "tests/support/JpegQuantum.h"

namespace {

using Bytes = std::vector<uint8_t>;
using net_test::NotificationLog;
using net_test::TestMatchState;

constexpr float kFrame = 1.0f / 60;

// One device: its network, its shared state and its match helper.
struct Device
{
    Device(const std::string& id, const std::string& alias, uint32_t number) : net(id, alias)
    {
        helper = std::make_unique<GCHelper>(net, state, [number] { return number; });
        helper->setFieldSize(1136, 640);
        helper->setPlayId(id);
    }
    FakeGameMatch* match() const { return net.currentMatch(); }
    // The blocks this device sent, by type word.
    int sentOfType(uint32_t type) const
    {
        int n = 0;
        if (match()) {
            for (const Bytes& b : match()->sent())
                n += b.size() >= 4 && b[0] == type && b[1] == 0 && b[2] == 0 && b[3] == 0;
        }
        return n;
    }

    FakeGameNetwork net;
    TestMatchState state;
    std::unique_ptr<GCHelper> helper;
};

class GCHelperTest : public ::testing::Test
{
protected:
    void SetUp() override { FakeGameNetwork::pair(a.net, b.net); }
    void TearDown() override { engine::UserDefault::destroyInstance(); }

    void frame(float dt = kFrame)
    {
        a.helper->update(dt);
        b.helper->update(dt);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
    // Both search by automatch and play until both have switched to the play scene.
    // Bob signed in, and Alice's invitation offered to him.
    void offerFromAliceToBob()
    {
        b.net.scriptAuthentication({});
        b.net.authenticateLocalPlayer(nullptr);
        b.helper->update(0);
        b.helper->authenticationChanged();
        b.net.receiveInvitationFromPeer();
        b.helper->update(0);
    }

    void establish()
    {
        a.helper->quicklyFindMatch(2, 2);
        b.helper->quicklyFindMatch(2, 2);
        frames(120);
        ASSERT_EQ(log.count("MATCH_READY__NOTIFICATION"), 2);
        ASSERT_NE(a.state.isPlayer1(), b.state.isPlayer1());
    }

    NotificationLog log;
    Device a{"alice", "Alice", 0x80000000u};
    Device b{"bob", "Bob", 0x7FFFFFFFu};
};

TEST_F(GCHelperTest, AutomatchSendsTheFirstRandomRecordOnly1_2SecondsAfterTheLookup)
{
    a.net.setPhoto({}); // no photo: nothing written
    a.helper->quicklyFindMatch(2, 2);
    b.helper->quicklyFindMatch(2, 2);
    EXPECT_EQ(a.net.lastRequest().playerGroup, 0);
    frame(); // matched
    frame(); // looked up
    ASSERT_TRUE(a.helper->matchStarted());
    EXPECT_EQ(log.kinds(kMatchPlayersFound), 2);
    EXPECT_EQ(engine::UserDefault::getInstance()->getStringForKey("OtherPlayNameStr"), "Alice"); // b looked last
    ASSERT_NE(a.match(), nullptr);
    EXPECT_TRUE(a.match()->sent().empty());

    a.helper->update(1.19f);
    EXPECT_TRUE(a.match()->sent().empty());
    a.helper->update(0.02f);
    ASSERT_EQ(a.match()->sent().size(), 1u);
    EXPECT_EQ(a.match()->sent()[0], MatchRecords::random(0x80000000u, 0, 0, 4));
}

TEST_F(GCHelperTest, MatchmakerViewSendsTheRandomRecordAtOnce)
{
    a.state.setMode(100);
    a.helper->findMatch(2, 2);
    EXPECT_EQ(a.net.matchmakerCount(), 1);
    EXPECT_EQ(a.net.lastRequest().playerGroup, 100);
    b.helper->authenticationChanged(); // not signed in: no invitation handler
    b.net.scriptAuthentication({});
    b.net.authenticateLocalPlayer(nullptr);
    b.helper->update(0); // signed in: the handler is installed
    ASSERT_TRUE(b.helper->userAuthenticated());
    b.net.receiveInvitationFromPeer();
    b.helper->update(0); // invitation: offered to the player, who takes it
    b.helper->acceptInvitation();
    EXPECT_EQ(b.net.invitationMatchmakerCount(), 1);
    EXPECT_TRUE(b.helper->isPendingInviteMatch());
    frame(); // found
    a.helper->update(0); // looked up: the random record goes at once
    ASSERT_NE(a.match(), nullptr);
    EXPECT_EQ(a.sentOfType(kPacketRandom), 1);
    b.helper->update(0);
    ASSERT_NE(b.match(), nullptr);
    ASSERT_FALSE(b.match()->sent().empty());
    EXPECT_EQ(b.match()->sent()[0], MatchRecords::random(0x7FFFFFFFu, 0, 0, 4));
}

TEST_F(GCHelperTest, InvitedPlayerAdoptsTheInvitersModeAndDifficulty)
{
    a.state.setMode(100);
    a.state.setDifficulty(5);
    b.state.setMode(0);
    b.state.setDifficulty(4);
    b.net.scriptAuthentication({});
    b.net.authenticateLocalPlayer(nullptr);
    b.helper->update(0);
    a.helper->findMatch(2, 2);
    b.net.receiveInvitationFromPeer();
    b.helper->update(0);
    b.helper->acceptInvitation();
    frames(60);
    EXPECT_EQ(b.state.mode(), 100);
    EXPECT_EQ(log.count("MATCH_READY__NOTIFICATION"), 2);
    // The host drew the match's difficulty; the guest plays it.
    EXPECT_EQ(b.state.difficulty(), a.state.difficulty());
    // The inviter keeps its own choice.
    EXPECT_EQ(a.state.mode(), 100);
}

TEST_F(GCHelperTest, ARandomRecordCarryingTheLocalIdIsIgnoredAfterTheAdoptionStep)
{
    b.net.scriptAuthentication({});
    b.net.authenticateLocalPlayer(nullptr);
    b.helper->update(0);
    a.helper->findMatch(2, 2);
    b.net.receiveInvitationFromPeer();
    b.helper->update(0);
    b.helper->acceptInvitation();
    frame();
    b.helper->update(0); // found, lookup asked
    ASSERT_NE(b.match(), nullptr);
    b.match()->receive(MatchRecords::random(5, 3, 100, 6), "bob");
    b.helper->update(0);
    EXPECT_EQ(b.state.mode(), 100); // adopted
    EXPECT_EQ(b.state.difficulty(), 6);
    EXPECT_FALSE(b.helper->receivedRandom()); // but not taken as the opponent's number
    EXPECT_EQ(b.state.hostDecisions, 0);
    EXPECT_EQ(b.state.opponentHero, -1);
}

struct Election
{
    uint32_t alice;
    uint32_t bob;
    bool aliceHosts;
};

class GCHelperElection : public ::testing::TestWithParam<Election>
{
};

TEST_P(GCHelperElection, TheLargerUnsignedNumberHostsAndOneGameBeginGoesOut)
{
    const Election e = GetParam();
    NotificationLog log;
    Device a("alice", "Alice", e.alice);
    Device b("bob", "Bob", e.bob);
    FakeGameNetwork::pair(a.net, b.net);
    a.state.draws = {6};
    b.state.draws = {4};
    a.helper->quicklyFindMatch(2, 2);
    b.helper->quicklyFindMatch(2, 2);
    for (int i = 0; i < 200; ++i) {
        a.helper->update(kFrame);
        b.helper->update(kFrame);
    }
    EXPECT_EQ(a.state.isPlayer1(), e.aliceHosts);
    EXPECT_EQ(b.state.isPlayer1(), !e.aliceHosts);
    Device& host = e.aliceHosts ? a : b;
    Device& guest = e.aliceHosts ? b : a;
    EXPECT_EQ(host.sentOfType(kPacketGameBegin), 1);
    EXPECT_EQ(guest.sentOfType(kPacketGameBegin), 0);
    EXPECT_EQ(host.state.picks, 1);
    EXPECT_EQ(guest.state.picks, 0);
    EXPECT_EQ(guest.state.difficulty(), host.state.difficulty());
    EXPECT_EQ(log.count("MATCH_READY__NOTIFICATION"), 2);
    EXPECT_EQ(log.count("GET_GAMECENTER_NAME_NOTIFICATION"), 2);
    // Each learnt the other's hero from the random record.
    EXPECT_EQ(a.state.opponentHero, 0);
    EXPECT_TRUE(host.helper->isPlay2receivedRandom());

}

INSTANTIATE_TEST_SUITE_P(, GCHelperElection,
                         ::testing::Values(Election{0x80000000u, 0x7FFFFFFFu, true},
                                           Election{0x7FFFFFFFu, 0x80000000u, false},
                                           Election{1u, 0xFFFFFFFFu, false}, Election{0xFFFFFFFEu, 2u, true},
                                           // Equal numbers: the player ids decide ("bob" > "alice").
                                           Election{12345u, 12345u, false}, Election{0x80000000u, 0x80000000u, false}));

TEST_F(GCHelperTest, NotificationPayloadsUseTheirFormats)
{
    establish();
    Device& guest = a.state.isPlayer1() ? b : a;
    guest.state.setMode(100);
    guest.state.setDifficulty(5);
    log.clear();
    guest.match()->receive(MatchRecords::gameStart());
    guest.helper->update(0);
    guest.match()->receive(MatchRecords::newBlock(700.5f, 120.25f, 40, 60.125f, 3));
    guest.match()->receive(MatchRecords::moveHero(2));
    guest.match()->receive(MatchRecords::jumpToLine(4, true));
    guest.match()->receive(MatchRecords::jumpToLine(1, false));
    guest.helper->update(12.5f);
    guest.match()->receive(MatchRecords::gameOver(true, 12.3456));
    guest.match()->receive(Bytes{'G', 'G', ' ', 0xE4, 0xBD, 0xA0, 0xE5, 0xA5, 0xBD});
    guest.helper->update(0);

    ASSERT_EQ(log.all().size(), 7u);
    EXPECT_EQ(log.all()[0].name, "MATCH_START__NOTIFICATION");
    const auto& block = log.all()[1];
    EXPECT_EQ(block.name, "MATCH_ADD_BLOCK");
    EXPECT_EQ(block["x"], "700.500000");
    EXPECT_EQ(block["y"], "120.250000");
    EXPECT_EQ(block["w"], "40.000000");
    EXPECT_EQ(block["h"], "60.125000");
    EXPECT_EQ(block["lineIndex"], "3");
    EXPECT_EQ(log.all()[2].name, "MATCH_PLAY_JUMP");
    EXPECT_EQ(log.all()[2]["heroIndex"], "2");
    EXPECT_EQ(log.all()[3].name, "MATCH_PLAY_JUMP_TO_LINE");
    EXPECT_EQ(log.all()[3]["heroIndex"], "4");
    EXPECT_EQ(log.all()[3]["isGoToDownLine"], "1");
    EXPECT_EQ(log.all()[3]["isGoToDownline"], "<absent>");
    EXPECT_EQ(log.all()[4]["isGoToDownLine"], "0");
    EXPECT_EQ(log.all()[5].name, "MATCH_GAME_OVER");
    EXPECT_EQ(log.all()[5]["player1Won"], "1"); // the sender's own claim, passed on for the verdict
    EXPECT_EQ(log.all()[5]["useTime"], "12.346");
    EXPECT_EQ(log.all()[6].name, "MATCH_GAME_MESSAGE");
    EXPECT_EQ(log.all()[6]["MessageType"], "4");
    EXPECT_EQ(log.all()[6]["PlayerMessage"], "GG 你好");
}

TEST_F(GCHelperTest, EveryMalformedRecordIsDroppedWithoutANotificationOrAChange)
{
    establish();
    Device& guest = a.state.isPlayer1() ? b : a;
    guest.match()->receive(MatchRecords::gameStart());
    guest.helper->update(0);
    guest.helper->update(10); // the round has run 10 s
    const std::vector<net_test::Malformed> table = net_test::malformedRecords();
    int dropped = guest.helper->droppedRecords();
    for (const net_test::Malformed& m : table) {
        if (m.bytes.empty())
            continue; // an empty block is ignored before any check
        guest.state.setMode(m.context.mode);
        guest.state.setDifficulty(m.context.difficulty);
        log.clear();
        const TestMatchState before = guest.state;
        guest.match()->receive(m.bytes);
        guest.helper->update(0);
        EXPECT_TRUE(log.all().empty()) << m.name;
        EXPECT_EQ(guest.helper->droppedRecords(), ++dropped) << m.name;
        EXPECT_EQ(guest.state.opponentHero, before.opponentHero) << m.name;
        EXPECT_EQ(guest.state.opponentWins, before.opponentWins) << m.name;
        EXPECT_EQ(guest.state.difficulty(), before.difficulty()) << m.name;
        EXPECT_EQ(guest.state.mode(), before.mode()) << m.name;
        EXPECT_EQ(guest.state.hostDecisions, before.hostDecisions) << m.name;
    }
    // The same records well formed are taken.
    log.clear();
    guest.state.setMode(0);
    guest.state.setDifficulty(4);
    guest.match()->receive(MatchRecords::gameOver(false, 10.4));
    guest.helper->update(0);
    EXPECT_EQ(log.count("MATCH_GAME_OVER"), 1);
}

TEST_F(GCHelperTest, AGameOverTimeIsBoundByTheLocalRound)
{
    establish();
    Device& host = a.state.isPlayer1() ? a : b;
    host.helper->sendGameStart(); // the host's round starts at its countdown's end
    host.match()->receive(MatchRecords::gameOver(true, 3)); // longer than the round so far
    host.helper->update(20);
    host.match()->receive(MatchRecords::gameOver(true, 20.6)); // beyond the tolerance
    host.match()->receive(MatchRecords::gameOver(true, 20.4));
    host.helper->update(0);
    EXPECT_EQ(log.count("MATCH_GAME_OVER"), 1);
    EXPECT_EQ(host.helper->droppedRecords(), 2);
}

TEST_F(GCHelperTest, OneRoundStartsFromRepeatedStartSequences)
{
    establish();
    Device& host = a.state.isPlayer1() ? a : b;
    Device& guest = a.state.isPlayer1() ? b : a;
    host.helper->sendGameStart();
    frame();
    host.helper->sendGameOver(true, 0.01);
    frame();
    log.clear();
    host.match()->clearSent();
    guest.match()->clearSent();
    guest.helper->sendAgain(); // the guest's RETRY

    // The replay step runs twice within 1.2 s: one all-ready, one game begin.
    host.helper->sendAgainAllReady();
    host.helper->update(0.5f);
    host.helper->sendAgainAllReady();
    host.helper->update(0.7f);
    host.helper->sendGameBegin();
    host.helper->update(0.5f);
    host.helper->sendGameBegin();
    EXPECT_EQ(host.sentOfType(kPacketAgainAllReady), 1);
    EXPECT_EQ(host.sentOfType(kPacketGameBegin), 1);
    EXPECT_TRUE(host.helper->isStartPending());
    guest.helper->update(0);
    EXPECT_EQ(log.kinds(kMatchBothReadyAgain), 1);
    EXPECT_EQ(log.count("MATCH_READY__NOTIFICATION"), 1);

    // A peer repeating the records starts nothing more on the guest either.
    guest.match()->receive(MatchRecords::againAllReady(4));
    guest.match()->receive(MatchRecords::gameBegin(4));
    guest.helper->update(0);
    EXPECT_EQ(log.kinds(kMatchBothReadyAgain), 1);
    EXPECT_EQ(log.count("MATCH_READY__NOTIFICATION"), 1);

    // Once the round has started, the next replay may begin.
    host.helper->sendGameStart();
    frame();
    EXPECT_FALSE(host.helper->isStartPending());
    EXPECT_FALSE(guest.helper->isStartPending());
    host.helper->sendGameOver(false, 2);
    host.helper->sendAgainAllReady();
    EXPECT_EQ(host.sentOfType(kPacketAgainAllReady), 2);
}

TEST_F(GCHelperTest, AWithdrawalAfterAllReadyLetsTheNextRequestReadyBothAgain)
{
    establish();
    Device& host = a.state.isPlayer1() ? a : b;
    Device& guest = a.state.isPlayer1() ? b : a;
    host.helper->sendGameStart();
    frame();
    host.helper->sendGameOver(true, 0.01);
    frame();
    log.clear();
    host.match()->clearSent();
    guest.helper->sendAgain(); // the guest's RETRY

    host.helper->sendAgainAllReady();
    frame();
    EXPECT_EQ(log.kinds(kMatchBothReadyAgain), 1);
    // The guest withdraws before the host's start step: no game begin follows.
    guest.helper->sendCancelAgain();
    frame();
    EXPECT_FALSE(guest.helper->isStartPending());
    EXPECT_FALSE(host.helper->isStartPending());

    // Both ask again: the host readies both a second time, and this round starts.
    guest.helper->sendAgain();
    frame();
    host.helper->sendAgainAllReady();
    frame();
    EXPECT_EQ(host.sentOfType(kPacketAgainAllReady), 2);
    EXPECT_EQ(log.kinds(kMatchBothReadyAgain), 2);
    host.helper->sendGameBegin();
    frame();
    EXPECT_EQ(log.count("MATCH_READY__NOTIFICATION"), 1);
}

TEST_F(GCHelperTest, TheHostReadiesOnlyFromItsOwnHandshake)
{
    establish();
    Device& host = a.state.isPlayer1() ? a : b;
    // A third random record begins no second round.
    host.match()->receive(MatchRecords::random(1, 0, 0, 4));
    host.helper->update(0);
    EXPECT_EQ(host.sentOfType(kPacketGameBegin), 1);
    EXPECT_EQ(log.count("MATCH_READY__NOTIFICATION"), 2);
    // Game begin and all-ready from the guest are not taken, even between rounds.
    host.helper->sendGameStart();
    host.helper->sendGameOver(true, 0);
    log.clear();
    const int difficulty = host.state.difficulty();
    host.match()->receive(MatchRecords::againAllReady(difficulty == 4 ? 6 : 4));
    host.match()->receive(MatchRecords::gameBegin(difficulty == 4 ? 6 : 4));
    host.helper->update(0);
    EXPECT_TRUE(log.all().empty());
    EXPECT_EQ(host.state.difficulty(), difficulty);
}

TEST_F(GCHelperTest, ReplayAndScoreRecordsReachTheState)
{
    establish();
    Device& guest = a.state.isPlayer1() ? b : a;
    guest.match()->receive(MatchRecords::gameStart());
    guest.helper->update(0);
    guest.helper->sendGameOver(true, 0.01); // the round is over: the result's records come
    guest.helper->sendAgain();               // and this side asked to play again
    log.clear();
    guest.match()->receive(MatchRecords::again());
    guest.helper->update(0);
    EXPECT_TRUE(guest.state.peerWantsAgain);
    guest.match()->receive(MatchRecords::cancelAgain());
    guest.match()->receive(MatchRecords::score(7, 3));
    guest.match()->receive(MatchRecords::againAllReady(6));
    guest.helper->update(0);
    EXPECT_FALSE(guest.state.peerWantsAgain);
    EXPECT_EQ(guest.state.opponentWins, 7);
    EXPECT_EQ(guest.state.opponentLosses, 3);
    EXPECT_FALSE(guest.state.opponentScoreBeforeRound) << "counts after a result are the peer's new ones";
    EXPECT_EQ(guest.state.difficulty(), 6);
    EXPECT_EQ(log.messageKinds(), (std::vector<std::string>{"5", "6", "9", "8"}));
}

TEST_F(GCHelperTest, FailuresEndTheMatchWithTheirKinds)
{
    // Automatch refused: not signed in, then any other error.
    a.net.scriptMatchError({NetError::kNotAuthenticated, "not signed in"});
    a.helper->quicklyFindMatch(2, 2);
    a.helper->update(0);
    a.net.scriptMatchError({NetError::kFailed, "no players"});
    a.helper->quicklyFindMatch(2, 2);
    a.helper->update(0);
    EXPECT_EQ(log.messageKinds(), (std::vector<std::string>{"1", "0"}));

    // Lookup failure: the match ends, then "not found".
    log.clear();
    a.net.scriptLookupError({NetError::kFailed, "lookup"});
    a.helper->quicklyFindMatch(2, 2);
    b.helper->quicklyFindMatch(2, 2);
    frames(2);
    EXPECT_EQ(a.helper->match(), nullptr);
    EXPECT_EQ(log.messageKinds().front(), "10");
    EXPECT_EQ(log.messageKinds().at(1), "0");
}

std::vector<std::string>& matchLogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// The log reads in one language, whatever the device's: the match's lines are English.
TEST_F(GCHelperTest, TheMatchLogsItsLinesInEnglish)
{
    matchLogLines().clear();
    engine::setLogSink([](const char* line) { matchLogLines().push_back(line); });
    a.net.scriptMatchError({NetError::kFailed, "no players"});
    a.helper->quicklyFindMatch(2, 2);
    a.helper->update(0);
    establish();
    Device& guest = a.state.isPlayer1() ? b : a;
    guest.match()->receive(MatchRecords::gameStart());
    guest.helper->update(0);
    guest.helper->sendGameOver(true, 0.01);
    guest.match()->receive(MatchRecords::score(7, 3));
    guest.helper->update(0);
    engine::setLogSink(nullptr);
    EXPECT_EQ(guest.state.opponentWins, 7);
    bool sawCounts = false;
    bool sawError = false;
    for (const std::string& line : matchLogLines()) {
        for (unsigned char c : line)
            EXPECT_LT(c, 0x80) << line;
        sawCounts = sawCounts || (line.find("7") != std::string::npos && line.find("3") != std::string::npos);
        sawError = sawError || line.find("no players") != std::string::npos;
    }
    EXPECT_TRUE(sawCounts) << "the opponent's counts were logged";
    EXPECT_TRUE(sawError) << "the failed search was logged";
}

TEST_F(GCHelperTest, APeerLeavingOrARefusedSendEndsTheMatch)
{
    establish();
    log.clear();
    b.match()->disconnect(); // the other side leaves
    a.helper->update(0);
    EXPECT_EQ(a.helper->match(), nullptr);
    EXPECT_FALSE(a.helper->matchStarted());
    EXPECT_EQ(log.messageKinds(), (std::vector<std::string>{"10"}));

    // A send with no match is refused and the record lost; the end was told once, and the
    // records a result screen sends after it (its counts, a chat) tell it no second time.
    log.clear();
    a.helper->sendMoveHero(1);
    a.helper->sendScoreToPlayer(1, 0);
    a.helper->sendMessageToPlayer("still there?");
    EXPECT_TRUE(log.messageKinds().empty());
}

TEST_F(GCHelperTest, ChatSentPostsKindTwoAndOnlyForChat)
{
    establish();
    log.clear();
    a.helper->sendMoveHero(1);
    a.helper->sendMessageToPlayer("hi");
    EXPECT_EQ(log.messageKinds(), (std::vector<std::string>{"2"}));
    EXPECT_EQ(a.match()->sent().back(), (Bytes{'h', 'i'}));
    a.match()->refuseSends(true);
    a.helper->sendMessageToPlayer("lost");
    a.helper->sendMoveHero(1);
    // The refused chat posts no kind 2; the refusal ends the match, once.
    EXPECT_EQ(log.messageKinds(), (std::vector<std::string>{"2", "10"}));
}

TEST_F(GCHelperTest, EventsOfAnotherMatchAreIgnored)
{
    establish();
    auto old = a.net.currentMatchShared();
    // A new search drops the old match; its late events reach nobody.
    a.helper->quicklyFindMatch(2, 2);
    log.clear();
    a.helper->matchDidReceiveData(*old, MatchRecords::moveHero(1), "bob");
    a.helper->matchPlayerDidChangeState(*old, "bob", PeerState::Disconnected);
    a.helper->matchDidFail(*old, {NetError::kFailed, "x"});
    EXPECT_TRUE(log.all().empty());
}

TEST(GCHelperWithoutNetwork, NothingHappensWhereThereIsNoGameNetwork)
{
    NotificationLog log;
    NoGameNetwork none;
    TestMatchState state;
    GCHelper helper(none, state, [] { return 1u; });
    EXPECT_FALSE(helper.isGameCenterAvailable());
    helper.quicklyFindMatch(2, 2);
    helper.findMatch(2, 2);
    helper.update(1);
    EXPECT_TRUE(log.all().empty());
    EXPECT_EQ(helper.match(), nullptr);
}

} // namespace

namespace {

TEST_F(GCHelperTest, AMatchStillWaitingForPlayersIsLookedUpOnceWhenTheyConnect)
{
    a.net.scriptExpectedPlayers(1);
    a.helper->quicklyFindMatch(2, 2);
    b.helper->quicklyFindMatch(2, 2);
    frames(3);
    EXPECT_EQ(log.kinds(kMatchPlayersFound), 1); // only b's complete match was looked up
    ASSERT_NE(a.match(), nullptr);
    a.match()->connectExpectedPlayers();
    a.match()->connectExpectedPlayers(); // a repeated "connected" before the answer
    a.helper->update(0);
    a.helper->update(0);
    EXPECT_EQ(log.kinds(kMatchPlayersFound), 2);
    EXPECT_TRUE(a.helper->matchStarted());
}

TEST_F(GCHelperTest, TheOpponentsPhotoIsWrittenToTheWritableDirectory)
{
    // A 2 x 2 picture as a PNG file's bytes.
    const std::string png = engine::FileUtils::getInstance()->getWritablePath() + "photo-source.png";
    const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    engine::Image source;
    ASSERT_TRUE(source.initWithRawData(pixels, sizeof pixels, 2, 2, 8));
    ASSERT_TRUE(source.saveToFile(png, false));
    const engine::Data file = engine::FileUtils::getInstance()->getDataFromFile(png);
    b.net.setPhoto(std::vector<uint8_t>(file.getBytes(), file.getBytes() + file.getSize()));
    const std::string photo = engine::FileUtils::getInstance()->getWritablePath() + "otherplayerPhoto.jpg";
    std::remove(photo.c_str());

    a.helper->quicklyFindMatch(2, 2);
    b.helper->quicklyFindMatch(2, 2);
    frames(3);
    engine::Image written;
    ASSERT_TRUE(written.initWithImageFile(photo));
    EXPECT_EQ(written.getWidth(), 2);
    EXPECT_EQ(written.getFileType(), engine::Image::Format::JPG);
    // Written at quality 0.7, whose luminance DC step is 10 (1 at the best quality).
    const engine::Data saved = engine::FileUtils::getInstance()->getDataFromFile(photo);
    EXPECT_EQ(test_support::firstJpegQuantum(std::vector<uint8_t>(saved.getBytes(), saved.getBytes() + saved.getSize())),
              10);

    // Bytes that are no picture change nothing.
    std::remove(photo.c_str());
    a.net.setPhoto({1, 2, 3, 4});
    b.net.setPhoto({'n', 'o', 't', 0x89, 'P', 'N', 'G'});
    b.helper->quicklyFindMatch(2, 2);
    a.helper->quicklyFindMatch(2, 2);
    frames(3);
    EXPECT_FALSE(engine::FileUtils::getInstance()->isFileExist(photo));
}

} // namespace

namespace {

TEST_F(GCHelperTest, AnOpponentMetOnlineIsRememberedNewestFirst)
{
    const std::string dir = engine::FileUtils::getInstance()->getWritablePath();
    std::remove((dir + PastOpponents::kFileName).c_str());
    establish();
    // Both devices keep their files in this process's one writable directory.
    const std::vector<NetPlayer> met = PastOpponents::load(dir);
    ASSERT_EQ(met.size(), 2u);
    for (const NetPlayer& p : met)
        EXPECT_EQ(p.alias, p.playerId == "alice" ? "Alice" : "Bob");
}

TEST_F(GCHelperTest, InvitingAChosenPlayerAsksForThatPlayerAndTurnsDownAnOpenOffer)
{
    offerFromAliceToBob();
    ASSERT_TRUE(b.helper->hasInvitationOffer());
    const auto* offer = log.last("MATCH_INVITATION");
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ((*offer)["PlayerId"], "alice") << "the offer says who asks by id, not only by name";
    EXPECT_EQ((*offer)["PlayerName"], "Alice");

    b.helper->invitePlayer("carol");
    EXPECT_FALSE(b.helper->hasInvitationOffer());
    EXPECT_EQ(b.net.invitationMatchmakerCount(), 0) << "the offer is not taken";
    EXPECT_EQ(b.net.matchmakerCount(), 1);
    EXPECT_EQ(b.net.lastRequest().playersToInvite, std::vector<std::string>{"carol"});
}

// What the invited player's side answered, as the network reports it, becomes the wait's
// reason; every answer ends the wait's clock, and only an invitation left unanswered runs out.
struct InviteAnswerRow
{
    const char* name;
    bool answered;        // the network reports an outcome (else nothing comes at all)
    int errorCode;        // of the Failed outcome
    const char* reason;   // the "Reason" posted with kMatchFailed ("<absent>": none)
};

class GCHelperInviteAnswerTest : public GCHelperTest, public ::testing::WithParamInterface<InviteAnswerRow>
{
};

TEST_P(GCHelperInviteAnswerTest, TheInvitersWaitEndsOnceWithTheAnswersReason)
{
    const InviteAnswerRow& row = GetParam();
    a.helper->setInvitationAnswerSeconds(4);
    if (row.answered)
        a.net.scriptMatchmaker(MatchmakerOutcome::Failed, NetError{row.errorCode, "answer"});
    a.helper->invitePlayer("carol");
    EXPECT_TRUE(a.helper->isInviting());
    const int dismissed = a.net.dismissCount();
    // Just short of the limit: an unanswered invitation still waits.
    for (int i = 0; i < 4 * 60 - 2; ++i)
        a.helper->update(kFrame);
    if (!row.answered) {
        EXPECT_EQ(log.kinds(kMatchFailed), 0);
        EXPECT_TRUE(a.helper->isInviting());
        EXPECT_TRUE(a.net.isSearching());
    }
    for (int i = 0; i < 4 * 60; ++i)
        a.helper->update(kFrame);
    ASSERT_EQ(log.kinds(kMatchFailed), 1) << "one message, the answer's or the time's";
    const auto* posted = log.last("MATCH_GAME_MESSAGE");
    ASSERT_NE(posted, nullptr);
    EXPECT_EQ((*posted)["Reason"], row.reason);
    EXPECT_FALSE(a.helper->isInviting());
    EXPECT_FALSE(a.net.isSearching()) << "the invitation is called off on the network";
    if (!row.answered) {
        EXPECT_GT(a.net.dismissCount(), dismissed);
    }
}

const InviteAnswerRow kInviteAnswerRows[] = {
    {"No", true, NetError::kDeclined, kInviteDeclinedReason},
    {"Playing", true, NetError::kPlaying, kInvitePlayingReason},
    {"InviteesOfferRanOut", true, NetError::kNoAnswer, kInviteNoAnswerReason},
    {"AnotherOfferWasUp", true, NetError::kBusy, kInviteBusyReason},
    {"InvitedTooOften", true, NetError::kTooOften, kInviteTooOftenReason},
    {"OtherFailure", true, NetError::kFailed, "<absent>"},
    {"NothingComes", false, 0, kInviteNoAnswerReason},
};

INSTANTIATE_TEST_SUITE_P(Rows, GCHelperInviteAnswerTest, ::testing::ValuesIn(kInviteAnswerRows),
                         [](const ::testing::TestParamInfo<InviteAnswerRow>& info) { return std::string(info.param.name); });

TEST_F(GCHelperTest, AnInvitationCalledOffOrReplacedDoesNotRunOutLater)
{
    a.helper->setInvitationAnswerSeconds(2);
    a.helper->invitePlayer("carol");
    a.helper->cancelMatchRequest();
    EXPECT_FALSE(a.helper->isInviting());
    a.helper->invitePlayer("carol");
    a.helper->quicklyFindMatch(2, 2); // START instead
    EXPECT_FALSE(a.helper->isInviting());
    for (int i = 0; i < 3 * 60; ++i)
        a.helper->update(kFrame);
    EXPECT_EQ(log.kinds(kMatchFailed), 0);
}

TEST_F(GCHelperTest, AnOfferLeftUnansweredRunsOutTellingTheInviterAndANewOfferHasItsOwnTime)
{
    b.helper->setInvitationAnswerSeconds(4);
    offerFromAliceToBob();
    ASSERT_TRUE(b.helper->hasInvitationOffer());
    for (int i = 0; i < 4 * 60 - 2; ++i)
        b.helper->update(kFrame);
    EXPECT_TRUE(b.helper->hasInvitationOffer());
    EXPECT_TRUE(b.net.declines().empty());
    EXPECT_EQ(log.count(kInvitationGoneNotification), 0);
    for (int i = 0; i < 4; ++i)
        b.helper->update(kFrame);
    EXPECT_FALSE(b.helper->hasInvitationOffer());
    ASSERT_EQ(b.net.declines().size(), 1u);
    EXPECT_EQ(b.net.declines()[0].second, InviteDecline::NoAnswer);
    EXPECT_EQ(log.count(kInvitationGoneNotification), 1);

    // The next offer counts from when it came; one answered in time never runs out.
    for (int i = 0; i < 60; ++i)
        b.helper->update(kFrame);
    b.net.receiveInvitationFromPeer();
    b.helper->update(0);
    ASSERT_TRUE(b.helper->hasInvitationOffer());
    for (int i = 0; i < 4 * 60 - 2; ++i)
        b.helper->update(kFrame);
    EXPECT_TRUE(b.helper->hasInvitationOffer());
    b.helper->declineInvitation();
    for (int i = 0; i < 4 * 60; ++i)
        b.helper->update(kFrame);
    ASSERT_EQ(b.net.declines().size(), 2u);
    EXPECT_EQ(b.net.declines()[1].second, InviteDecline::No);
    EXPECT_EQ(log.count(kInvitationGoneNotification), 1);
}

TEST_F(GCHelperTest, AnInvitationTurnedDownInAMatchSaysThePlayerIsPlayingAndAnotherOfferSaysBusy)
{
    offerFromAliceToBob();
    ASSERT_TRUE(b.helper->hasInvitationOffer());
    b.net.receiveInvitationFromPeer(); // a second one while the first is up
    b.helper->update(0);
    ASSERT_EQ(b.net.declines().size(), 1u);
    // The game turned it down, not the player: the inviter must not read that the player said no.
    EXPECT_EQ(b.net.declines()[0].second, InviteDecline::Busy);
    b.helper->declineInvitation();
    ASSERT_EQ(b.net.declines().size(), 2u);
    EXPECT_EQ(b.net.declines()[1].second, InviteDecline::No);

    establish();
    b.net.receiveInvitationFromPeer();
    b.helper->update(0);
    ASSERT_EQ(b.net.declines().size(), 3u);
    EXPECT_EQ(b.net.declines()[2].second, InviteDecline::Playing);
    EXPECT_EQ(b.net.declines()[2].first, "alice");
}

// The inviter calls its invitation off: the offer on screen goes at once (its popup with it), and
// nothing is answered for it; a withdrawal by anyone else leaves the offer alone.
TEST_F(GCHelperTest, AnOfferCalledOffByItsInviterGoesAtOnce)
{
    b.helper->setInvitationAnswerSeconds(4);
    offerFromAliceToBob();
    ASSERT_TRUE(b.helper->hasInvitationOffer());
    b.net.withdrawInvitationOfPeer();
    EXPECT_EQ(log.count(kInvitationGoneNotification), 0) << "nothing before the network is read";
    b.helper->update(kFrame);
    EXPECT_FALSE(b.helper->hasInvitationOffer());
    EXPECT_EQ(log.count(kInvitationGoneNotification), 1);
    EXPECT_TRUE(b.net.declines().empty()) << "a withdrawn invitation is not answered";
    // Its own time never runs out later.
    for (int i = 0; i < 5 * 60; ++i)
        b.helper->update(kFrame);
    EXPECT_EQ(log.count(kInvitationGoneNotification), 1);
    EXPECT_TRUE(b.net.declines().empty());
}

TEST_F(GCHelperTest, AWithdrawalNamingAnotherInviterLeavesTheOfferUp)
{
    offerFromAliceToBob();
    ASSERT_TRUE(b.helper->hasInvitationOffer());
    // Carol's invitation was never offered here: hers going changes nothing.
    {
        FakeGameNetwork carol("carol", "Carol");
        FakeGameNetwork::pair(carol, b.net);
        b.net.withdrawInvitationOfPeer();
        b.helper->update(kFrame);
    }
    FakeGameNetwork::pair(a.net, b.net);
    EXPECT_TRUE(b.helper->hasInvitationOffer());
    EXPECT_EQ(log.count(kInvitationGoneNotification), 0);
}

// Each side tells its counts as the match begins, after its election record, and takes the
// peer's as those before the round; the counts after a result are the peer's new ones.
TEST_F(GCHelperTest, TheCountsAreToldAsTheMatchBeginsAndAfterAResult)
{
    a.state.ownWins = 7;
    a.state.ownLosses = 3;
    b.state.ownWins = 2;
    b.state.ownLosses = 9;
    establish();
    EXPECT_EQ(a.sentOfType(kPacketScore), 1);
    EXPECT_EQ(b.sentOfType(kPacketScore), 1);
    EXPECT_EQ(a.state.opponentWins, 2);
    EXPECT_EQ(a.state.opponentLosses, 9);
    EXPECT_TRUE(a.state.opponentScoreBeforeRound);
    EXPECT_EQ(b.state.opponentWins, 7);
    EXPECT_EQ(b.state.opponentLosses, 3);
    EXPECT_TRUE(b.state.opponentScoreBeforeRound);
}

} // namespace
