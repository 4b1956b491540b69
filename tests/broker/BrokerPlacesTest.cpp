// Who gets a place when connections that never sign in take them: a newcomer to a network they
// fill, and an honest player during a flood of hellos from many networks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "broker/wire/SignInProof.h"
#include "tests/broker_support/SteppedBroker.h"
#include "tests/broker_support/WireClient.h"

using namespace brokerwire;
using broker_test::BrokerThread;
using broker_test::WireClient;

namespace {

// A connection from `source` the broker has taken in: it answers that it must sign in first.
std::unique_ptr<WireClient> silentFrom(const BrokerThread& broker, const std::string& source)
{
    auto c = std::make_unique<WireClient>(broker.port(), "127.0.0.1", 0, source);
    EXPECT_TRUE(c->connected());
    c->find("0");
    Message m;
    EXPECT_TRUE(c->receive(m) && m.op == Opcode::Error && m.code == ErrorCode::NotSignedIn) << source;
    return c;
}

// A connection from `source` that has said hello as `id` and has its challenge.
std::unique_ptr<WireClient> challengedFrom(const BrokerThread& broker, const std::string& source,
                                           const std::string& id, Message* challenge)
{
    auto c = std::make_unique<WireClient>(broker.port(), "127.0.0.1", 0, source);
    EXPECT_TRUE(c->connected());
    c->hello(id, "", WireClient::secretFor(id));
    EXPECT_TRUE(c->receive(*challenge) && challenge->op == Opcode::Challenge) << source;
    return c;
}

// `count` connections, the i-th from source(i), each having said hello and had its challenge.
std::vector<std::unique_ptr<WireClient>> helloFrom(const BrokerThread& broker, std::string (*source)(int i), int count)
{
    std::vector<std::unique_ptr<WireClient>> all;
    for (int i = 0; i < count; ++i) {
        Message ignored;
        all.push_back(challengedFrom(broker, source(i), "hello" + std::to_string(i), &ignored));
    }
    return all;
}

// Answers the challenge as `id` and expects the welcome.
void expectSignedInWith(WireClient& c, const std::string& id, const Message& challenge)
{
    Message proof;
    proof.op = Opcode::Proof;
    proof.data = signChallenge(WireClient::secretFor(id), challenge.data, id);
    c.send(proof);
    Message m;
    ASSERT_TRUE(c.receive(m));
    EXPECT_EQ(m.op, Opcode::Welcome) << "the player was told: " << m.text;
}

BrokerServer::Limits patientLimits()
{
    BrokerServer::Limits limits;
    limits.signInSeconds = 600; // the silent ones stay for as long as the test runs
    return limits;
}

} // namespace

TEST(BrokerPlaces, SilentConnectionsFillingAWideNetworkCannotKeepTheirNeighboursOut)
{
    BrokerThread broker(patientLimits());
    // Four /24s of one /16 take every place the /16 has for connections not signed in (8 each,
    // 32 in all).
    std::vector<std::unique_ptr<WireClient>> silent;
    for (int i = 0; i < 32; ++i)
        silent.push_back(silentFrom(broker, "127.40." + std::to_string(1 + i % 4) + "." + std::to_string(1 + i / 4)));
    // Twenty neighbours from other /24s of it each sign in, while the silent ones renew
    // themselves after each.
    for (int i = 0; i < 20; ++i) {
        WireClient neighbour(broker.port(), "127.0.0.1", 0, "127.40." + std::to_string(10 + i) + ".1");
        EXPECT_TRUE(neighbour.signIn("neighbour" + std::to_string(i), "")) << i;
        silent.push_back(silentFrom(broker, "127.40." + std::to_string(1 + i % 4) + ".100"));
    }
}

