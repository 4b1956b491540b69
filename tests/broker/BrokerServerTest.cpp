#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "broker/wire/SignInProof.h"
#include "tests/broker_support/WireClient.h"

using namespace brokerwire;
using broker_test::BrokerThread;
using broker_test::WireClient;

namespace {

std::unique_ptr<WireClient> player(const BrokerThread& broker, const std::string& id)
{
    return broker_test::signedInPlayer(broker.port(), id);
}

// The next message must be a match with the given peer.
void expectMatched(WireClient& c, const std::string& peer, int index)
{
    Message m;
    ASSERT_TRUE(c.receive(m));
    ASSERT_EQ(m.op, Opcode::Matched);
    ASSERT_EQ(m.peers.size(), 1u);
    EXPECT_EQ(m.peers[0].playerId, peer);
    EXPECT_EQ(m.peers[0].alias, "alias of " + peer);
    EXPECT_EQ(m.index, index);
}

void expectError(WireClient& c, ErrorCode code)
{
    Message m;
    ASSERT_TRUE(c.receive(m));
    ASSERT_EQ(m.op, Opcode::Error);
    EXPECT_EQ(m.code, code);
}

void expectData(WireClient& c, const std::string& from, const std::vector<uint8_t>& bytes)
{
    Message m;
    ASSERT_TRUE(c.receive(m));
    ASSERT_EQ(m.op, Opcode::Relayed);
    EXPECT_EQ(m.playerId, from);
    EXPECT_EQ(m.data, bytes);
}

// `first` searches in group "0" and, once the broker has its search, `second`: they are
// paired, `first` as the one who came first.
void pairUp(WireClient& first, const std::string& firstId, WireClient& second, const std::string& secondId)
{
    first.find("0");
    ASSERT_TRUE(first.sync());
    second.find("0");
    expectMatched(first, secondId, 0);
    expectMatched(second, firstId, 1);
}

// The next message must say that `peer` is gone.
void expectPeerGone(WireClient& c, const std::string& peer)
{
    Message m;
    ASSERT_TRUE(c.receive(m));
    EXPECT_EQ(m.op, Opcode::PeerState);
    EXPECT_EQ(m.playerId, peer);
    EXPECT_FALSE(m.connected);
}

// Whether `id` signs in on a new connection within a thousand tries: a place freed by a close
// is taken again once the close has reached the broker.
bool signsInSoon(const BrokerThread& broker, const std::string& id)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        WireClient next(broker.port());
        if (next.signIn(id, ""))
            return true;
    }
    return false;
}

TEST(BrokerServer, PairsFirstComeWithinEachGroupOnly)
{
    BrokerThread broker;
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    auto c = player(broker, "c");
    auto d = player(broker, "d");
    a->find("0");
    ASSERT_TRUE(a->sync());
    b->find("100");
    ASSERT_TRUE(b->sync());
    c->find("0");
    expectMatched(*a, "c", 0);
    expectMatched(*c, "a", 1);
    // b's group has nobody else: the first thing it hears is the answer to its own query.
    ASSERT_TRUE(b->sync());
    d->find("100");
    expectMatched(*b, "d", 0);
    expectMatched(*d, "b", 1);
}

TEST(BrokerServer, RelaysDataAsOpaqueBytesBothWays)
{
    BrokerThread broker;
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    ASSERT_NO_FATAL_FAILURE(pairUp(*a, "a", *b, "b"));
    std::vector<uint8_t> every;
    for (int i = 0; i < 256; ++i)
        every.push_back(static_cast<uint8_t>(255 - i));
    const std::vector<uint8_t> empty;
    const std::vector<uint8_t> largest(kMaxDataBytes, 0xAB);
    for (const std::vector<uint8_t>* bytes : std::vector<const std::vector<uint8_t>*>{&every, &empty, &largest}) {
        a->data(*bytes);
        expectData(*b, "a", *bytes);
        b->data(*bytes);
        expectData(*a, "b", *bytes);
    }
}

TEST(BrokerServer, ACancelledSearchIsNotPaired)
{
    BrokerThread broker;
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    auto c = player(broker, "c");
    a->find("0");
    Message cancel;
    cancel.op = Opcode::Cancel;
    a->send(cancel);
    ASSERT_TRUE(a->sync());
    b->find("0");
    ASSERT_TRUE(b->sync()); // b waits: a's search is gone
    ASSERT_TRUE(a->sync()); // and a heard nothing of b
    c->find("0");
    expectMatched(*b, "c", 0);
    expectMatched(*c, "b", 1);
    // A cancel with nothing pending is harmless; a search after a cancel works again.
    a->send(cancel);
    a->find("0");
    ASSERT_TRUE(a->sync());
    auto e = player(broker, "e");
    e->find("0");
    expectMatched(*a, "e", 0);
}

TEST(BrokerServer, APeerThatGoesMidMatchIsReportedAndTheMatchEnds)
{
    for (bool byLeaving : {false, true}) {
        SCOPED_TRACE(byLeaving ? "leave" : "closed socket");
        BrokerThread broker;
        auto a = player(broker, "a");
        auto b = player(broker, "b");
        ASSERT_NO_FATAL_FAILURE(pairUp(*a, "a", *b, "b"));
        a->data({1, 2, 3});
        expectData(*b, "a", {1, 2, 3});
        if (byLeaving) {
            Message leave;
            leave.op = Opcode::Leave;
            a->send(leave);
        } else {
            a->close();
        }
        ASSERT_NO_FATAL_FAILURE(expectPeerGone(*b, "a"));
        b->data({4});
        expectError(*b, ErrorCode::NotInMatch);
        // b is free to look again.
        b->find("0");
        ASSERT_TRUE(b->sync());
        auto c = player(broker, "c");
        c->find("0");
        expectMatched(*b, "c", 0);
        if (byLeaving) {
            a->data({5});
            expectError(*a, ErrorCode::NotInMatch);
        }
    }
}

