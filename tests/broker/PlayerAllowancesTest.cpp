// What a player may ask of the broker belongs to its id and its network: a new connection, or
// another id of the same network, does not start it over.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "broker/server/PlayerAllowances.h"
#include "tests/broker_support/WireClient.h"

using namespace brokerwire;
using broker_test::BrokerThread;
using broker_test::WireClient;

namespace {

// A case's words as a test's name: its letters and digits.
std::string nameOf(const char* what)
{
    std::string name;
    for (const char* p = what; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    }
    return name;
}

std::unique_ptr<WireClient> signedIn(const BrokerThread& broker, const std::string& id)
{
    return broker_test::signedInPlayer(broker.port(), id);
}

// The invitations the player has been sent (and nothing else since).
int invitationsTo(WireClient& c)
{
    int invitations = 0;
    Message m;
    // An invitation that stands no more is called off to the invitee too: not one more asked.
    while (c.receive(m, 200) && (m.op == Opcode::Invited || m.op == Opcode::Uninvited))
        invitations += m.op == Opcode::Invited;
    return invitations;
}

// One of what an allowance counts, and whether the broker refused it for the allowance.
struct Asking
{
    const char* what;
    std::function<void(BrokerServer::Limits&)> limitToTwo;
    std::function<bool(WireClient&)> refused;
};

bool questionRefused(WireClient& c)
{
    Message ask;
    ask.op = Opcode::QueryOnline;
    ask.ids = {"somebody"};
    c.send(ask);
    Message m;
    EXPECT_TRUE(c.receive(m));
    return m.op == Opcode::Error && m.code == ErrorCode::TooManyQueries;
}

bool reportRefused(WireClient& c)
{
    Message report;
    report.op = Opcode::ReportScore;
    report.leaderboard = "Survive_EasyScore";
    report.score = 1000;
    c.send(report);
    Message m;
    EXPECT_TRUE(c.receive(m));
    EXPECT_EQ(m.op, Opcode::ScoreAnswer);
    return m.code == ErrorCode::TooManyReports;
}

// Invitations to an id nobody uses: charged all the same.
bool invitationRefused(WireClient& c)
{
    Message invite;
    invite.op = Opcode::Invite;
    invite.playerId = "nobody";
    invite.group = "0";
    c.send(invite);
    Message m;
    EXPECT_TRUE(c.receive(m));
    EXPECT_EQ(m.op, Opcode::Error);
    return m.code == ErrorCode::TooManyInvitations;
}

bool boardQuestionRefused(WireClient& c)
{
    Message ask;
    ask.op = Opcode::QueryScores;
    ask.leaderboard = "Korvanth.Easy";
    c.send(ask);
    Message m;
    EXPECT_TRUE(c.receive(m));
    return m.op == Opcode::Error && m.code == ErrorCode::TooManyBoardQueries;
}

const Asking kAskings[] = {
    {"who-is-online questions",
     [](BrokerServer::Limits& l) {
         l.presenceBurst = 2;
         l.presencePerSecond = 0.001;
     },
     questionRefused},
    {"score reports",
     [](BrokerServer::Limits& l) {
         l.reportBurst = 2;
         l.reportsPerSecond = 0.001;
     },
     reportRefused},
    {"invitations",
     [](BrokerServer::Limits& l) {
         l.inviteBurst = 2;
         l.invitesPerSecond = 0.001;
     },
     invitationRefused},
    {"leaderboard questions",
     [](BrokerServer::Limits& l) {
         l.boardQueryBurst = 2;
         l.boardQueriesPerSecond = 0.001;
     },
     boardQuestionRefused},
};

void PrintTo(const Asking& asking, std::ostream* out)
{
    *out << asking.what;
}

class AnAllowance : public ::testing::TestWithParam<Asking>
{
};

TEST_P(AnAllowance, OutlivesTheConnectionOfItsPlayer)
{
    const Asking& asking = GetParam();
    std::atomic<double> seconds{0};
    BrokerServer::Limits limits;
    limits.clock = [&seconds] { return seconds.load(); };
    asking.limitToTwo(limits);
    BrokerThread broker(limits);
    auto first = signedIn(broker, "a");
    EXPECT_FALSE(asking.refused(*first));
    EXPECT_FALSE(asking.refused(*first));
    first.reset();
    // Signed in again, and again over a connection that replaces an open one.
    auto again = signedIn(broker, "a");
    EXPECT_TRUE(asking.refused(*again));
    auto replacing = signedIn(broker, "a");
    EXPECT_TRUE(asking.refused(*replacing));
    // Another player's is its own.
    auto b = signedIn(broker, "b");
    EXPECT_FALSE(asking.refused(*b));
}

TEST_P(AnAllowance, IsSharedByTheIdsOfOneNetwork)
{
    const Asking& asking = GetParam();
    std::atomic<double> seconds{0};
    BrokerServer::Limits limits;
    limits.clock = [&seconds] { return seconds.load(); };
    asking.limitToTwo(limits);
    limits.networkAllowanceShare = 2; // the network: four in all
    BrokerThread broker(limits);
    for (const char* id : {"a", "b"}) {
        auto c = signedIn(broker, id);
        EXPECT_FALSE(asking.refused(*c)) << id;
        EXPECT_FALSE(asking.refused(*c)) << id;
    }
    // A third id of the network is answered within its own allowance: the others spent the
    // network's, not its. (What the network's rate bounds together: ACrowdOfIds.)
    auto third = signedIn(broker, "c");
    EXPECT_FALSE(asking.refused(*third)) << "a third id of the network is answered within its own";
    EXPECT_FALSE(asking.refused(*third));
    EXPECT_TRUE(asking.refused(*third)) << "beyond its own it is refused";
    // From another network the allowance is there.
    WireClient elsewhere(broker.port(), "127.0.0.1", 0, "127.1.0.1");
    ASSERT_TRUE(elsewhere.signIn("d", ""));
    EXPECT_FALSE(asking.refused(elsewhere));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AnAllowance, ::testing::ValuesIn(kAskings),
                         [](const ::testing::TestParamInfo<Asking>& info) { return nameOf(info.param.what); });

TEST(PlayerAllowances, AnIdSigningInAgainEverySecondGetsNoMoreBoardAnswersThanOnePlayerAsking)
{
    std::atomic<double> seconds{0};
    BrokerServer::Limits limits; // 36 at once, then 4 a second
    limits.clock = [&seconds] { return seconds.load(); };
    BrokerThread broker(limits);
    constexpr int kAsked = 40; // more than a burst on every connection
    int answered = 0;
    for (int second = 0; second <= 60; ++second) {
        seconds = second;
        auto c = signedIn(broker, "a");
        Message ask;
        ask.op = Opcode::QueryScores;
        ask.leaderboard = "Korvanth.Easy";
        for (int i = 0; i < kAsked; ++i)
            c->send(ask);
        for (int i = 0; i < kAsked; ++i) {
            Message m;
            ASSERT_TRUE(c->receive(m)) << "second " << second;
            answered += m.op == Opcode::Scores ? 1 : 0;
        }
    }
    // A minute of one player: its burst, and 4 for every second after the first.
    EXPECT_EQ(answered, 36 + 4 * 60);
}

TEST(PlayerAllowances, AnInvitationToAnIdNobodyUsesIsChargedBeforeItIsAnswered)
{
    std::atomic<double> seconds{0};
    BrokerServer::Limits limits;
    limits.clock = [&seconds] { return seconds.load(); };
    limits.inviteBurst = 4;
    BrokerThread broker(limits);
    auto a = signedIn(broker, "a");
    auto b = signedIn(broker, "b");
    // Online, offline and unknown ids all cost one: the fifth invitation drops the inviter,
    // whomever it names.
    int noSuchPlayer = 0;
    for (const char* id : {"nobody", "b", "gone", "nobody"})
        a->invite(id, "0");
    a->invite("b", "1");
    Message m;
    bool told = false;
    while (!told && a->receive(m)) {
        if (m.op == Opcode::Error && m.code == ErrorCode::NoSuchPlayer)
            ++noSuchPlayer;
        told = m.op == Opcode::Error && m.code == ErrorCode::TooManyInvitations;
    }
    EXPECT_TRUE(told);
    EXPECT_EQ(noSuchPlayer, 3);
    EXPECT_TRUE(a->waitClosed());
    EXPECT_EQ(invitationsTo(*b), 1);
}

TEST(PlayerAllowances, TheSameInviteeIsAskedOnlySoOftenAcrossTheInvitersConnections)
{
    std::atomic<double> seconds{0};
    BrokerServer::Limits limits;
    limits.clock = [&seconds] { return seconds.load(); };
    limits.pairInviteBurst = 2;
    limits.pairInvitesPerSecond = 0.1;
    BrokerThread broker(limits);
    auto b = signedIn(broker, "b");
    for (const char* group : {"0", "1"}) {
        auto a = signedIn(broker, "a");
        a->invite("b", group);
        ASSERT_TRUE(a->sync());
    }
    auto a = signedIn(broker, "a");
    a->invite("b", "0");
    Message m;
    ASSERT_TRUE(a->receive(m));
    EXPECT_EQ(m.code, ErrorCode::TooManyInvitations);
    seconds = 10; // one more after a while
    a->invite("b", "1");
    ASSERT_TRUE(a->sync());
    EXPECT_EQ(invitationsTo(*b), 3);
}

// A wider network spent from several of the narrower ones it holds.
struct WideNetwork
{
    const char* what;
    std::vector<std::string> addresses; // one in each narrower network
    int share;                          // the wider network's rate, given a narrow one's 1 a second
    std::string elsewhere;              // an address outside the wider network
};

void PrintTo(const WideNetwork& network, std::ostream* out)
{
    *out << network.what;
}

class AWiderNetwork : public ::testing::TestWithParam<WideNetwork>
{
};

TEST_P(AWiderNetwork, HoldsItsScaleOfTheShareWhicheverOfItsNetworksSpendIt)
{
    const WideNetwork& wide = GetParam();
    // A player: 1 at once, then 1 a second; a narrowest network as much, a wider one its scale
    // times that.
    PlayerAllowances::Rates rates;
    rates.question = {1, 1};
    rates.networkShare = 1;
    PlayerAllowances allowances(rates);
    // From each narrower network three ids ask at their full rate: more than a narrow network's
    // share from each, every time by another id.
    constexpr int kSeconds = 100;
    int taken = 0;
    for (int second = 0; second < kSeconds; ++second) {
        int player = 0;
        for (const std::string& address : wide.addresses) {
            for (int i = 0; i < 3; ++i) {
                taken += allowances.take(PlayerAllowances::Kind::Question, "p" + std::to_string(player++),
                                         addressPrefixes(address), second)
                             ? 1
                             : 0;
            }
        }
    }
    // The wider network's rate over the while (less what parts of a question are left unused),
    // beyond the first bursts of the ids no more.
    const int ids = 3 * static_cast<int>(wide.addresses.size());
    EXPECT_GE(taken, wide.share * kSeconds * 9 / 10);
    EXPECT_LE(taken, wide.share * kSeconds + ids);
    EXPECT_TRUE(allowances.take(PlayerAllowances::Kind::Question, "q", addressPrefixes(wide.elsewhere), kSeconds))
        << "another wide network's share is its own";
}

INSTANTIATE_TEST_SUITE_P(
    Networks, AWiderNetwork,
    ::testing::Values(
        WideNetwork{"an IPv4 /16 from five of its /24s",
                    {"10.1.1.7", "10.1.2.7", "10.1.3.7", "10.1.4.7", "10.1.5.7"},
                    4,
                    "10.2.1.7"},
        WideNetwork{"an IPv6 /56 from five of its /64s",
                    {"2001:db8:0:100::7", "2001:db8:0:101::7", "2001:db8:0:102::7", "2001:db8:0:103::7",
                     "2001:db8:0:104::7"},
                    2,
                    "2001:db8:1:100::7"},
        WideNetwork{"an IPv6 /48 from five of its /56s",
                    {"2001:db8:0:100::7", "2001:db8:0:200::7", "2001:db8:0:300::7", "2001:db8:0:400::7",
                     "2001:db8:0:500::7"},
                    4,
                    "2001:db8:1:100::7"}),
    [](const ::testing::TestParamInfo<WideNetwork>& info) { return nameOf(info.param.what); });

// Ids of one network asking more than their own allowances, and a neighbour asking within its
// own: the network's share bounds the crowd together, never the neighbour.
struct Crowd
{
    const char* what;
    PlayerAllowances::Kind kind;
    std::vector<std::string> addresses; // 20 ids from each
    const char* neighbour;
    double shareOfPlayers; // players at full rate the crowd may use together
};

void PrintTo(const Crowd& crowd, std::ostream* out)
{
    *out << crowd.what;
}

class ACrowdOfIds : public ::testing::TestWithParam<Crowd>
{
};

TEST_P(ACrowdOfIds, SpendsItsNetworksShareTogetherAndLeavesAnIdWithinItsOwnAnswered)
{
    const Crowd& crowd = GetParam();
    const PlayerAllowances::Rates rates; // the broker's own
    const PlayerAllowances::Rate& rate = crowd.kind == PlayerAllowances::Kind::Question     ? rates.question
                                         : crowd.kind == PlayerAllowances::Kind::Invitation ? rates.invitation
                                         : crowd.kind == PlayerAllowances::Kind::Report     ? rates.report
                                                                                           : rates.boardQuestion;
    PlayerAllowances allowances(rates);
    constexpr double kSeconds = 60;
    constexpr double kStep = 0.05;
    double crowdOwed = 0;
    double neighbourOwed = 0;
    int crowdAnswered = 0;
    int neighbourAsked = 0;
    int neighbourAnswered = 0;
    for (int step = 0; step * kStep < kSeconds; ++step) {
        const double now = step * kStep;
        // Each of the crowd asks two and a half times its own rate; the neighbour a quarter.
        crowdOwed += 2.5 * rate.perSecond * kStep;
        neighbourOwed += 0.25 * rate.perSecond * kStep;
        for (; crowdOwed >= 1; crowdOwed -= 1) {
            for (size_t a = 0; a < crowd.addresses.size(); ++a) {
                for (int id = 0; id < 20; ++id) {
                    crowdAnswered += allowances.take(crowd.kind, "crowd" + std::to_string(a) + "." + std::to_string(id),
                                                     addressPrefixes(crowd.addresses[a]), now)
                                         ? 1
                                         : 0;
                }
            }
        }
        for (; neighbourOwed >= 1; neighbourOwed -= 1) {
            ++neighbourAsked;
            neighbourAnswered += allowances.take(crowd.kind, "neighbour", addressPrefixes(crowd.neighbour), now) ? 1 : 0;
        }
        allowances.forgetRefilled(now);
    }
    ASSERT_GT(neighbourAsked, 0);
    EXPECT_EQ(neighbourAnswered, neighbourAsked);
    // The crowd had the network's rate between them, beyond their first bursts no more.
    const double ids = 20.0 * static_cast<double>(crowd.addresses.size());
    EXPECT_LE(crowdAnswered, crowd.shareOfPlayers * rate.perSecond * kSeconds + ids * rate.burst);
    EXPECT_GE(crowdAnswered, 0.9 * crowd.shareOfPlayers * rate.perSecond * kSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Allowances, ACrowdOfIds,
    ::testing::Values(
        Crowd{"board questions, 20 ids of the neighbours 24", PlayerAllowances::Kind::BoardQuestion,
              {"203.0.113.9"}, "203.0.113.10", 16},
        Crowd{"board questions, 80 ids in four 24s of the neighbours 16", PlayerAllowances::Kind::BoardQuestion,
              {"198.51.1.9", "198.51.2.9", "198.51.3.9", "198.51.4.9"}, "198.51.5.9", 64},
        Crowd{"who-is-online questions, 20 ids of the neighbours 24", PlayerAllowances::Kind::Question,
              {"203.0.113.9"}, "203.0.113.10", 16},
        Crowd{"invitations, 20 ids of the neighbours 24", PlayerAllowances::Kind::Invitation, {"203.0.113.9"},
              "203.0.113.10", 16},
        Crowd{"score reports, 20 ids of the neighbours 24", PlayerAllowances::Kind::Report, {"203.0.113.9"},
              "203.0.113.10", 16},
        Crowd{"board questions, 20 ids of the neighbours 64", PlayerAllowances::Kind::BoardQuestion,
              {"2001:db8:1:1::9"}, "2001:db8:1:1::10", 16}),
    [](const ::testing::TestParamInfo<Crowd>& info) { return nameOf(info.param.what); });

TEST(PlayerAllowances, AnAllowanceThatRefilledIsForgottenAndNoSooner)
{
    PlayerAllowances allowances(PlayerAllowances::Rates{{2, 1}, {2, 1}, {2, 1}, {2, 1}, {1, 0.5}, 4});
    const std::vector<NetworkPrefix> networks = addressPrefixes("203.0.113.5");
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(allowances.take(PlayerAllowances::Kind::Question, "p" + std::to_string(i), networks, i * 0.25));
    // The player's and the two networks' allowances of those lately busy are kept.
    allowances.forgetRefilled(250);
    EXPECT_GT(allowances.size(), 0u);
    EXPECT_LT(allowances.size(), 20u);
    EXPECT_TRUE(allowances.take(PlayerAllowances::Kind::Question, "q", networks, 250));
    EXPECT_TRUE(allowances.take(PlayerAllowances::Kind::Question, "q", networks, 250));
    allowances.forgetRefilled(250.5);
    EXPECT_FALSE(allowances.take(PlayerAllowances::Kind::Question, "q", networks, 250.5))
        << "an allowance still refilling is not forgotten";
    allowances.forgetRefilled(1000);
    EXPECT_EQ(allowances.size(), 0u);
}

} // namespace