TEST(BrokerPlaces, InAHelloFloodAPlayerFromANetworkHoldingFewIsNotTheOneToGo)
{
    struct Case
    {
        const char* what;
        std::string (*source)(int i);
    };
    const Case cases[] = {
        {"one /16, a /24 each", [](int i) { return "127.60." + std::to_string(1 + i) + ".1"; }},
        {"four /16s", [](int i) { return "127." + std::to_string(60 + i % 4) + "." + std::to_string(1 + i) + ".1"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BrokerServer::Limits limits = patientLimits();
        limits.maxUnsignedClients = 8;
        BrokerThread broker(limits);
        // The player says hello first, and takes its time to answer.
        Message challenge;
        auto honest = challengedFrom(broker, "127.50.0.1", "honest", &challenge);
        // Each of the flood has said hello too when the next comes: every one of them is as far
        // into signing in as the player is, and the player is the oldest.
        const auto flood = helloFrom(broker, c.source, 20);
        expectSignedInWith(*honest, "honest", challenge);
    }
}

TEST(BrokerPlaces, APlayerAnsweringItsChallengeIsNotPushedOutByNeighboursSayingHello)
{
    struct Case
    {
        const char* what;
        std::string (*source)(int i);
    };
    // More hellos than the player's /24 and /16 have places for connections not signed in (8
    // and 32), fewer than the broker has in all.
    const Case cases[] = {
        {"other addresses of its /24", [](int i) { return "127.70.1." + std::to_string(2 + i); }},
        {"other /24s of its /16", [](int i) { return "127.70." + std::to_string(2 + i % 8) + "." + std::to_string(1 + i); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BrokerThread broker(patientLimits());
        Message challenge;
        auto honest = challengedFrom(broker, "127.70.1.1", "honest", &challenge);
        // Every neighbour has its challenge before the player answers.
        const auto neighbours = helloFrom(broker, c.source, 40);
        expectSignedInWith(*honest, "honest", challenge);
        // A silent newcomer of the /24 still finds a place: the hellos hold none of it.
        silentFrom(broker, "127.70.1.200");
    }
}

TEST(BrokerPlaces, UnderAFloodANewcomerGetsThePlaceFreedForItOrTheTrueReason)
{
    BrokerServer::Limits limits = patientLimits();
    limits.maxUnsignedClients = 4;
    BrokerThread broker(limits);
    // Silent connections from one /16 as fast as one thread opens them: every place freed for a
    // newcomer is wanted by the next of them at the door at once.
    std::atomic<bool> flooding{true};
    std::vector<std::thread> flood;
    for (int t = 0; t < 4; ++t) {
        flood.emplace_back([&, t] {
            std::deque<std::unique_ptr<WireClient>> open;
            for (int i = 0; flooding; ++i) {
                open.push_back(std::make_unique<WireClient>(
                    broker.port(), "127.0.0.1", 0,
                    "127.81." + std::to_string(t * 50 + i % 50) + "." + std::to_string(1 + i % 250)));
                if (open.size() > 16)
                    open.pop_front();
            }
        });
    }
    int signedIn = 0;
    std::vector<std::string> told;
    constexpr int kNewcomers = 60;
    for (int i = 0; i < kNewcomers; ++i) {
        const std::string id = "newcomer" + std::to_string(i);
        WireClient c(broker.port(), "127.0.0.1", 0, "127.91.0.1");
        c.hello(id, "", WireClient::secretFor(id));
        Message m;
        if (!c.receive(m) || m.op != Opcode::Challenge) {
            told.push_back(m.text);
            continue;
        }
        Message proof;
        proof.op = Opcode::Proof;
        proof.data = signChallenge(WireClient::secretFor(id), m.data, id);
        c.send(proof);
        if (c.receive(m) && m.op == Opcode::Welcome)
            ++signedIn;
        else
            told.push_back(m.text);
    }
    flooding = false;
    for (std::thread& t : flood)
        t.join();
    // The flood's /16 holds the most places not signed in: its connections give way, and the
    // newcomer takes the place freed for it before any connection after it can.
    EXPECT_EQ(signedIn, kNewcomers);
    for (const std::string& text : told)
        ADD_FAILURE() << "a newcomer was told: " << text;
}

TEST(BrokerPlaces, APlayerTakenInWithOtherArrivalsOfTheSameRoundIsNotTakenForSilent)
{
    BrokerServer::Limits limits = patientLimits();
    limits.maxUnsignedClients = 2;
    limits.otherWorkPerRoundSeconds = 1; // every arrival waiting is taken in one round
    broker_test::SteppedBroker broker(limits);
    broker.serveFreely();
    // Two of another network have said hello and wait, holding every place not signed in.
    std::vector<std::unique_ptr<WireClient>> waiting;
    for (int i = 0; i < 2; ++i) {
        waiting.push_back(std::make_unique<WireClient>(broker.port(), "127.0.0.1", 0, "127.83.1." + std::to_string(1 + i)));
        waiting.back()->hello("waiting" + std::to_string(i), "", WireClient::secretFor("waiting" + std::to_string(i)));
        Message challenge;
        ASSERT_TRUE(waiting.back()->receive(challenge) && challenge.op == Opcode::Challenge);
    }
    broker.pause();
    // The player connects and says hello at once; a silent one of the other network comes right
    // after it, and the loop takes both in the same round.
    WireClient honest(broker.port(), "127.0.0.1", 0, "127.93.0.1");
    honest.hello("honest", "", WireClient::secretFor("honest"));
    broker_test::waitDelivered(honest);
    WireClient silent(broker.port(), "127.0.0.1", 0, "127.83.2.1");
    ASSERT_TRUE(silent.connected());
    // Both are at the door before the round.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(broker_test::kWaitMs);
    while (std::chrono::steady_clock::now() < deadline && broker.server().arrivalsWaiting() < 2)
        std::this_thread::yield();
    for (int round = 0; round < 3; ++round)
        broker.server().pollOnce(0);
    broker.serveFreely();
    ASSERT_TRUE(honest.answerChallenge("honest", WireClient::secretFor("honest")));
    Message m;
    ASSERT_TRUE(honest.receive(m));
    EXPECT_EQ(m.op, Opcode::Welcome) << "the player was told: " << m.text;
}

TEST(BrokerPlaces, APlayerWhoseHelloIsStillOnItsWayIsNotPushedOutByNeighboursSayingHello)
{
    BrokerServer::Limits limits = patientLimits();
    limits.maxUnsignedClients = 3;
    broker_test::SteppedBroker broker(limits);
    broker.serveFreely();
    // Neighbours from one address of the player's own /24 have said hello and wait, holding every
    // place not signed in.
    const std::string neighbour = "127.83.1.1";
    std::vector<std::unique_ptr<WireClient>> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(std::make_unique<WireClient>(broker.port(), "127.0.0.1", 0, neighbour));
        waiting.back()->hello("waiting" + std::to_string(i), "", WireClient::secretFor("waiting" + std::to_string(i)));
        Message challenge;
        ASSERT_TRUE(waiting.back()->receive(challenge) && challenge.op == Opcode::Challenge);
    }
    broker.pause();
    const auto takeInTheOneAtTheDoor = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(broker_test::kWaitMs);
        while (std::chrono::steady_clock::now() < deadline && broker.server().arrivalsWaiting() < 1)
            std::this_thread::yield();
        ASSERT_EQ(broker.server().arrivalsWaiting(), 1u);
        broker.server().pollOnce(0);
    };
    // The player is taken in before its hello arrives (a slow link, a busy machine)...
    WireClient honest(broker.port(), "127.0.0.1", 0, "127.83.1.9");
    ASSERT_TRUE(honest.connected());
    ASSERT_NO_FATAL_FAILURE(takeInTheOneAtTheDoor());
    // ...and another neighbour comes while the hello is still on its way.
    WireClient next(broker.port(), "127.0.0.1", 0, neighbour);
    ASSERT_TRUE(next.connected());
    ASSERT_NO_FATAL_FAILURE(takeInTheOneAtTheDoor());
    broker.serveFreely();
    honest.hello("honest", "", WireClient::secretFor("honest"));
    ASSERT_TRUE(honest.answerChallenge("honest", WireClient::secretFor("honest")));
    Message m;
    ASSERT_TRUE(honest.receive(m));
    EXPECT_EQ(m.op, Opcode::Welcome) << "the player was told: " << m.text;
}