TEST(BrokerServer, AClientSendingGarbageIsDroppedAloneWhileOthersPlayOn)
{
    const uint8_t hugeLength[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
    const uint8_t zeroLength[] = {0, 0, 0, 0};
    const char http[] = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    const uint8_t unknownOpcode[] = {1, 0, 0, 0, 0x7F};
    const uint8_t truncatedHello[] = {3, 0, 0, 0, 0x01, 5, 0};
    const uint8_t brokerOnly[] = {1, 0, 0, 0, 0x81};
    struct Case
    {
        const char* what;
        const void* bytes;
        size_t size;
        bool signedInFirst;
    };
    const Case cases[] = {
        {"huge length", hugeLength, sizeof(hugeLength), true},
        {"zero length", zeroLength, sizeof(zeroLength), false},
        {"text", http, sizeof(http) - 1, false},
        {"unknown opcode", unknownOpcode, sizeof(unknownOpcode), true},
        {"field past the body", truncatedHello, sizeof(truncatedHello), false},
        {"a broker opcode with no fields", brokerOnly, sizeof(brokerOnly), true},
    };

    BrokerThread broker;
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    ASSERT_NO_FATAL_FAILURE(pairUp(*a, "a", *b, "b"));
    auto waiting = player(broker, "w");
    waiting->find("100");
    ASSERT_TRUE(waiting->sync());

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WireClient bad(broker.port());
        const std::string id = "bad" + std::to_string(n++);
        if (c.signedInFirst) {
            ASSERT_TRUE(bad.signIn(id, "alias of " + id));
            bad.find("100"); // pairs with the waiting player, who must learn it went
            expectMatched(*waiting, id, 0);
        }
        bad.sendRaw(c.bytes, c.size);
        EXPECT_TRUE(bad.waitClosed());
        if (c.signedInFirst) {
            ASSERT_NO_FATAL_FAILURE(expectPeerGone(*waiting, id));
            waiting->find("100");
            ASSERT_TRUE(waiting->sync());
        }
        // The match next door never noticed.
        a->data({9, 9});
        expectData(*b, "a", {9, 9});
        b->data({8});
        expectData(*a, "b", {8});
    }
    // A dropped client's id is free again.
    auto again = player(broker, "bad0");
    EXPECT_TRUE(again->sync());
}

TEST(BrokerServer, OnlyAProvenPlayerMayAskAndSomeoneElsesIdIsRefused)
{
    BrokerThread broker;
    WireClient anonymous(broker.port());
    anonymous.find("0");
    expectError(anonymous, ErrorCode::NotSignedIn);
    auto a = player(broker, "a");

    // Another key for a's id: the proof is good for that key, but the id is a's.
    WireClient impostor(broker.port());
    ASSERT_FALSE(impostor.signIn("a", "Mallory", WireClient::secretFor("mallory")));
    Message m;
    // The refusal was the answer that signIn() read instead of a welcome; it stays signed out.
    Message report;
    report.op = Opcode::ReportScore;
    report.leaderboard = "Korvanth.Easy";
    report.score = 999999;
    impostor.send(report);
    expectError(impostor, ErrorCode::NotSignedIn);

    // a's public key with a signature a made for another nonce (one seen on the wire).
    WireClient replayer(broker.port());
    Message hello;
    hello.op = Opcode::Hello;
    hello.playerId = "a";
    hello.data = brokerwire::publicKeyFor(WireClient::secretFor("a"));
    replayer.send(hello);
    ASSERT_TRUE(replayer.receive(m));
    ASSERT_EQ(m.op, Opcode::Challenge);
    std::vector<uint8_t> otherNonce = m.data;
    otherNonce[0] ^= 1;
    Message proof;
    proof.op = Opcode::Proof;
    proof.data = brokerwire::signChallenge(WireClient::secretFor("a"), otherNonce, "a");
    replayer.send(proof);
    expectError(replayer, ErrorCode::Refused);

    // a was never disturbed, and only a's own hello is one too many.
    ASSERT_TRUE(a->sync());
    a->hello("a", "", WireClient::secretFor("a"));
    expectError(*a, ErrorCode::BadRequest);
    a->data({1});
    expectError(*a, ErrorCode::NotInMatch);
    // Nothing was scored in a's name.
    Message query;
    query.op = Opcode::QueryScores;
    query.leaderboard = "Korvanth.Easy";
    a->send(query);
    ASSERT_TRUE(a->receive(m));
    EXPECT_EQ(m.total, 0u);
}

TEST(BrokerServer, ASignInWithAnAliasOverItsBoundIsRefusedWithTheReason)
{
    BrokerThread broker;
    WireClient c(broker.port());
    // A hello as the wire has it (the encoder itself refuses such an alias).
    const std::string id = "long";
    const std::string alias(65, 'x');
    const std::vector<uint8_t> key = publicKeyFor(WireClient::secretFor(id));
    std::vector<uint8_t> body{static_cast<uint8_t>(Opcode::Hello)};
    const auto text = [&body](const std::string& t) {
        body.push_back(static_cast<uint8_t>(t.size()));
        body.push_back(static_cast<uint8_t>(t.size() >> 8));
        body.insert(body.end(), t.begin(), t.end());
    };
    text(id);
    text(alias);
    for (int i = 0; i < 4; ++i)
        body.push_back(static_cast<uint8_t>(key.size() >> (8 * i)));
    body.insert(body.end(), key.begin(), key.end());
    std::vector<uint8_t> frame;
    for (int i = 0; i < 4; ++i)
        frame.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
    frame.insert(frame.end(), body.begin(), body.end());
    c.sendRaw(frame.data(), frame.size());
    Message m;
    ASSERT_TRUE(c.receive(m));
    ASSERT_EQ(m.op, Opcode::Error);
    EXPECT_EQ(m.code, ErrorCode::BadRequest);
    EXPECT_NE(m.text.find("alias"), std::string::npos) << m.text;
    // With the alias cut to its bound, the same connection signs in.
    EXPECT_TRUE(c.signIn(id, alias.substr(0, kMaxAliasBytes)));
}

TEST(BrokerServer, AConnectionProvingAnIdAlreadyConnectedReplacesTheOldOne)
{
    BrokerThread broker;
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    ASSERT_NO_FATAL_FAILURE(pairUp(*a, "a", *b, "b"));

    WireClient again(broker.port());
    ASSERT_TRUE(again.signIn("a", "alias of a"));
    expectError(*a, ErrorCode::Replaced);
    EXPECT_TRUE(a->waitClosed());
    ASSERT_NO_FATAL_FAILURE(expectPeerGone(*b, "a"));
    // The new connection is a: b can invite it.
    Message invite;
    invite.op = Opcode::Invite;
    invite.playerId = "a";
    invite.group = "0";
    b->send(invite);
    Message m;
    ASSERT_TRUE(again.receive(m));
    EXPECT_EQ(m.op, Opcode::Invited);
    EXPECT_EQ(m.playerId, "b");
}

