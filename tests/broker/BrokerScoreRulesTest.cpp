#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>

#include <sqlite3.h>

#include "broker/store/ScoreStore.h"
#include "broker/wire/SignInProof.h"
#include "tests/broker_support/WireClient.h"
#include "tests/support/TestEnvironment.h"

using namespace brokerwire;
using broker_test::BrokerThread;
using broker_test::WireClient;

namespace {

// Clocks the test moves by hand; the broker reads them from its own thread.
struct RuleClocks
{
    std::atomic<double> monotonic{1000};
    std::atomic<int64_t> wallOffset{0};

    BrokerServer::Limits limits()
    {
        BrokerServer::Limits l;
        l.clock = [this] { return monotonic.load(); };
        l.wallClock = [this] { return static_cast<int64_t>(::time(nullptr)) + wallOffset.load(); };
        // Nobody is pinged, closed or taken out of a match for being quiet while the clock jumps.
        l.keepAliveSeconds = 1e9;
        l.signInSeconds = 1e9;
        l.matchSilenceSeconds = 1e9;
        return l;
    }
};

std::unique_ptr<WireClient> rulesPlayer(const BrokerThread& broker, const std::string& id,
                                   const std::string& source = std::string())
{
    auto c = std::make_unique<WireClient>(broker.port(), "127.0.0.1", 0, source);
    EXPECT_TRUE(c->signIn(id, "alias of " + id));
    return c;
}

// Reports the score and says how the broker answered: None when it was taken.
ErrorCode reportScore(WireClient& c, const std::string& board, int64_t score)
{
    Message m;
    m.op = Opcode::ReportScore;
    m.leaderboard = board;
    m.score = score;
    c.send(m);
    for (Message reply; c.receive(reply);) {
        if (reply.op == Opcode::ScoreAnswer) {
            EXPECT_EQ(reply.leaderboard, board);
            EXPECT_EQ(reply.score, score);
            return reply.code;
        }
    }
    ADD_FAILURE() << "no answer";
    return ErrorCode::BadRequest;
}

TEST(BrokerScoreRules, AnOnlineBoardTakesOnlyWhatARelayedMatchOfThePlayerLasted)
{
    RuleClocks clocks;
    BrokerServer::Limits limits = clocks.limits();
    limits.matchAllowanceSeconds = 5;
    BrokerThread broker(limits);
    auto a = rulesPlayer(broker, "a");
    auto b = rulesPlayer(broker, "b");
    auto c = rulesPlayer(broker, "c");
    EXPECT_EQ(reportScore(*a, "Korvanth.DevilOnline", 1000), ErrorCode::NotFromAMatch);

    ASSERT_TRUE(matched(*a, *b));

    // Thirty seconds of match, five of allowance: 35 s to share among a's rounds.
    clocks.monotonic = clocks.monotonic + 30;
    EXPECT_EQ(reportScore(*a, "Korvanth.DevilOnline", 35001), ErrorCode::NotFromAMatch);
    EXPECT_EQ(reportScore(*a, "Korvanth.DevilOnline", 30000), ErrorCode::None);
    // The same round again, or another longer than what is left, is not paid for twice.
    EXPECT_EQ(reportScore(*a, "Korvanth.HellOnline", 30000), ErrorCode::NotFromAMatch);
    EXPECT_EQ(reportScore(*a, "Korvanth.HellOnline", 5000), ErrorCode::None);
    // The partner has a budget of its own; a player of no match has none.
    EXPECT_EQ(reportScore(*b, "Korvanth.DevilOnline", 32000), ErrorCode::None);
    EXPECT_EQ(reportScore(*c, "Korvanth.DevilOnline", 1000), ErrorCode::NotFromAMatch);

    // Once the match is over, waiting longer buys nothing.
    Message leave;
    leave.op = Opcode::Leave;
    b->send(leave);
    ASSERT_TRUE(b->sync());
    clocks.monotonic = clocks.monotonic + 600;
    EXPECT_EQ(reportScore(*b, "Korvanth.DevilOnline", 4000), ErrorCode::NotFromAMatch);
    EXPECT_EQ(reportScore(*b, "Korvanth.DevilOnline", 3000), ErrorCode::None);
    // Single-player boards are not paid for by matches.
    EXPECT_EQ(reportScore(*c, "Korvanth.Easy", 1000), ErrorCode::None);
}

TEST(BrokerScoreRules, AMatchEndedBySilencePaysOnlyForTheTimeItsPlayersWereHeard)
{
    RuleClocks clocks;
    BrokerServer::Limits limits = clocks.limits();
    limits.matchAllowanceSeconds = 5;
    limits.matchSilenceSeconds = 6;
    limits.tickMs = 5;
    BrokerThread broker(limits);
    auto a = rulesPlayer(broker, "a");
    auto b = rulesPlayer(broker, "b");
    ASSERT_TRUE(matched(*a, *b));
    Message m;

    // Nothing heard from either for 30 s: the match is over as of when they were last heard,
    // so those 30 s pay for nothing beyond the allowance.
    clocks.monotonic = clocks.monotonic + 30;
    bool ended = false;
    while (!ended && b->receive(m))
        ended = m.op == Opcode::PeerSilent;
    ASSERT_TRUE(ended);
    EXPECT_EQ(reportScore(*b, "Korvanth.DevilOnline", 30000), ErrorCode::NotFromAMatch);
    EXPECT_EQ(reportScore(*b, "Korvanth.DevilOnline", 4000), ErrorCode::None);
}

TEST(BrokerScoreRules, ASinglePlayerRoundIsNoLongerThanTheIdHasExisted)
{
    RuleClocks clocks;
    BrokerServer::Limits limits = clocks.limits();
    limits.firstSignInAllowanceSeconds = 60;
    BrokerThread broker(limits);
    auto fresh = rulesPlayer(broker, "fresh");
    EXPECT_EQ(reportScore(*fresh, "Korvanth.Easy", 86399999), ErrorCode::ScoreTooSoon);
    EXPECT_EQ(reportScore(*fresh, "Survive_EasyScore", 65000), ErrorCode::ScoreTooSoon);
    EXPECT_EQ(reportScore(*fresh, "Korvanth.Easy", 55000), ErrorCode::None);
    // An hour later the same player may have played longer rounds, on a new connection or not.
    clocks.wallOffset = 3600;
    EXPECT_EQ(reportScore(*fresh, "Survive_EasyScore", 65000), ErrorCode::None);
    EXPECT_EQ(reportScore(*fresh, "Korvanth.Easy", 3680000), ErrorCode::ScoreTooSoon);
    fresh.reset();
    auto again = rulesPlayer(broker, "fresh");
    EXPECT_EQ(reportScore(*again, "Korvanth.Easy", 3680000), ErrorCode::ScoreTooSoon);
    EXPECT_EQ(reportScore(*again, "Korvanth.Easy", 3600000), ErrorCode::None);
}

TEST(BrokerScoreRules, WhenAnIdFirstSignedInIsKeptInTheDataFile)
{
    const std::string data = engine_test::TestEnvironment::instance().makeTempDir("since") + "/broker.sqlite";
    const int64_t before = static_cast<int64_t>(::time(nullptr));
    int64_t stamped = -1;
    {
        ScoreStore store;
        ASSERT_TRUE(store.open(data));
        EXPECT_EQ(store.firstSignedIn("new"), -1);
        ASSERT_TRUE(store.addPlayer("new", publicKeyFor(std::vector<uint8_t>(kSecretBytes, 1))));
        stamped = store.firstSignedIn("new");
    }
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, static_cast<int64_t>(::time(nullptr)));
    ScoreStore reopened;
    ASSERT_TRUE(reopened.open(data));
    EXPECT_EQ(reopened.firstSignedIn("new"), stamped);
}

