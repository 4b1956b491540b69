// What one round of the broker's loop does when many clients want it at once: the relay of a
// match is served first, everyone else in turn within the round's share, new connections a few
// at a time, and leaderboard questions only so often.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/socket.h>

#include <sys/ioctl.h>
#include <linux/sockios.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/broker_support/SteppedBroker.h"
#include "tests/broker_support/WireClient.h"
#include "tests/support/TestEnvironment.h"

using namespace brokerwire;
using broker_test::BrokerThread;
using broker_test::SteppedBroker;
using broker_test::waitDelivered;
using broker_test::WireClient;

namespace {

Message boardQuestion()
{
    Message q;
    q.op = Opcode::QueryScores;
    q.leaderboard = "Korvanth.Easy";
    return q;
}

// Whether the broker has sent the client such a message already. The broker is paused, so
// nothing more can come while the wait runs; it is long enough for a busy machine to deliver
// what was sent.
bool hasMessage(WireClient& c, Opcode op, int waitMs = 300)
{
    Message m;
    return c.receive(m, waitMs) && m.op == op;
}

// Three players who will ask for boards, signed in in turn.
void signInAskers(uint16_t port, std::vector<std::unique_ptr<WireClient>>& askers)
{
    for (int i = 0; i < 3; ++i) {
        askers.push_back(std::make_unique<WireClient>(port));
        ASSERT_TRUE(askers.back()->signIn("asker" + std::to_string(i), ""));
    }
}

} // namespace

TEST(BrokerRounds, RelayIsServedFirstAndTheOthersTakeTurns)
{
    BrokerServer::Limits limits;
    limits.otherWorkPerRoundSeconds = 0; // one client outside a match per round
    SteppedBroker broker(limits);
    broker.serveFreely();
    // The askers connect first, so serving clients in the order they came would reach the
    // match last.
    std::vector<std::unique_ptr<WireClient>> askers;
    ASSERT_NO_FATAL_FAILURE(signInAskers(broker.port(), askers));
    WireClient a(broker.port()), b(broker.port());
    ASSERT_TRUE(a.signIn("a", "") && b.signIn("b", ""));
    a.find("0");
    ASSERT_TRUE(a.sync());
    b.find("0");
    Message m;
    ASSERT_TRUE(a.receive(m) && m.op == Opcode::Matched);
    ASSERT_TRUE(b.receive(m) && m.op == Opcode::Matched);
    broker.pause();

    for (auto& asker : askers)
        asker->send(boardQuestion());
    a.data({1, 2, 3});
    for (auto& asker : askers)
        waitDelivered(*asker);
    waitDelivered(a);
    ASSERT_TRUE(broker.server().pollOnce(1000));
    EXPECT_TRUE(hasMessage(b, Opcode::Relayed, 5000)) << "the relay waited behind the questions";
    std::vector<int> answeredInRound(askers.size(), 0);
    for (int round = 1; round <= 3; ++round) {
        if (round > 1) {
            ASSERT_TRUE(broker.server().pollOnce(1000));
        }
        for (size_t i = 0; i < askers.size(); ++i) {
            if (hasMessage(*askers[i], Opcode::Scores)) {
                EXPECT_EQ(answeredInRound[i], 0) << "asker " << i << " answered twice";
                answeredInRound[i] = round;
            }
        }
    }
    // One a round, in the order they came, and nobody left out.
    EXPECT_EQ(answeredInRound, (std::vector<int>{1, 2, 3}));
}

TEST(BrokerRounds, TurnsGoOnFromWhereTheLastRoundStopped)
{
    BrokerServer::Limits limits;
    limits.otherWorkPerRoundSeconds = 0;
    SteppedBroker broker(limits);
    broker.serveFreely();
    std::vector<std::unique_ptr<WireClient>> askers;
    ASSERT_NO_FATAL_FAILURE(signInAskers(broker.port(), askers));
    broker.pause();
    // The first asker asks more than a round handles from one client: it must not take every
    // round from the others.
    for (int k = 0; k < 20; ++k)
        askers[0]->send(boardQuestion());
    askers[1]->send(boardQuestion());
    askers[2]->send(boardQuestion());
    for (auto& asker : askers)
        waitDelivered(*asker);
    ASSERT_TRUE(broker.server().pollOnce(1000));
    ASSERT_TRUE(broker.server().pollOnce(1000));
    ASSERT_TRUE(broker.server().pollOnce(1000));
    EXPECT_TRUE(hasMessage(*askers[1], Opcode::Scores));
    EXPECT_TRUE(hasMessage(*askers[2], Opcode::Scores));
}