// Reports a score and returns the broker's answer to it (sent once the report is settled).
Message report(WireClient& c, const char* board, int64_t score)
{
    Message m;
    m.op = Opcode::ReportScore;
    m.leaderboard = board;
    m.score = score;
    c.send(m);
    Message answer;
    EXPECT_TRUE(c.receive(answer));
    EXPECT_EQ(answer.op, Opcode::ScoreAnswer);
    EXPECT_EQ(answer.leaderboard, board);
    EXPECT_EQ(answer.score, score);
    return answer;
}

Message query(WireClient& c, const char* board)
{
    Message m;
    m.op = Opcode::QueryScores;
    m.leaderboard = board;
    c.send(m);
    Message reply;
    EXPECT_TRUE(c.receive(reply));
    EXPECT_EQ(reply.op, Opcode::Scores);
    return reply;
}

TEST(BrokerServer, KeepsTheBestScoreOfEachPlayerPerLeaderboard)
{
    BrokerThread broker;
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    report(*a, "Korvanth.Hard", 12000);
    report(*a, "Korvanth.Hard", 9000); // worse: kept out
    report(*b, "Korvanth.Hard", 15000);
    report(*b, "Survive_EasyScore", 3000);
    report(*a, "Korvanth.Hard", 12500);
    ASSERT_TRUE(a->sync());

    Message m = query(*b, "Korvanth.Hard");
    EXPECT_EQ(m.leaderboard, "Korvanth.Hard");
    EXPECT_EQ(m.entries, (std::vector<ScoreEntry>{{"b", "alias of b", 15000}, {"a", "alias of a", 12500}}));
    EXPECT_EQ(m.total, 2u);
    EXPECT_EQ(m.place, 1u);
    EXPECT_EQ(m.own, (ScoreEntry{"b", "alias of b", 15000}));
    m = query(*b, "Korvanth.Normal");
    EXPECT_TRUE(m.entries.empty());
    EXPECT_EQ(m.total, 0u);
    EXPECT_EQ(m.place, 0u);
}

TEST(BrokerServer, OnlyTheGamesLeaderboardsAndPossibleRoundTimesAreTaken)
{
    BrokerServer::Limits limits;
    // The player is old enough for any round: only the bounds of a round time are seen here.
    limits.firstSignInAllowanceSeconds = 2 * 86400;
    BrokerThread broker(limits);
    auto a = player(broker, "a");
    struct Case
    {
        const char* board;
        int64_t score;
        bool taken;
        ErrorCode refusal = ErrorCode::BadScore;
    };
    const Case cases[] = {
        {"junk_1", 1000, false},
        {"korvanth.easy", 1000, false},
        {"Korvanth.Easy", -1, false},
        {"Korvanth.Easy", INT64_MIN, false},
        {"Korvanth.Easy", limits.maxScore, false},
        {"Korvanth.Easy", INT64_MAX, false},
        {"Korvanth.Easy", 0, true},
        {"Survive_DevilModeScore", limits.maxScore - 1, true},
        // An online board's score needs a match to come from.
        {"Korvanth.DevilOnline", 61000, false, ErrorCode::NotFromAMatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " " + std::to_string(c.score));
        EXPECT_EQ(report(*a, c.board, c.score).code, c.taken ? ErrorCode::None : c.refusal);
        Message m = query(*a, c.board);
        EXPECT_EQ(m.total, c.taken ? 1u : 0u);
        if (c.taken) {
            EXPECT_EQ(m.own.score, c.score);
        }
    }
}

TEST(BrokerServer, AFullBoardKeepsItsBestRowsAndABetterScoreAlwaysGetsIn)
{
    BrokerServer::Limits limits;
    limits.maxEntriesPerLeaderboard = 3;
    BrokerThread broker(limits);
    std::vector<std::unique_ptr<WireClient>> players;
    for (int i = 0; i < 3; ++i) {
        players.push_back(player(broker, "junk" + std::to_string(i)));
        report(*players.back(), "Korvanth.Easy", 10000 + i);
    }
    auto late = player(broker, "late");
    report(*late, "Korvanth.Easy", 9999);
    Message m = query(*late, "Korvanth.Easy");
    EXPECT_EQ(m.total, 3u);
    EXPECT_EQ(m.place, 0u) << "worse than every row of a full board";
    report(*late, "Korvanth.Easy", 10001);
    m = query(*late, "Korvanth.Easy");
    EXPECT_EQ(m.total, 3u);
    EXPECT_EQ(m.place, 3u) << "after the equal score of the earlier id";
    EXPECT_EQ(m.entries, (std::vector<ScoreEntry>{{"junk2", "alias of junk2", 10002},
                                                  {"junk1", "alias of junk1", 10001},
                                                  {"late", "alias of late", 10001}}));
}

TEST(BrokerServer, AScoreAnswerHoldsTheTopRowsTheAskersOwnRowAndPlaceAndTheTotal)
{
    BrokerServer::Limits limits;
    limits.maxClientsPerAddress = limits.maxClients;
    limits.firstSignInAllowanceSeconds = 3600; // new players, long rounds
    BrokerThread broker(limits);
    constexpr int kPlayers = 153;
    for (int i = 1; i < kPlayers; ++i) {
        auto p = player(broker, "p" + std::to_string(i));
        report(*p, "Survive_HardScore", 1000000 - i);
        ASSERT_TRUE(p->sync());
    }
    auto last = player(broker, "last");
    report(*last, "Survive_HardScore", 5);
    Message m = query(*last, "Survive_HardScore");
    EXPECT_EQ(m.entries.size(), kMaxScoreEntries);
    EXPECT_EQ(m.entries.front(), (ScoreEntry{"p1", "alias of p1", 999999}));
    EXPECT_EQ(m.total, 153u);
    EXPECT_EQ(m.place, 153u);
    EXPECT_EQ(m.own, (ScoreEntry{"last", "alias of last", 5}));
}