TEST(BrokerScoreRules, OneNetworkStartsOnlySoManyNewIdsAnHour)
{
    RuleClocks clocks;
    BrokerServer::Limits limits = clocks.limits();
    limits.newPlayersPerNetworkPerHour = 3;
    limits.countNewPlayersOnLoopback = true;
    BrokerThread broker(limits);
    std::vector<std::unique_ptr<WireClient>> players;
    // Three addresses of one network count together.
    for (int i = 0; i < 3; ++i)
        players.push_back(rulesPlayer(broker, "new" + std::to_string(i), "127.0.0." + std::to_string(i + 1)));
    // One more is refused for now, from yet another address of it; nothing is kept for it.
    auto refused = [&](const std::string& id) {
        WireClient c(broker.port(), "127.0.0.1", 0, "127.0.0.9");
        c.hello(id, "", WireClient::secretFor(id));
        EXPECT_TRUE(c.answerChallenge(id, WireClient::secretFor(id)));
        Message m;
        EXPECT_TRUE(c.receive(m));
        return m.op == Opcode::Error && m.code == ErrorCode::TooManyNewPlayers;
    };
    EXPECT_TRUE(refused("new3"));
    EXPECT_TRUE(refused("new3"));
    // Players the broker holds already come back as ever.
    players[0].reset();
    players[0] = rulesPlayer(broker, "new0");
    // An hour on, the network may start new ones again.
    clocks.monotonic = clocks.monotonic + 3600;
    auto late = rulesPlayer(broker, "new3");
    EXPECT_FALSE(refused("new4"));
}

