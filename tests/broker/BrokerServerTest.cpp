#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/broker_support/WireClient.h"

using namespace brokerwire;
using broker_test::BrokerThread;
using broker_test::WireClient;

namespace {

std::unique_ptr<WireClient> player(const BrokerThread& broker, const std::string& id)
{
    auto c = std::make_unique<WireClient>(broker.port());
    EXPECT_TRUE(c->connected());
    EXPECT_TRUE(c->signIn(id, "alias of " + id));
    return c;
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
    a->find("0");
    ASSERT_TRUE(a->sync());
    b->find("0");
    expectMatched(*a, "b", 0);
    expectMatched(*b, "a", 1);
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
        a->find("0");
        ASSERT_TRUE(a->sync());
        b->find("0");
        expectMatched(*a, "b", 0);
        expectMatched(*b, "a", 1);
        a->data({1, 2, 3});
        expectData(*b, "a", {1, 2, 3});
        if (byLeaving) {
            Message leave;
            leave.op = Opcode::Leave;
            a->send(leave);
        } else {
            a->close();
        }
        Message m;
        ASSERT_TRUE(b->receive(m));
        EXPECT_EQ(m.op, Opcode::PeerState);
        EXPECT_EQ(m.playerId, "a");
        EXPECT_FALSE(m.connected);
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
    a->find("0");
    ASSERT_TRUE(a->sync());
    b->find("0");
    expectMatched(*a, "b", 0);
    expectMatched(*b, "a", 1);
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
            Message m;
            ASSERT_TRUE(waiting->receive(m));
            EXPECT_EQ(m.op, Opcode::PeerState);
            EXPECT_FALSE(m.connected);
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

TEST(BrokerServer, OnlyASignedInClientMayAskAndIdsAreUnique)
{
    BrokerThread broker;
    WireClient anonymous(broker.port());
    anonymous.find("0");
    expectError(anonymous, ErrorCode::NotSignedIn);
    auto a = player(broker, "a");
    WireClient twin(broker.port());
    Message hello;
    hello.op = Opcode::Hello;
    hello.playerId = "a";
    twin.send(hello);
    expectError(twin, ErrorCode::IdInUse);
    a->send(hello);
    expectError(*a, ErrorCode::BadRequest);
    a->data({1});
    expectError(*a, ErrorCode::NotInMatch);
    // Once the first holder goes, the id can sign in again.
    a->close();
    WireClient later(broker.port());
    // The broker may still be handling the close; a refusal then is followed by success.
    bool signedIn = false;
    for (int attempt = 0; attempt < 1000 && !signedIn; ++attempt) {
        later.send(hello);
        Message m;
        ASSERT_TRUE(later.receive(m));
        signedIn = m.op == Opcode::Welcome;
        if (!signedIn) {
            ASSERT_EQ(m.code, ErrorCode::IdInUse);
        }
    }
    EXPECT_TRUE(signedIn);
}

TEST(BrokerServer, KeepsTheBestScoreOfEachPlayerPerLeaderboard)
{
    BrokerThread broker;
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    auto report = [](WireClient& c, const char* board, int64_t score) {
        Message m;
        m.op = Opcode::ReportScore;
        m.leaderboard = board;
        m.score = score;
        c.send(m);
    };
    report(*a, "classic_4", 12000);
    report(*a, "classic_4", 9000); // worse: kept out
    report(*b, "classic_4", 15000);
    report(*b, "survive_2", 3000);
    report(*a, "classic_4", 12500);
    ASSERT_TRUE(a->sync());

    Message query;
    query.op = Opcode::QueryScores;
    query.leaderboard = "classic_4";
    b->send(query);
    Message m;
    ASSERT_TRUE(b->receive(m));
    ASSERT_EQ(m.op, Opcode::Scores);
    EXPECT_EQ(m.leaderboard, "classic_4");
    EXPECT_EQ(m.entries, (std::vector<ScoreEntry>{{"b", "alias of b", 15000}, {"a", "alias of a", 12500}}));
    query.leaderboard = "nobody_played";
    b->send(query);
    ASSERT_TRUE(b->receive(m));
    EXPECT_TRUE(m.entries.empty());
}

TEST(BrokerServer, ScoreTablesAreBounded)
{
    BrokerServer::Limits limits;
    limits.maxLeaderboards = 1;
    limits.maxEntriesPerLeaderboard = 1;
    BrokerThread broker(limits);
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    Message m;
    m.op = Opcode::ReportScore;
    m.leaderboard = "one";
    m.score = 1;
    a->send(m);
    ASSERT_TRUE(a->sync());
    m.leaderboard = "two";
    a->send(m);
    expectError(*a, ErrorCode::Full);
    m.leaderboard = "one";
    b->send(m);
    expectError(*b, ErrorCode::Full);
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

TEST(BrokerServer, ConnectionsBeyondTheLimitAreClosedAtOnce)
{
    BrokerServer::Limits limits;
    limits.maxClients = 2;
    BrokerThread broker(limits);
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    WireClient extra(broker.port());
    EXPECT_TRUE(extra.waitClosed());
    EXPECT_TRUE(a->sync());
    b->close();
    // The freed place can be taken again (the close may still be on its way to the broker).
    bool served = false;
    for (int attempt = 0; attempt < 1000 && !served; ++attempt) {
        WireClient next(broker.port());
        served = next.signIn("c", "");
    }
    EXPECT_TRUE(served);
}

TEST(BrokerServer, APlayerWhoStopsReadingIsDroppedAndItsPeerTold)
{
    BrokerServer::Limits limits;
    limits.maxPendingOutput = 64 * 1024;
    BrokerThread broker(limits);
    auto a = player(broker, "a");
    auto b = player(broker, "b");
    a->find("0");
    ASSERT_TRUE(a->sync());
    b->find("0");
    expectMatched(*a, "b", 0);
    expectMatched(*b, "a", 1);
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
    BrokerThread broker;
    constexpr int kClients = 200;
    std::vector<std::unique_ptr<WireClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<WireClient>(broker.port()));
        ASSERT_TRUE(clients.back()->connected());
    }
    // Every hello and search goes out before any answer is read.
    for (int i = 0; i < kClients; ++i) {
        Message hello;
        hello.op = Opcode::Hello;
        hello.playerId = "p" + std::to_string(i);
        clients[i]->send(hello);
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

} // namespace