TEST(BrokerServer, AnInvitedPlayerWhoAcceptsIsPairedWithTheInviter)
{
    BrokerThread broker;
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    auto c = player(broker, "c");
    Message invite;
    invite.op = Opcode::Invite;
    invite.playerId = "nobody";
    invite.group = "100";
    a->send(invite);
    expectError(*a, ErrorCode::NoSuchPlayer);
    invite.playerId = "b";
    a->send(invite);
    a->send(invite); // a repeat is not passed on
    ASSERT_TRUE(a->sync());
    Message m;
    ASSERT_TRUE(b->receive(m));
    ASSERT_EQ(m.op, Opcode::Invited);
    EXPECT_EQ(m.playerId, "a");
    EXPECT_EQ(m.alias, "alias of a");
    EXPECT_EQ(m.group, "100");
    ASSERT_TRUE(b->sync());
    // Someone else cannot take the invitation.
    Message accept;
    accept.op = Opcode::Accept;
    accept.playerId = "a";
    c->send(accept);
    expectError(*c, ErrorCode::InviteGone);
    b->send(accept);
    expectMatched(*a, "b", 0);
    expectMatched(*b, "a", 1);
    // Accepting twice finds the inviter already playing.
    b->send(accept);
    expectError(*b, ErrorCode::AlreadyInMatch);
}

TEST(BrokerServer, AnInvitationEndsWhenTheInviterCancelsOrTheInviteeLeaves)
{
    BrokerThread broker;
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    Message invite;
    invite.op = Opcode::Invite;
    invite.playerId = "b";
    invite.group = "0";
    a->send(invite);
    Message m;
    ASSERT_TRUE(b->receive(m));
    Message cancel;
    cancel.op = Opcode::Cancel;
    a->send(cancel);
    ASSERT_TRUE(a->sync());
    // The invitee hears at once that the invitation stands no more; an accept crossing that
    // finds it gone.
    ASSERT_TRUE(b->receive(m));
    EXPECT_EQ(m.op, Opcode::Uninvited);
    EXPECT_EQ(m.playerId, "a");
    Message accept;
    accept.op = Opcode::Accept;
    accept.playerId = "a";
    b->send(accept);
    expectError(*b, ErrorCode::InviteGone);

    a->send(invite);
    ASSERT_TRUE(b->receive(m));
    b->close();
    expectError(*a, ErrorCode::NoSuchPlayer);
}

// The invitee's reason reaches its inviter; one the broker does not know arrives as a plain NO.
TEST(BrokerServer, AnInviteeTurningTheInvitationDownTellsItsInviterWhy)
{
    struct Case
    {
        uint8_t sent;
        uint8_t heard;
    };
    const Case cases[] = {
        {0, 0},
        {static_cast<uint8_t>(DeclineReason::Playing), static_cast<uint8_t>(DeclineReason::Playing)},
        {static_cast<uint8_t>(DeclineReason::NoAnswer), static_cast<uint8_t>(DeclineReason::NoAnswer)},
        {200, 0},
    };
    BrokerServer::Limits limits;
    limits.pairInviteBurst = 10; // one invitee asked once per case
    BrokerThread broker(limits);
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    auto c = player(broker, "c");
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.sent));
        Message invite;
        invite.op = Opcode::Invite;
        invite.playerId = "b";
        invite.group = "0";
        a->send(invite);
        Message m;
        ASSERT_TRUE(b->receive(m));
        ASSERT_EQ(m.op, Opcode::Invited);
        // Only the invitee answers for itself: another player's NO is not passed on.
        Message decline;
        decline.op = Opcode::Decline;
        decline.playerId = "a";
        decline.reason = k.sent;
        c->send(decline);
        ASSERT_TRUE(c->sync());
        b->send(decline);
        ASSERT_TRUE(a->receive(m));
        ASSERT_EQ(m.op, Opcode::Declined);
        EXPECT_EQ(m.playerId, "b");
        EXPECT_EQ(m.reason, k.heard);
        // The invitation is over: a late YES finds it gone, and a second NO says nothing.
        b->send(decline);
        Message accept;
        accept.op = Opcode::Accept;
        accept.playerId = "a";
        b->send(accept);
        expectError(*b, ErrorCode::InviteGone);
        ASSERT_TRUE(a->sync());
    }
}

// With `limits` leaving room for two players, a third connection is closed at once, the two
// play on, and a place one of them frees is taken again (the close may still be on its way).
void expectRoomForTwo(const BrokerServer::Limits& limits)
{
    BrokerThread broker(limits);
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    WireClient extra(broker.port());
    EXPECT_TRUE(extra.waitClosed());
    EXPECT_TRUE(a->sync());
    b->close();
    EXPECT_TRUE(signsInSoon(broker, "c"));
}

TEST(BrokerServer, ConnectionsBeyondTheLimitAreClosedAtOnce)
{
    BrokerServer::Limits limits;
    limits.maxClients = 2;
    expectRoomForTwo(limits);
}

TEST(BrokerServer, APlayerWhoStopsReadingIsDroppedAndItsPeerTold)
{
    BrokerServer::Limits limits;
    limits.maxPendingOutput = 64 * 1024;
    limits.relayBurstBytes = SIZE_MAX / 2; // the sender is within its rights here
    BrokerThread broker(limits);
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    ASSERT_NO_FATAL_FAILURE(pairUp(*a, "a", *b, "b"));
    // b reads nothing from here on; a floods it until the broker gives up on b.
    const std::vector<uint8_t> block(kMaxDataBytes, 0x33);
    bool told = false;
    for (int i = 0; i < 20000 && !told; ++i) {
        a->data(block);
        Message m;
        while (!told && a->receive(m, 0))
            told = m.op == Opcode::PeerState && m.playerId == "b" && !m.connected;
    }
    Message m;
    while (!told && a->receive(m))
        told = m.op == Opcode::PeerState && m.playerId == "b" && !m.connected;
    EXPECT_TRUE(told);
    EXPECT_TRUE(b->waitClosed());
}