TEST(BrokerRounds, ARoundAcceptsAFewConnectionsAndTheRestWait)
{
    SteppedBroker broker{BrokerServer::Limits()};
    std::vector<std::unique_ptr<WireClient>> waiting;
    for (int i = 0; i < 40; ++i) {
        // Ten networks far apart, four each: the per-network bounds take all of them.
        waiting.push_back(std::make_unique<WireClient>(broker.port(), "127.0.0.1", 0,
                                                       "127." + std::to_string(20 + i / 4) + ".0." + std::to_string(i % 4 + 1)));
        ASSERT_TRUE(waiting.back()->connected());
    }
    ASSERT_TRUE(broker.server().pollOnce(1000));
    const size_t afterOne = broker.server().clientCount();
    EXPECT_GT(afterOne, 0u);
    EXPECT_LT(afterOne, 40u);
    // At least one a round, more while the round's share of work lasts.
    for (int round = 0; round < 40 && broker.server().clientCount() < 40; ++round)
        ASSERT_TRUE(broker.server().pollOnce(1000));
    EXPECT_EQ(broker.server().clientCount(), 40u) << "the waiting connections are taken in later rounds";
}

TEST(BrokerRounds, ConnectionsOverTheirNetworksBoundAreTurnedAwayWhileTheLoopIsBusyElsewhere)
{
    BrokerServer::Limits limits;
    limits.maxClientsPerAddress = 2;
    SteppedBroker broker{limits};
    broker.serveFreely();
    WireClient first(broker.port(), "127.0.0.1", 0, "127.30.0.1");
    WireClient second(broker.port(), "127.0.0.1", 0, "127.30.0.2");
    ASSERT_TRUE(first.signIn("first", "") && second.signIn("second", ""));
    broker.pause();
    // No round runs from here on: the loop is somewhere else. The network's places are all
    // held by players who have signed in: a third is told at once why there is no room for it.
    WireClient third(broker.port(), "127.0.0.1", 0, "127.30.0.3");
    Message m;
    ASSERT_TRUE(third.receive(m, 5000)) << "turned away without a round of the loop";
    EXPECT_EQ(m.op, Opcode::Error);
    EXPECT_EQ(m.code, ErrorCode::Full);
    EXPECT_EQ(m.text, "too many connections from this network");
    EXPECT_TRUE(third.waitClosed(5000));
    // Another network's newcomer waits for the loop, and only the loop takes it in.
    WireClient other(broker.port(), "127.0.0.1", 0, "127.31.0.1");
    EXPECT_FALSE(other.receive(m, 100)) << "it is not refused";
    EXPECT_EQ(broker.server().clientCount(), 2u);
    for (int round = 0; round < 100 && broker.server().clientCount() < 3; ++round)
        ASSERT_TRUE(broker.server().pollOnce(100));
    EXPECT_EQ(broker.server().clientCount(), 3u);
}

TEST(BrokerRounds, LeaderboardQuestionsBeyondTheAllowanceAreRefused)
{
    BrokerServer::Limits limits;
    limits.boardQueryBurst = 3;
    limits.boardQueriesPerSecond = 0.001;
    BrokerThread broker(limits);
    WireClient c(broker.port());
    ASSERT_TRUE(c.signIn("asker", ""));
    for (int i = 0; i < 5; ++i)
        c.send(boardQuestion());
    std::vector<Opcode> answers;
    std::vector<ErrorCode> codes;
    for (int i = 0; i < 5; ++i) {
        Message m;
        ASSERT_TRUE(c.receive(m));
        answers.push_back(m.op);
        codes.push_back(m.code);
    }
    EXPECT_EQ(answers, (std::vector<Opcode>{Opcode::Scores, Opcode::Scores, Opcode::Scores, Opcode::Error, Opcode::Error}));
    EXPECT_EQ(codes[3], ErrorCode::TooManyBoardQueries);
    // Another player's allowance is its own.
    WireClient other(broker.port());
    ASSERT_TRUE(other.signIn("other", ""));
    other.send(boardQuestion());
    Message m;
    ASSERT_TRUE(other.receive(m));
    EXPECT_EQ(m.op, Opcode::Scores);
}

