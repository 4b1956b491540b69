// The broker's answers about who is signed in: only about ids the asker names and about one
// exact alias, and only so often.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "tests/broker_support/WireClient.h"

using namespace brokerwire;
using broker_test::BrokerThread;
using broker_test::WireClient;

namespace {

std::unique_ptr<WireClient> presencePlayer(const BrokerThread& broker, const std::string& id, const std::string& alias)
{
    auto c = std::make_unique<WireClient>(broker.port());
    EXPECT_TRUE(c->connected());
    EXPECT_TRUE(c->signIn(id, alias));
    return c;
}

std::vector<std::string> askOnline(WireClient& c, const std::vector<std::string>& ids)
{
    Message ask;
    ask.op = Opcode::QueryOnline;
    ask.ids = ids;
    c.send(ask);
    Message m;
    EXPECT_TRUE(c.receive(m));
    EXPECT_EQ(m.op, Opcode::OnlineIds);
    return m.ids;
}

// The id the broker finds for `alias`; "-" when it answered something else.
std::string askAlias(WireClient& c, const std::string& alias)
{
    Message ask;
    ask.op = Opcode::FindPlayer;
    ask.alias = alias;
    c.send(ask);
    Message m;
    if (!c.receive(m) || m.op != Opcode::PlayerFound || m.alias != alias)
        return "-";
    return m.playerId;
}

TEST(BrokerPresence, AnswersOnlyWhichOfTheAskedIdsAreSignedIn)
{
    BrokerThread broker;
    auto a = presencePlayer(broker, "a", "Ann");
    auto b = presencePlayer(broker, "b", "Bob");
    auto c = presencePlayer(broker, "c", "Cy");
    // c is signed in but not asked about: it is not told.
    EXPECT_EQ(askOnline(*a, {"x", "b", "b", "a"}), (std::vector<std::string>{"b", "a"}));
    // b and c play; c hears of it when b goes, so the broker knows by then.
    b->find("0");
    ASSERT_TRUE(b->sync());
    c->find("0");
    Message m;
    ASSERT_TRUE(c->receive(m));
    ASSERT_EQ(m.op, Opcode::Matched);
    b->close();
    ASSERT_TRUE(c->receive(m));
    ASSERT_EQ(m.op, Opcode::PeerState);
    EXPECT_EQ(askOnline(*a, {"b", "c"}), std::vector<std::string>{"c"}) << "b left";

    // Before signing in nothing is answered.
    WireClient stranger(broker.port());
    Message ask;
    ask.op = Opcode::QueryOnline;
    ask.ids = {"a"};
    stranger.send(ask);
    ASSERT_TRUE(stranger.receive(m));
    ASSERT_EQ(m.op, Opcode::Error);
    EXPECT_EQ(m.code, ErrorCode::NotSignedIn);
}

TEST(BrokerPresence, FindsAnotherSignedInPlayerByExactAliasOnly)
{
    BrokerThread broker;
    auto a = presencePlayer(broker, "a", "Ann");
    auto b = presencePlayer(broker, "b", "李雷");
    auto c = presencePlayer(broker, "c", "Bob");
    auto d = presencePlayer(broker, "d", "Bob"); // an alias is anyone's to take
    EXPECT_EQ(askAlias(*a, "李雷"), "b");
    EXPECT_EQ(askAlias(*a, "Bob"), "c") << "the one signed in longest";
    EXPECT_EQ(askAlias(*a, "bob"), "");
    EXPECT_EQ(askAlias(*a, "Bo"), "");
    EXPECT_EQ(askAlias(*a, "Ann"), "") << "the asker is not found";
    EXPECT_EQ(askAlias(*d, "Bob"), "c") << "another player with the asker's own alias is";
    EXPECT_EQ(askAlias(*c, "Bob"), "d");
}

// A blank alias (spaces of any width) is no alias: the broker passes none on, and nobody is
// found by a name that shows nothing.
TEST(BrokerPresence, ABlankAliasIsNotPassedOn)
{
    struct Row
    {
        const char* what;
        std::string alias;
        std::string passedOn;
    };
    const Row rows[] = {
        {"spaces", "      ", ""},
        {"wide spaces", "\xE3\x80\x80\xE2\x80\x83 \xC2\xA0", ""},
        {"a name with spaces", " Ann ", " Ann "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BrokerThread broker;
        auto a = presencePlayer(broker, "a", row.alias);
        auto b = presencePlayer(broker, "b", "Bob");
        EXPECT_EQ(askAlias(*b, row.alias), row.passedOn.empty() ? "" : "a");
        // Met in a match, each learns the other's alias as the broker keeps it.
        a->find("0");
        ASSERT_TRUE(a->sync());
        b->find("0");
        Message m;
        ASSERT_TRUE(b->receive(m));
        ASSERT_EQ(m.op, Opcode::Matched);
        ASSERT_EQ(m.peers.size(), 1u);
        EXPECT_EQ(m.peers[0].playerId, "a");
        EXPECT_EQ(m.peers[0].alias, row.passedOn);
    }
}

struct PresenceClock
{
    std::atomic<double> seconds{0};
    std::function<double()> function()
    {
        return [this] { return seconds.load(); };
    }
};

TEST(BrokerPresence, QuestionsBeyondTheAllowanceAreRefusedUntilItRefills)
{
    PresenceClock clock;
    BrokerServer::Limits limits;
    limits.clock = clock.function();
    limits.presenceBurst = 3;
    limits.presencePerSecond = 0.5;
    BrokerThread broker(limits);
    auto a = presencePlayer(broker, "a", "Ann");
    auto b = presencePlayer(broker, "b", "Bob");
    EXPECT_EQ(askOnline(*a, {"b"}), std::vector<std::string>{"b"});
    EXPECT_EQ(askAlias(*a, "Bob"), "b");
    EXPECT_EQ(askOnline(*a, {"b"}), std::vector<std::string>{"b"});
    Message ask;
    ask.op = Opcode::FindPlayer;
    ask.alias = "Bob";
    a->send(ask);
    Message m;
    ASSERT_TRUE(a->receive(m));
    ASSERT_EQ(m.op, Opcode::Error);
    EXPECT_EQ(m.code, ErrorCode::TooManyQueries);
    // Another player's allowance is its own.
    EXPECT_EQ(askAlias(*b, "Ann"), "a");
    // Two seconds give one more question, and no more.
    clock.seconds = 2;
    EXPECT_EQ(askAlias(*a, "Bob"), "b");
    a->send(ask);
    ASSERT_TRUE(a->receive(m));
    EXPECT_EQ(m.code, ErrorCode::TooManyQueries);
    // The refusal kept the connection: matches and the rest go on.
    EXPECT_TRUE(a->sync());
}

} // namespace