TEST(BrokerServer, TwoHundredClientsSearchingAtOnceMakeOneHundredMatches)
{
    // The last are read long after the first on a busy machine: nobody is closed or taken out
    // of its match meanwhile for being slow.
    BrokerServer::Limits limits = broker_test::untimedLimits();
    limits.maxClientsPerAddress = limits.maxClients;
    limits.maxUnsignedClients = limits.maxClients;
    limits.maxUnsignedPerAddress = limits.maxClients;
    BrokerThread broker(limits);
    constexpr int kClients = 200;
    std::vector<std::unique_ptr<WireClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<WireClient>(broker.port()));
        ASSERT_TRUE(clients.back()->connected());
    }
    // Every hello goes out before any answer is read, then every proof and search.
    for (int i = 0; i < kClients; ++i) {
        const std::string id = "p" + std::to_string(i);
        clients[i]->hello(id, "", WireClient::secretFor(id));
    }
    for (int i = 0; i < kClients; ++i) {
        const std::string id = "p" + std::to_string(i);
        ASSERT_TRUE(clients[i]->answerChallenge(id, WireClient::secretFor(id)));
        clients[i]->find("0");
    }
    std::vector<int> partner(kClients, -1);
    std::vector<int> index(kClients, -1);
    for (int i = 0; i < kClients; ++i) {
        Message m;
        ASSERT_TRUE(clients[i]->receive(m));
        ASSERT_EQ(m.op, Opcode::Welcome);
        ASSERT_TRUE(clients[i]->receive(m));
        ASSERT_EQ(m.op, Opcode::Matched) << i;
        partner[i] = std::stoi(m.peers.at(0).playerId.substr(1));
        index[i] = m.index;
    }
    for (int i = 0; i < kClients; ++i) {
        ASSERT_NE(partner[i], i);
        ASSERT_EQ(partner[partner[i]], i) << "pairs agree";
        EXPECT_EQ(index[i] + index[partner[i]], 1) << "one of each pair came first";
    }
    for (int i = 0; i < kClients; ++i) {
        const std::string id = "p" + std::to_string(i);
        clients[i]->data(std::vector<uint8_t>(id.begin(), id.end()));
    }
    for (int i = 0; i < kClients; ++i) {
        const std::string from = "p" + std::to_string(partner[i]);
        expectData(*clients[i], from, std::vector<uint8_t>(from.begin(), from.end()));
    }
}

// A clock the test moves by hand.
struct ManualClock
{
    std::atomic<double> seconds{0};
    void set(double t) { seconds = t; }
    std::function<double()> function()
    {
        return [this] { return seconds.load(); };
    }
};

TEST(BrokerServer, ASilentConnectionIsClosedAndAQuietPlayerIsPingedThenClosed)
{
    ManualClock clock;
    BrokerServer::Limits limits;
    limits.clock = clock.function();
    limits.tickMs = 5;
    limits.signInSeconds = 10;
    limits.keepAliveSeconds = 30;
    BrokerThread broker(limits);
    WireClient silent(broker.port());
    silent.find("0");
    expectError(silent, ErrorCode::NotSignedIn); // accepted at 0
    auto a = player(broker, "a");

    clock.set(9.5);
    silent.find("0");
    expectError(silent, ErrorCode::NotSignedIn);
    clock.set(10);
    EXPECT_TRUE(silent.waitClosed());

    ASSERT_TRUE(a->sync()); // heard at 10
    clock.set(40);
    Message m;
    ASSERT_TRUE(a->receive(m));
    EXPECT_EQ(m.op, Opcode::Ping);
    Message pong;
    pong.op = Opcode::Pong;
    a->send(pong);
    ASSERT_TRUE(a->sync()); // heard at 40: a stays
    clock.set(70);
    ASSERT_TRUE(a->receive(m));
    EXPECT_EQ(m.op, Opcode::Ping);
    clock.set(100); // no answer for twice the keep-alive
    EXPECT_TRUE(a->waitClosed());
}

TEST(BrokerServer, APeerThatFloodsItsPartnerIsTheOneDropped)
{
    ManualClock clock;
    BrokerServer::Limits limits;
    limits.clock = clock.function();
    limits.relayBurstBytes = 64 * 1024;
    limits.relayBytesPerSecond = 16 * 1024;
    BrokerThread broker(limits);
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    ASSERT_NO_FATAL_FAILURE(pairUp(*a, "a", *b, "b"));
    const std::vector<uint8_t> block(kMaxDataBytes, 0x44);
    // Within the burst, then within the rate once time has passed.
    for (int i = 0; i < 7; ++i)
        a->data(block);
    ASSERT_TRUE(a->sync());
    clock.set(1);
    a->data(block);
    a->data(block);
    ASSERT_TRUE(a->sync());
    for (int i = 0; i < 9; ++i)
        expectData(*b, "a", block);
    // Then a flood with no time passing: a goes, and b is told and stays.
    for (int i = 0; i < 20; ++i)
        a->data(block);
    EXPECT_TRUE(a->waitClosed());
    Message m;
    for (;;) {
        ASSERT_TRUE(b->receive(m));
        if (m.op != Opcode::Relayed)
            break;
    }
    EXPECT_EQ(m.op, Opcode::PeerState);
    EXPECT_EQ(m.playerId, "a");
    EXPECT_FALSE(m.connected);
    EXPECT_TRUE(b->sync());
}

namespace {

// A broker that relays without a rate bound and lets 4 MB wait for a client.
BrokerServer::Limits backlogLimits()
{
    BrokerServer::Limits limits;
    limits.relayBurstBytes = SIZE_MAX / 2;
    limits.maxPendingOutput = 4 * 1024 * 1024;
    return limits;
}

// Player a in a match with b, whose small receive buffer makes it a slow reader.
void pairWithSlowReader(const BrokerThread& broker, std::unique_ptr<WireClient>& a, std::unique_ptr<WireClient>& b)
{
    a = player(broker, "a");
    b = std::make_unique<WireClient>(broker.port(), "127.0.0.1", 4096);
    ASSERT_TRUE(b->signIn("b", "alias of b"));
    ASSERT_NO_FATAL_FAILURE(pairUp(*a, "a", *b, "b"));
}

} // namespace

TEST(BrokerServer, AReaderThatNeverQuiteCatchesUpCostsTheBrokerOnlyItsBacklog)
{
    BrokerThread broker(backlogLimits());
    std::unique_ptr<WireClient> a, slow;
    ASSERT_NO_FATAL_FAILURE(pairWithSlowReader(broker, a, slow));
    WireClient& b = *slow;
    const std::vector<uint8_t> block(kMaxDataBytes, 0x55);
    // A backlog of about 800 kB, then b reads as much as a sends, for about 10 MB in all.
    for (int i = 0; i < 100; ++i)
        a->data(block);
    ASSERT_TRUE(a->sync());
    size_t most = 0;
    for (int round = 0; round < 600; ++round) {
        a->data(block);
        a->data(block);
        ASSERT_TRUE(a->sync());
        most = std::max(most, broker.server().outputBytesHeld());
        expectData(b, "a", block);
        expectData(b, "a", block);
    }
    EXPECT_LT(most, 2u * 1024 * 1024);
}