TEST(BrokerScoreRules, ANewIdsRoundOfExactlyTheAllowanceIsTakenWhateverTheClocksSecondsSay)
{
    // The broker's clock reads a second behind the file's stamp of the first sign-in (it turned
    // the second a moment later): that is an age of nothing, not of less than nothing.
    RuleClocks clocks;
    clocks.wallOffset = -1;
    BrokerServer::Limits limits = clocks.limits();
    limits.firstSignInAllowanceSeconds = 60;
    BrokerThread broker(limits);
    auto fresh = rulesPlayer(broker, "fresh");
    EXPECT_EQ(reportScore(*fresh, "Survive_EasyScore", 60000), ErrorCode::None);
    EXPECT_EQ(reportScore(*fresh, "Korvanth.Easy", 60001), ErrorCode::ScoreTooSoon);
}

TEST(BrokerScoreRules, AnOnlineScoreRefusedForNowSpendsNothingOfItsMatch)
{
    const std::string data = engine_test::TestEnvironment::instance().makeTempDir("refused") + "/broker.sqlite";
    {
        ScoreStore store;
        ASSERT_TRUE(store.open(data));
    }
    // The file refuses scores while the switch is on, as a full disk does.
    const auto onTheFile = [&data](const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(data.c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    onTheFile("CREATE TABLE full_disk (on_ INTEGER); INSERT INTO full_disk VALUES (1); "
              "CREATE TRIGGER refuse BEFORE INSERT ON scores WHEN (SELECT on_ FROM full_disk) "
              "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    RuleClocks clocks;
    BrokerServer::Limits limits = clocks.limits();
    limits.matchAllowanceSeconds = 5;
    BrokerThread broker(limits, 0, data);
    auto a = rulesPlayer(broker, "a");
    auto b = rulesPlayer(broker, "b");
    ASSERT_TRUE(matched(*a, *b));
    clocks.monotonic = clocks.monotonic + 30;
    EXPECT_EQ(reportScore(*a, "Korvanth.DevilOnline", 30000), ErrorCode::StoreUnavailable);
    EXPECT_EQ(reportScore(*a, "Korvanth.DevilOnline", 30000), ErrorCode::StoreUnavailable);
    onTheFile("UPDATE full_disk SET on_ = 0");
    EXPECT_EQ(reportScore(*a, "Korvanth.DevilOnline", 30000), ErrorCode::None) << "sent again, it is paid for";
    EXPECT_EQ(reportScore(*a, "Korvanth.HellOnline", 30000), ErrorCode::NotFromAMatch) << "but once only";
}

} // namespace