TEST(BrokerRounds, ANewPlayerResetWhileItsKeyWaitsForTheFileLeavesTheLoopIdle)
{
    const std::string data = engine_test::TestEnvironment::instance().makeTempDir("spin") + "/broker.sqlite";
    SteppedBroker broker{BrokerServer::Limits(), data};
    // Another program holds the file: the new player's key waits for it.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(data.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    broker.serveFreely();
    WireClient c(broker.port());
    c.hello("fresh", "", WireClient::secretFor("fresh"));
    ASSERT_TRUE(c.answerChallenge("fresh", WireClient::secretFor("fresh")));
    waitDelivered(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    broker.pause();
    // Reset, not closed in order.
    linger reset{1, 0};
    ASSERT_EQ(::setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset)), 0);
    c.close();
    // Nothing is left to do: each round waits for its whole timeout.
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 10; ++round)
        ASSERT_TRUE(broker.server().pollOnce(50));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(300)) << "the rounds did not wait";
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
}

TEST(BrokerRounds, PlayersLeavingByTheHundredAreClosedOverSeveralRoundsAndTheRelayGoesOnInEach)
{
    // Two hundred sign in first, which takes long on a busy machine: the match that relays is
    // not ended meanwhile for its players' silence.
    BrokerServer::Limits limits = broker_test::untimedLimits();
    limits.maxClientsPerAddress = limits.maxClients;
    limits.maxUnsignedPerAddress = limits.maxClients;
    SteppedBroker broker{limits};
    broker.serveFreely();
    auto a = std::make_unique<WireClient>(broker.port());
    auto b = std::make_unique<WireClient>(broker.port());
    ASSERT_TRUE(a->signIn("a", ""));
    ASSERT_TRUE(b->signIn("b", ""));
    a->find("stay");
    ASSERT_TRUE(a->sync());
    b->find("stay");
    ASSERT_TRUE(hasMessage(*a, Opcode::Matched, 5000));
    ASSERT_TRUE(hasMessage(*b, Opcode::Matched, 5000));
    constexpr int kLeaving = 200;
    std::vector<std::unique_ptr<WireClient>> leaving;
    for (int i = 0; i < kLeaving; i += 2) {
        for (int j = 0; j < 2; ++j) {
            leaving.push_back(std::make_unique<WireClient>(broker.port()));
            ASSERT_TRUE(leaving.back()->signIn("p" + std::to_string(i + j), ""));
            leaving.back()->find("g" + std::to_string(i));
            if (j == 0) {
                ASSERT_TRUE(leaving.back()->sync());
            }
        }
        ASSERT_TRUE(hasMessage(*leaving[i], Opcode::Matched, broker_test::kWaitMs));
        ASSERT_TRUE(hasMessage(*leaving[i + 1], Opcode::Matched, broker_test::kWaitMs));
    }
    broker.pause();
    // Every one of them goes at once, and a record is relayed meanwhile; the round starts once
    // the broker's side has all of it.
    for (auto& c : leaving)
        ::shutdown(c->fd(), SHUT_WR);
    a->data({7});
    for (auto& c : leaving)
        waitDelivered(*c);
    waitDelivered(*a);
    for (auto& c : leaving)
        c->close();
    ASSERT_TRUE(broker.server().pollOnce(1000));
    EXPECT_TRUE(hasMessage(*b, Opcode::Relayed, broker_test::kWaitMs))
        << "the record went out in the first round";
    EXPECT_GT(broker.server().clientCount(), 2u + kLeaving * 3 / 4) << "a few departures were closed in that round";
    for (int round = 0; round < 100 && broker.server().clientCount() > 2; ++round) {
        a->data({8});
        waitDelivered(*a);
        ASSERT_TRUE(broker.server().pollOnce(1000));
        EXPECT_TRUE(hasMessage(*b, Opcode::Relayed, broker_test::kWaitMs)) << "and in every round after it";
    }
    EXPECT_EQ(broker.server().clientCount(), 2u);
}