TEST(BrokerServer, HeldOutputIsCountedWhileItWaitsAndFallsToNothingOnceItsReaderGoes)
{
    BrokerThread broker(backlogLimits());
    std::unique_ptr<WireClient> a, b; // b reads nothing
    ASSERT_NO_FATAL_FAILURE(pairWithSlowReader(broker, a, b));
    const std::vector<uint8_t> block(kMaxDataBytes, 0x77);
    for (int i = 0; i < 300; ++i)
        a->data(block);
    ASSERT_TRUE(a->sync());
    ASSERT_TRUE(a->sync()); // a round after the relay: the count is as of the last round
    // Most of the 2.4 MB waits in the broker: the kernel's buffers hold well under a megabyte.
    EXPECT_GE(broker.server().outputBytesHeld(), 1024u * 1024);
    b.reset();
    Message m;
    ASSERT_TRUE(a->receive(m));
    EXPECT_EQ(m.op, Opcode::PeerState);
    ASSERT_TRUE(a->sync());
    EXPECT_LT(broker.server().outputBytesHeld(), 64u * 1024) << "what the gone reader held is let go";
}

TEST(BrokerServer, ConnectionsFromOneAddressAreLimited)
{
    BrokerServer::Limits limits;
    limits.maxClientsPerAddress = 2;
    expectRoomForTwo(limits);
}

TEST(BrokerServer, ReportsBeyondAPlayersRateAreRefusedWithTheReasonAndOthersStillGetIn)
{
    ManualClock clock;
    BrokerServer::Limits limits;
    limits.clock = clock.function();
    limits.reportBurst = 3;
    limits.reportsPerSecond = 1;
    BrokerThread broker(limits);
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(report(*a, "Korvanth.Easy", 100 + i).code, ErrorCode::None) << i;
    const Message refused = report(*a, "Korvanth.Easy", 500);
    EXPECT_EQ(refused.code, ErrorCode::TooManyReports);
    EXPECT_FALSE(refused.text.empty());
    EXPECT_EQ(report(*b, "Korvanth.Easy", 50).code, ErrorCode::None) << "b has a budget of its own";
    clock.set(1);
    EXPECT_EQ(report(*a, "Korvanth.Easy", 600).code, ErrorCode::None) << "refilled";
    EXPECT_EQ(report(*a, "Korvanth.Easy", 700).code, ErrorCode::TooManyReports);
    EXPECT_EQ(query(*a, "Korvanth.Easy").own.score, 600) << "the refused 500 and 700 were not kept";
}

// The next message is the broker's Full, and the connection closes after it.
void expectTurnedAway(WireClient& c)
{
    Message m;
    ASSERT_TRUE(c.receive(m));
    EXPECT_EQ(m.op, Opcode::Error);
    EXPECT_EQ(m.code, ErrorCode::Full);
    EXPECT_FALSE(m.text.empty());
    EXPECT_TRUE(c.waitClosed());
}

// A connection the broker has taken: it answers, and says sign in first.
std::unique_ptr<WireClient> unsignedFrom(const BrokerThread& broker, const std::string& host)
{
    auto c = std::make_unique<WireClient>(broker.port(), "127.0.0.1", 0, host);
    EXPECT_TRUE(c->connected());
    c->find("0");
    expectError(*c, ErrorCode::NotSignedIn);
    return c;
}

TEST(BrokerServer, ManyAddressesOfOneNetworkShareItsPlacesAndHearWhyTheyAreTurnedAway)
{
    BrokerServer::Limits limits;
    limits.maxClientsPerAddress = 3;
    BrokerThread broker(limits);
    std::vector<std::unique_ptr<WireClient>> players;
    for (int i = 1; i <= 3; ++i) {
        players.push_back(std::make_unique<WireClient>(broker.port(), "127.0.0.1", 0, "127.0.0." + std::to_string(i)));
        ASSERT_TRUE(players.back()->signIn("p" + std::to_string(i), ""));
    }
    WireClient fourth(broker.port(), "127.0.0.1", 0, "127.0.0.4");
    expectTurnedAway(fourth);
    WireClient otherNetwork(broker.port(), "127.0.0.1", 0, "127.0.1.4");
    EXPECT_TRUE(otherNetwork.signIn("q", ""));
}

TEST(BrokerServer, UnsignedConnectionsGiveWayOldestFirstSoAPlayerAlwaysSignsIn)
{
    BrokerServer::Limits limits;
    limits.maxClients = 4;
    limits.maxUnsignedClients = 3;
    limits.maxUnsignedPerAddress = 1;
    BrokerThread broker(limits);
    auto player1 = player(broker, "a");
    // One network, one unsigned place: a second unsigned connection from it takes the place of
    // the first, so silent connections cannot keep their network's newcomers out.
    auto first = unsignedFrom(broker, "127.0.1.1");
    auto sameNetwork = unsignedFrom(broker, "127.0.1.2");
    expectTurnedAway(*first);
    auto second = unsignedFrom(broker, "127.0.2.1");
    auto third = unsignedFrom(broker, "127.0.3.1");
    // Every place is taken (one player, three unsigned): the oldest unsigned one gives way.
    WireClient late(broker.port(), "127.0.0.1", 0, "127.0.4.1");
    ASSERT_TRUE(late.signIn("late", ""));
    expectTurnedAway(*sameNetwork);
    second->find("0");
    expectError(*second, ErrorCode::NotSignedIn); // still there
    ASSERT_TRUE(player1->sync());
}

TEST(BrokerServer, AConnectionThatHasStartedSigningInKeepsItsPlaceAgainstThoseThatHaveNot)
{
    BrokerServer::Limits limits;
    limits.maxClients = 3;
    limits.maxUnsignedClients = 3;
    BrokerThread broker(limits);
    // The oldest has said who it is and waits a round trip before it answers the challenge.
    WireClient starting(broker.port(), "127.0.0.1", 0, "127.0.1.1");
    starting.hello("s", "", WireClient::secretFor("s"));
    Message m;
    ASSERT_TRUE(starting.receive(m));
    ASSERT_EQ(m.op, Opcode::Challenge);
    auto silent = unsignedFrom(broker, "127.0.2.1");
    auto another = unsignedFrom(broker, "127.0.3.1");
    // Full: newcomers that never sign in push each other out, never the one signing in.
    std::vector<std::unique_ptr<WireClient>> flood;
    for (int i = 0; i < 4; ++i)
        flood.push_back(unsignedFrom(broker, "127.0." + std::to_string(4 + i) + ".1"));
    expectTurnedAway(*silent);
    expectTurnedAway(*another);
    Message proof;
    proof.op = Opcode::Proof;
    proof.data = signChallenge(WireClient::secretFor("s"), m.data, "s");
    starting.send(proof);
    ASSERT_TRUE(starting.receive(m));
    EXPECT_EQ(m.op, Opcode::Welcome);
}

// No one client reaches its own output bound here, and all of them together soon reach theirs.
BrokerServer::Limits smallTotalOutput()
{
    BrokerServer::Limits limits;
    limits.maxPendingOutput = 8 * 1024 * 1024;
    limits.maxTotalOutput = 512 * 1024;
    limits.relayBurstBytes = SIZE_MAX / 2;
    return limits;
}

TEST(BrokerServer, TheOutputOfAllClientsTogetherIsBoundedAndTheOneHoldingMostGoes)
{
    const BrokerServer::Limits limits = smallTotalOutput();
    BrokerThread broker(limits);
    auto a = player(broker, "a");
    WireClient b(broker.port(), "127.0.0.1", 4096); // reads nothing from here on
    ASSERT_TRUE(b.signIn("b", "alias of b"));
    ASSERT_NO_FATAL_FAILURE(pairUp(*a, "a", b, "b"));
    auto c = player(broker, "c");
    const std::vector<uint8_t> block(kMaxDataBytes, 0x66);
    bool told = false;
    size_t most = 0;
    for (int i = 0; i < 2000 && !told; ++i) {
        a->data(block);
        Message m;
        while (!told && a->receive(m, 0))
            told = m.op == Opcode::PeerState && m.playerId == "b" && !m.connected;
        most = std::max(most, broker.server().outputBytesHeld());
    }
    Message m;
    while (!told && a->receive(m))
        told = m.op == Opcode::PeerState && m.playerId == "b" && !m.connected;
    EXPECT_TRUE(told);
    EXPECT_TRUE(b.waitClosed());
    // Held output stays near the bound in all (a vector's capacity is at most twice its size).
    EXPECT_LE(most, 2 * limits.maxTotalOutput + 64 * 1024);
    EXPECT_TRUE(c->sync()) << "the others are served on";
}

TEST(BrokerServer, AClientWhoseOutputDoesNotMoveIsClosedEvenIfItAnswersPings)
{
    // Its partner's data keeps coming or not: more output queued behind a backlog that does not
    // move does not start its clock again.
    for (bool moreData : {false, true}) {
        SCOPED_TRACE(moreData ? "more data for it at every step" : "nothing more for it");
        ManualClock clock;
        BrokerServer::Limits limits;
        limits.clock = clock.function();
        limits.relayBurstBytes = SIZE_MAX / 2;
        limits.maxPendingOutput = 8 * 1024 * 1024;
        limits.stalledOutputSeconds = 20;
        limits.tickMs = 5;
        // Time jumps here in steps longer than a match's silence rule; that rule is not what is tested.
        limits.matchSilenceSeconds = 1e9;
        BrokerThread broker(limits);
        auto a = player(broker, "a");
        WireClient b(broker.port(), "127.0.0.1", 4096);
        ASSERT_TRUE(b.signIn("b", "alias of b"));
        ASSERT_NO_FATAL_FAILURE(pairUp(*a, "a", b, "b"));
        // Far more than the kernel's buffers hold: the broker keeps a backlog for b.
        const std::vector<uint8_t> block(kMaxDataBytes, 0x77);
        for (int i = 0; i < 150; ++i)
            a->data(block);
        ASSERT_TRUE(a->sync());
        Message pong;
        pong.op = Opcode::Pong;
        // Time passes in steps; both are heard at every step, b reads nothing. Once the kernel's
        // buffers toward b are full its output cannot move, and 20 s later b goes.
        bool gone = false;
        double goneAt = 0;
        for (double t = 5; t <= 400 && !gone; t += 5) {
            clock.set(t);
            b.send(pong);
            if (moreData)
                a->data({1});
            a->send(pong);
            Message m;
            while (!gone && a->receive(m, 300))
                gone = m.op == Opcode::PeerState && m.playerId == "b" && !m.connected;
            goneAt = t;
        }
        EXPECT_TRUE(gone);
        EXPECT_LE(goneAt, 40) << "20 s after its output stopped, not later";
        EXPECT_TRUE(b.waitClosed());
        // a, whose output moves, stays (data it sent as b went may be answered: not in a match).
        Message heartbeat;
        heartbeat.op = Opcode::Heartbeat;
        a->send(heartbeat);
        Message m;
        bool answered = false;
        while (!answered && a->receive(m)) {
            answered = m.op == Opcode::HeartbeatAck;
            if (!answered && m.op != Opcode::Ping) {
                EXPECT_TRUE(moreData && m.op == Opcode::Error && m.code == ErrorCode::NotInMatch);
            }
        }
        EXPECT_TRUE(answered);
    }
}

TEST(BrokerServer, AClientThatReadsNothingOfWhatTheKernelHoldsForItIsClosedToo)
{
    ManualClock clock;
    BrokerServer::Limits limits;
    limits.clock = clock.function();
    limits.stalledOutputSeconds = 20;
    limits.tickMs = 5;
    // Time jumps here in steps longer than a match's silence rule; that rule is not what is tested.
    limits.matchSilenceSeconds = 1e9;
    BrokerThread broker(limits);
    auto a = player(broker, "a");
    WireClient b(broker.port(), "127.0.0.1", 4096);
    ASSERT_TRUE(b.signIn("b", "alias of b"));
    // Its partner hears when it goes.
    ASSERT_NO_FATAL_FAILURE(pairUp(*a, "a", b, "b"));
    // It asks for little: a few kilobytes of answers, which the kernel holds for it, and the
    // broker's own queue stays empty.
    Message heartbeat;
    heartbeat.op = Opcode::Heartbeat;
    for (int i = 0; i < 3000; ++i)
        b.send(heartbeat);
    // It keeps its connection alive and never reads.
    Message pong;
    pong.op = Opcode::Pong;
    bool gone = false;
    for (double t = 5; t <= 400 && !gone; t += 5) {
        clock.set(t);
        b.send(heartbeat);
        a->send(pong);
        Message m;
        while (!gone && a->receive(m, 300))
            gone = m.op == Opcode::PeerState && m.playerId == "b" && !m.connected;
    }
    EXPECT_TRUE(gone);
    EXPECT_TRUE(b.waitClosed());
    EXPECT_TRUE(a->sync());
}

TEST(BrokerServer, OverTheBoundOfAllOutputTheClientHoldingMostGoesNotTheOneBeingSentTo)
{
    const BrokerServer::Limits limits = smallTotalOutput();
    BrokerThread broker(limits);
    auto a = player(broker, "a");
    WireClient b(broker.port(), "127.0.0.1", 4096); // reads nothing
    ASSERT_TRUE(b.signIn("b", "alias of b"));
    ASSERT_NO_FATAL_FAILURE(pairUp(*a, "a", b, "b"));
    auto d = player(broker, "d");
    WireClient c(broker.port(), "127.0.0.1", 4096); // reads nothing for now
    ASSERT_TRUE(c.signIn("c", "alias of c"));
    ASSERT_NO_FATAL_FAILURE(pairUp(*d, "d", c, "c"));
    // b comes to hold 320 KiB.
    const std::vector<uint8_t> block(kMaxDataBytes, 0x55);
    for (int i = 0; i < 40; ++i)
        a->data(block);
    ASSERT_TRUE(a->sync());
    // Then c is sent 240 KiB: the bound is passed while c is the one being sent to, and b,
    // holding more, is the one that goes.
    for (int i = 0; i < 30; ++i)
        d->data(block);
    ASSERT_TRUE(d->sync()) << "d's partner is still there";
    Message m;
    bool bGone = false;
    while (!bGone && a->receive(m))
        bGone = m.op == Opcode::PeerState && m.playerId == "b" && !m.connected;
    EXPECT_TRUE(bGone);
    size_t received = 0;
    while (received < 30 * block.size() && c.receive(m) && m.op == Opcode::Relayed)
        received += m.data.size();
    EXPECT_EQ(received, 30 * block.size()) << "c has everything it was sent";
    EXPECT_TRUE(c.sync());
}

void invite(WireClient& inviter, const std::string& invitee, const std::string& group)
{
    inviter.invite(invitee, group);
}

TEST(BrokerServer, AnInviterBeyondItsBoundIsDroppedAndTheInviteeNeverIs)
{
    ManualClock clock;
    BrokerServer::Limits limits;
    limits.clock = clock.function();
    limits.inviteBurst = 6;
    limits.pairInviteBurst = 1000; // only the inviter's own bound here
    BrokerThread broker(limits);
    auto b = player(broker, "b");
    auto c = player(broker, "c");
    ASSERT_NO_FATAL_FAILURE(pairUp(*b, "b", *c, "c"));
    auto a = player(broker, "a");
    // Alternating groups gets past the repeat check; it does not get past the bound.
    for (int i = 0; i < 50; ++i)
        invite(*a, "b", i % 2 == 0 ? "0" : "1");
    Message m;
    bool told = false;
    while (!told && a->receive(m))
        told = m.op == Opcode::Error && m.code == ErrorCode::TooManyInvitations;
    EXPECT_TRUE(told);
    EXPECT_TRUE(a->waitClosed());
    int invitations = 0;
    // Each invitation that the next replaced is called off to the invitee.
    while (b->receive(m, 200) && (m.op == Opcode::Invited || m.op == Opcode::Uninvited))
        invitations += m.op == Opcode::Invited;
    EXPECT_EQ(invitations, 6);
    // b and c play on: neither was dropped nor told the other left.
    b->data({1});
    expectData(*c, "b", {1});
    EXPECT_TRUE(c->sync());
}

TEST(BrokerServer, OnePlayerInvitedTooOftenByTheSameInviterIsNotAskedAgain)
{
    ManualClock clock;
    BrokerServer::Limits limits;
    limits.clock = clock.function();
    limits.pairInviteBurst = 2;
    limits.pairInvitesPerSecond = 0.1;
    BrokerThread broker(limits);
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    auto d = player(broker, "d");
    invite(*a, "b", "0");
    invite(*a, "b", "1");
    invite(*a, "b", "0");
    expectError(*a, ErrorCode::TooManyInvitations);
    ASSERT_TRUE(a->sync()) << "refused, not dropped";
    invite(*a, "d", "0");
    Message m;
    ASSERT_TRUE(d->receive(m));
    EXPECT_EQ(m.op, Opcode::Invited);
    clock.set(10); // one more for b after a while
    invite(*a, "b", "1");
    int invitations = 0;
    // Each invitation that the next replaced is called off to the invitee.
    while (b->receive(m, 200) && (m.op == Opcode::Invited || m.op == Opcode::Uninvited))
        invitations += m.op == Opcode::Invited;
    EXPECT_EQ(invitations, 3);
}

} // namespace

namespace {

TEST(BrokerServer, APlayerSilentInAMatchEndsItAndItsPartnerHearsHowLongAgoItWasLastHeard)
{
    ManualClock clock;
    BrokerServer::Limits limits;
    limits.clock = clock.function();
    limits.tickMs = 5;
    BrokerThread broker(limits);
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    ASSERT_NO_FATAL_FAILURE(pairUp(*a, "a", *b, "b")); // both heard at 0

    // A heartbeat is answered, and counts as hearing from the player.
    clock.set(5);
    Message beat;
    beat.op = Opcode::Heartbeat;
    a->send(beat);
    Message m;
    ASSERT_TRUE(a->receive(m));
    EXPECT_EQ(m.op, Opcode::HeartbeatAck);

    // b has said nothing since 0: at 6.5 s its partner is told, and the match is over.
    clock.set(6.5);
    ASSERT_TRUE(a->receive(m));
    ASSERT_EQ(m.op, Opcode::PeerSilent);
    EXPECT_EQ(m.playerId, "b");
    EXPECT_EQ(m.score, 6500);
    ASSERT_NO_FATAL_FAILURE(expectPeerGone(*b, "a"));
    a->data({1, 2, 3});
    expectError(*a, ErrorCode::NotInMatch);
    // The silent one is not closed for it: it may still answer and play again.
    EXPECT_TRUE(b->sync());
}

} // namespace
