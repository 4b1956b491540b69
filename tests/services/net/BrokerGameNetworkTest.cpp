/*
 * Tests BrokerGameNetwork against a broker run in a background thread (BrokerThread), against a
 * scripted broker, and against a broker process started from settings. Each test builds one
 * network per named player, signs it in, and then drives it by calling poll inside pumpUntil,
 * because the tests expect completions to run from poll rather than from inside the request call.
 * Helpers such as signIn, automatch, roundTrip, ownScore and playersOn each turn one request and
 * its completion into a blocking step bounded by broker_test::kWaitMs. The cases cover sign-in,
 * automatch, the matchmaker and invitations, relayed data, leaderboards, the on-disk score outbox,
 * broker rate limits, presence questions, and settings or keys that rule out signing in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <ostream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "services/net/BrokerGameNetwork.h"
#include "services/net/GCHelper.h"
#include "services/net/PrivateFile.h"
#include "tests/services/net/NetTestSupport.h"
#include "tests/broker_support/WireClient.h"
#include "tests/game/ScriptedBroker.h"
#include "tests/support/TestEnvironment.h"

using broker_test::BrokerThread;

namespace {

// Turns each delegate callback into a short string in events, in arrival order, so a test can
// compare the whole sequence with one EXPECT_EQ; the payloads go to received.
struct RecordingDelegate : GameMatchDelegate
{
    // Entries look like "data from Pa", "Pa connected", "Pa disconnected", "Pa failed" or "match
    // failed <code>".
    std::vector<std::string> events;
    // One entry per matchDidReceiveData, in the same order as the matching "data from" entries in
    // events.
    std::vector<std::vector<uint8_t>> received;
    void matchDidReceiveData(GameMatch&, const std::vector<uint8_t>& data, const std::string& from) override
    {
        events.push_back("data from " + from);
        received.push_back(data);
    }
    void matchPlayerDidChangeState(GameMatch&, const std::string& id, PeerState state) override
    {
        // Any state other than Connected is recorded as "disconnected", so only those two words
        // can appear for a state change.
        events.push_back(id + (state == PeerState::Connected ? " connected" : " disconnected"));
    }
    void matchConnectionWithPlayerFailed(GameMatch&, const std::string& id, const NetError&) override
    {
        events.push_back(id + " failed");
    }
    void matchDidFail(GameMatch&, const NetError& error) override
    {
        // The code is written in decimal, so a test builds the expected text the same way, e.g.
        // "match failed " + std::to_string(NetError::kConnectionLost).
        events.push_back("match failed " + std::to_string(error.code));
    }
};

// Builds a network for player `id` on the local broker port. The secret comes from
// WireClient::secretFor(id), so the test broker accepts the player. The alias is "alias of <id>",
// which later tests check in invitations, lookups and board rows. The caller owns the returned
// network.
std::unique_ptr<BrokerGameNetwork> network(uint16_t port, const std::string& id)
{
    BrokerClient::Config c;
    c.port = port;
    c.playerId = id;
    c.secret = broker_test::WireClient::secretFor(id);
    c.alias = "alias of " + id;
    return std::make_unique<BrokerGameNetwork>(c);
}

// Returns true as soon as `done` holds. Otherwise it polls every listed network once, sleeps 1 ms
// and checks again. It returns false once the steady clock passes kWaitMs from the start. `done`
// is checked before the first poll, so a condition that already holds returns true without polling
// anything.
bool pumpUntil(const std::function<bool()>& done, const std::vector<GameNetwork*>& networks)
{
    // A steady clock is used so a change of wall-clock time cannot shorten or stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(broker_test::kWaitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        for (GameNetwork* n : networks)
            n->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Signs in and waits for the completion. It returns true only if the completion ran within the
// wait and carried no error; a timeout returns false through pumpUntil.
bool signIn(BrokerGameNetwork& n)
{
    bool done = false;
    // Starts as a failure, so a completion that never runs cannot read as success.
    NetError result{-1, ""};
    n.authenticateLocalPlayer([&](const NetError& e) {
        done = true;
        result = e;
    });
    return pumpUntil([&] { return done; }, {&n}) && !result;
}

// Both search in the group and find each other.
struct Pair
{
    // The match each side's completion handed over; it stays null if that completion had not run
    // when the wait ended.
    std::shared_ptr<GameMatch> a, b;
};

// Starts the same group search on both networks and pumps until both completions have run. Errors
// are ignored and the pumpUntil result is discarded, so on a timeout the returned pair can hold
// nulls, and every caller asserts on it.
Pair automatch(BrokerGameNetwork& a, BrokerGameNetwork& b, int group = 0)
{
    Pair pair;
    MatchRequest request;
    request.playerGroup = group;
    // The completions write into `pair` by reference; the test relies on them running while
    // automatch is still pumping.
    a.findMatch(request, [&](std::shared_ptr<GameMatch> m, const NetError&) { pair.a = m; });
    b.findMatch(request, [&](std::shared_ptr<GameMatch> m, const NetError&) { pair.b = m; });
    pumpUntil([&] { return pair.a && pair.b; }, {&a, &b});
    return pair;
}

// The authentication-changed handler is set before sign-in, so `changes` counts the switch from
// signed out to signed in as exactly one.
TEST(BrokerGameNetwork, SignInSucceedsWhenTheBrokerAnswers)
{
    BrokerThread broker;
    auto n = network(broker.port(), "Pa");
    int changes = 0;
    n->setAuthenticationChangedHandler([&] { ++changes; });
    // The network reports itself available before any sign-in, because a broker port is
    // configured.
    EXPECT_TRUE(n->isAvailable());
    EXPECT_FALSE(n->isAuthenticated());
    ASSERT_TRUE(signIn(*n));
    EXPECT_TRUE(n->isAuthenticated());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(n->localPlayerId(), "Pa");
    EXPECT_EQ(n->localPlayerAlias(), "alias of Pa");
    // Asking again answers at once on the next poll, with no new change.
    bool again = false;
    n->authenticateLocalPlayer([&](const NetError& e) { again = !e; });
    // The second request's completion must not run from inside authenticateLocalPlayer.
    EXPECT_FALSE(again) << "completions come from poll only";
    // Already signed in, one poll is enough to deliver the answer, and because the state does not
    // change, the handler is not called again and `changes` stays at 1.
    n->poll();
    EXPECT_TRUE(again);
    EXPECT_EQ(changes, 1);
}

// No broker listens on a free port. The short connectTimeout of 0.2 s lets the failure arrive well
// within the wait, and the expected code is kNotAvailable rather than kNotAuthenticated.
TEST(BrokerGameNetwork, SignInFailsWhenNoBrokerAnswers)
{
    BrokerClient::Config c;
    c.port = broker_test::freePort();
    c.playerId = "Pa";
    c.secret = broker_test::WireClient::secretFor("Pa");
    c.connectTimeout = 0.2;
    BrokerGameNetwork n(c);
    NetError result;
    bool done = false;
    n.authenticateLocalPlayer([&](const NetError& e) {
        done = true;
        result = e;
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }, {&n}));
    EXPECT_EQ(result.code, NetError::kNotAvailable);
    EXPECT_FALSE(n.isAuthenticated());
}

// Four different requests made while signed out must not complete inside their calls; one poll
// then completes all four, each with kNotAuthenticated.
TEST(BrokerGameNetwork, EveryRequestBeforeSignInFailsOnTheNextPoll)
{
    BrokerThread broker;
    auto n = network(broker.port(), "Pa");
    std::vector<int> codes;
    n->findMatch(MatchRequest(), [&](std::shared_ptr<GameMatch> m, const NetError& e) { codes.push_back(e.code); });
    // The matchmaker reports its failure through the outcome as well as the error code.
    n->showMatchmaker(MatchRequest(), [&](MatchmakerOutcome o, std::shared_ptr<GameMatch>, const NetError& e) {
        EXPECT_EQ(o, MatchmakerOutcome::Failed);
        codes.push_back(e.code);
    });
    n->reportScore("classic_4", 1, [&](const NetError& e) { codes.push_back(e.code); });
    n->loadScores("Korvanth.Hard", [&](const std::vector<LeaderboardEntry>&, const NetError& e) { codes.push_back(e.code); });
    EXPECT_TRUE(codes.empty());
    n->poll();
    // Four entries, one per request above, all with the same code.
    EXPECT_EQ(codes, std::vector<int>(4, NetError::kNotAuthenticated));
}

// Pc searches in group 100 while Pa and Pb search in group 0, so only Pa and Pb are paired.
TEST(BrokerGameNetwork, AutomatchPairsPlayersOfOneGroupAndCarriesTheirData)
{
    BrokerThread broker;
    auto a = network(broker.port(), "Pa");
    auto b = network(broker.port(), "Pb");
    auto c = network(broker.port(), "Pc");
    ASSERT_TRUE(signIn(*a) && signIn(*b) && signIn(*c));
    MatchRequest survive;
    survive.playerGroup = 100;
    std::shared_ptr<GameMatch> cMatch;
    c->findMatch(survive, [&](std::shared_ptr<GameMatch> m, const NetError&) { cMatch = m; });
    Pair pair = automatch(*a, *b, 0);
    ASSERT_TRUE(pair.a && pair.b);
    EXPECT_FALSE(cMatch) << "another group's search is not paired";
    // Each side's match lists only the other player, never its own id.
    EXPECT_EQ(pair.a->playerIds(), std::vector<std::string>{"Pb"});
    EXPECT_EQ(pair.b->playerIds(), std::vector<std::string>{"Pa"});
    // Once a pair is made, the match expects no further players.
    EXPECT_EQ(pair.a->expectedPlayerCount(), 0);

    // The delegates are attached after the match exists, so only events that follow are recorded.
    RecordingDelegate da, db;
    pair.a->setDelegate(&da);
    pair.b->setDelegate(&db);
    // An 8-byte binary block and a 2-byte text block. Pb must receive both, whole and in the order
    // Pa sent them, while Pa receives Pb's one block.
    const std::vector<uint8_t> record = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<uint8_t> chat = {'h', 'i'};
    ASSERT_TRUE(pair.a->sendDataToAllPlayers(record.data(), record.size()));
    ASSERT_TRUE(pair.a->sendDataToAllPlayers(chat.data(), chat.size()));
    ASSERT_TRUE(pair.b->sendDataToAllPlayers(chat.data(), chat.size()));
    // The wait ends only when Pb has exactly two blocks and Pa exactly one.
    ASSERT_TRUE(pumpUntil([&] { return db.received.size() == 2 && da.received.size() == 1; }, {a.get(), b.get()}));
    EXPECT_EQ(db.received, (std::vector<std::vector<uint8_t>>{record, chat})) << "blocks arrive whole and in order";
    EXPECT_EQ(db.events.front(), "data from Pa");
    EXPECT_EQ(da.received.front(), chat);
    // One byte over brokerwire::kMaxDataBytes is refused by the send call itself, returning false.
    const std::vector<uint8_t> tooLong(brokerwire::kMaxDataBytes + 1, 0);
    EXPECT_FALSE(pair.a->sendDataToAllPlayers(tooLong.data(), tooLong.size()));

    // The players are known by their aliases now; the broker keeps no photos.
    std::vector<NetPlayer> players;
    NetError lookupError{-1, ""};
    a->loadPlayers({"Pb"}, [&](const std::vector<NetPlayer>& p, const NetError& e) {
        players = p;
        lookupError = e;
    });
    // A single poll completes the lookup, so the alias of a player just met in a match is answered
    // without waiting on the broker.
    a->poll();
    EXPECT_FALSE(lookupError);
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].alias, "alias of Pb");
    // An id the network does not know completes with an error.
    a->loadPlayers({"Pz"}, [&](const std::vector<NetPlayer>& p, const NetError& e) { lookupError = e; });
    a->poll();
    EXPECT_TRUE(lookupError);
    bool photoDone = false;
    // Photo loading succeeds with an empty file and no error.
    a->loadPhoto("Pb", [&](const std::vector<uint8_t>& file, const NetError& e) {
        photoDone = file.empty() && !e;
    });
    a->poll();
    EXPECT_TRUE(photoDone);
}

// Pa leaves. Its own match refuses data at once, Pb's delegate hears exactly one "Pa
// disconnected", Pb's match then has nobody to send to, and Pa's delegate gets no callback.
TEST(BrokerGameNetwork, APlayerWhoLeavesIsReportedDisconnectedToTheOther)
{
    BrokerThread broker;
    auto a = network(broker.port(), "Pa");
    auto b = network(broker.port(), "Pb");
    ASSERT_TRUE(signIn(*a) && signIn(*b));
    Pair pair = automatch(*a, *b);
    ASSERT_TRUE(pair.a && pair.b);
    RecordingDelegate da, db;
    pair.a->setDelegate(&da);
    pair.b->setDelegate(&db);
    // disconnect is called after the delegates are attached, so any callback it made would show in
    // da.events.
    pair.a->disconnect();
    const uint8_t byte = 1;
    EXPECT_FALSE(pair.a->sendDataToAllPlayers(&byte, 1)) << "a left match refuses data";
    ASSERT_TRUE(pumpUntil([&] { return !db.events.empty(); }, {a.get(), b.get()}));
    EXPECT_EQ(db.events, std::vector<std::string>{"Pa disconnected"});
    // With its only peer gone, Pb's match refuses data as well.
    EXPECT_FALSE(pair.b->sendDataToAllPlayers(&byte, 1));
    EXPECT_TRUE(da.events.empty()) << "disconnect calls nobody back";

    // Both can look again and meet again.
    Pair again = automatch(*a, *b);
    // Leaving a match does not block either player from searching and being paired again.
    EXPECT_TRUE(again.a && again.b);
}

// A round trip to the broker: everything `n` sent before has reached it.
bool roundTrip(BrokerGameNetwork& n)
{
    // A score question on board "x" whose answer, success or failure, comes back from the broker
    // after everything this network sent before it. The error is ignored; only the arrival counts.
    // It returns false on a timeout.
    bool answered = false;
    n.loadScores("x", [&](const std::vector<LeaderboardEntry>&, const NetError&) { answered = true; });
    return pumpUntil([&] { return answered; }, {&n});
}

// Pa's search, started by `search` (which counts its completions) and then taken back by
// `withdraw`, is never completed: Pb and Pc, searching after it, find each other instead.
void expectWithdrawnSearchNeverCompleted(const std::function<void(BrokerGameNetwork&, int&)>& search,
                                         const std::function<void(BrokerGameNetwork&)>& withdraw)
{
    // Three players: Pa withdraws its search, then Pb and Pc search. If Pa's search were still
    // open, Pb or Pc could be paired with it instead of with each other.
    BrokerThread broker;
    auto a = network(broker.port(), "Pa");
    auto b = network(broker.port(), "Pb");
    auto c = network(broker.port(), "Pc");
    ASSERT_TRUE(signIn(*a) && signIn(*b) && signIn(*c));
    int aCalls = 0;
    // Both the search and its withdrawal happen before any poll, so Pa's completion has no chance
    // to run in between.
    search(*a, aCalls);
    withdraw(*a);
    // The withdrawal reaches the broker before anything b sends after it.
    ASSERT_TRUE(roundTrip(*a));
    // Pb and Pc must still be paired; the broker offers them each other, not the withdrawn Pa.
    Pair pair = automatch(*b, *c);
    EXPECT_TRUE(pair.a && pair.b);
    // Fifty further polls give any completion Pa's network still held a chance to run; aCalls must
    // stay 0.
    for (int i = 0; i < 50; ++i)
        a->poll();
    EXPECT_EQ(aCalls, 0);
}

// Withdrawal through cancelMatchRequest on a plain automatch.
TEST(BrokerGameNetwork, ACancelledAutomatchIsNeverCompleted)
{
    expectWithdrawnSearchNeverCompleted(
        [](BrokerGameNetwork& a, int& calls) {
            a.findMatch(MatchRequest(), [&calls](std::shared_ptr<GameMatch>, const NetError&) { ++calls; });
        },
        [](BrokerGameNetwork& a) { a.cancelMatchRequest(); });
}

// Each way out withdraws only its own kind of search: a dismissed matchmaker's search is never
// completed (a cancelled automatch is not the matchmaker's), and dismissing the matchmaker
// leaves an automatch searching.
TEST(BrokerGameNetwork, ADismissedMatchmakerIsNeverCompletedAndAnAutomatchOutlivesIt)
{
    // Here the matchmaker search is withdrawn by cancelMatchRequest followed by dismissMatchmaker;
    // the lambda calls both, and the search must still never complete.
    expectWithdrawnSearchNeverCompleted(
        [](BrokerGameNetwork& a, int& calls) {
            a.showMatchmaker(MatchRequest(),
                             [&calls](MatchmakerOutcome, std::shared_ptr<GameMatch>, const NetError&) { ++calls; });
        },
        [](BrokerGameNetwork& a) {
            a.cancelMatchRequest();
            a.dismissMatchmaker();
        });

    // Second part: Pa's automatch must survive dismissMatchmaker.
    BrokerThread broker;
    auto a = network(broker.port(), "Pa");
    auto b = network(broker.port(), "Pb");
    ASSERT_TRUE(signIn(*a) && signIn(*b));
    std::shared_ptr<GameMatch> aMatch, bMatch;
    a->findMatch(MatchRequest(), [&](std::shared_ptr<GameMatch> m, const NetError&) { aMatch = m; });
    // dismissMatchmaker is called with no matchmaker shown, only an automatch.
    a->dismissMatchmaker();
    // The round trip makes sure whatever dismissMatchmaker sent has reached the broker before Pb
    // starts searching.
    ASSERT_TRUE(roundTrip(*a));
    b->findMatch(MatchRequest(), [&](std::shared_ptr<GameMatch> m, const NetError&) { bMatch = m; });
    ASSERT_TRUE(pumpUntil([&] { return aMatch && bMatch; }, {a.get(), b.get()}));
    // Pa's search is answered by Pb, so it was still open at the broker.
    EXPECT_EQ(aMatch->playerIds(), std::vector<std::string>{"Pb"});
}

// On this board a larger value ranks first in the expected answer. Pa's 11000 does not replace its
// earlier 12000, so Pa keeps one row at 12000. Pb's 59000 goes to another board and must not
// appear here.
TEST(BrokerGameNetwork, ScoresAreKeptPerLeaderboardBestFirst)
{
    BrokerThread broker;
    auto a = network(broker.port(), "Pa");
    auto b = network(broker.port(), "Pb");
    ASSERT_TRUE(signIn(*a) && signIn(*b));
    int reported = 0;
    // Counts only completions without an error, so the wait below needs all four reports accepted.
    auto count = [&](const NetError& e) { reported += e ? 0 : 1; };
    a->reportScore("Korvanth.Hard", 12000, count);
    a->reportScore("Korvanth.Hard", 11000, count);
    b->reportScore("Korvanth.Hard", 15500, count);
    b->reportScore("Survive_HardScore", 59000, count); // a new player: no round over a minute yet
    ASSERT_TRUE(pumpUntil([&] { return reported == 4; }, {a.get(), b.get()}));
    // b's reports are in before b's query, and a's before a's; b asks after a's round trip.
    bool aDone = false;
    // Pa's own question is only answered after Pa's earlier reports reached the broker; its answer
    // is not examined.
    a->loadScores("Korvanth.Hard", [&](const std::vector<LeaderboardEntry>&, const NetError&) { aDone = true; });
    ASSERT_TRUE(pumpUntil([&] { return aDone; }, {a.get()}));
    std::vector<LeaderboardEntry> scores;
    bool done = false;
    b->loadScores("Korvanth.Hard", [&](const std::vector<LeaderboardEntry>& s, const NetError& e) {
        EXPECT_FALSE(e);
        scores = s;
        done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }, {b.get()}));
    // Two players, two rows: Pb first at rank 1 with 15500, then Pa at rank 2 with its best,
    // 12000, under its alias.
    ASSERT_EQ(scores.size(), 2u);
    EXPECT_EQ(scores[0].playerId, "Pb");
    EXPECT_EQ(scores[0].value, 15500);
    EXPECT_EQ(scores[0].rank, 1);
    EXPECT_EQ(scores[1].playerId, "Pa");
    EXPECT_EQ(scores[1].alias, "alias of Pa");
    EXPECT_EQ(scores[1].value, 12000);
    EXPECT_EQ(scores[1].rank, 2);
}

// The broker is filled with 120 players, each with a higher score than Pme. The answer must be
// kMaxScoreEntries top rows plus one row for Pme at its own place.
TEST(BrokerGameNetwork, APlayerBelowTheTopRowsGetsItsOwnRowWithItsPlaceAndTheBoardsTotal)
{
    BrokerServer::Limits limits;
    // All wire clients connect from one local address, so the per-address cap is raised to the
    // overall cap, otherwise they would be turned away.
    limits.maxClientsPerAddress = limits.maxClients;
    BrokerThread broker(limits);
    constexpr int kAhead = 120;
    for (int i = 0; i < kAhead; ++i) {
        // A separate connection per player; each one reports 50000 + i and waits for the
        // ScoreAnswer before the next connection starts, so all 120 rows are on the board before
        // Pme reports.
        broker_test::WireClient p(broker.port());
        ASSERT_TRUE(p.signIn("p" + std::to_string(i), ""));
        brokerwire::Message m;
        m.op = brokerwire::Opcode::ReportScore;
        m.leaderboard = "Korvanth.Easy";
        m.score = 50000 + i;
        p.send(m);
        ASSERT_TRUE(p.receive(m));
        ASSERT_EQ(m.op, brokerwire::Opcode::ScoreAnswer);
    }
    auto me = network(broker.port(), "Pme");
    ASSERT_TRUE(signIn(*me));
    bool reported = false;
    me->reportScore("Korvanth.Easy", 100, [&](const NetError&) { reported = true; });
    ASSERT_TRUE(pumpUntil([&] { return reported; }, {me.get()}));
    std::vector<LeaderboardEntry> scores;
    bool done = false;
    me->loadScores("Korvanth.Easy", [&](const std::vector<LeaderboardEntry>& s, const NetError&) {
        scores = s;
        done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }, {me.get()}));
    // The extra row beyond kMaxScoreEntries is Pme's own.
    ASSERT_EQ(scores.size(), brokerwire::kMaxScoreEntries + 1);
    // Worked numbers: the best of the 120 is 50000 + 120 - 1 = 50119. The board holds 121 rows,
    // and Pme, last with 100, is rank 121.
    EXPECT_EQ(scores.front().value, 50000 + kAhead - 1);
    EXPECT_EQ(scores.front().boardTotal, kAhead + 1);
    EXPECT_EQ(scores.back().playerId, "Pme");
    EXPECT_EQ(scores.back().rank, kAhead + 1);
    EXPECT_EQ(scores.back().value, 100);
}

// A burst of 2 with a refill of 0.001 per second, one question per 1000 s, lets exactly two of the
// three questions below through within the test; only the third may fail.
TEST(BrokerGameNetwork, ABoardQuestionTheBrokerRefusesFailsThatQuestionAlone)
{
    BrokerServer::Limits limits;
    limits.boardQueryBurst = 2;
    limits.boardQueriesPerSecond = 0.001;
    BrokerThread broker(limits);
    auto me = network(broker.port(), "Pme");
    ASSERT_TRUE(signIn(*me));
    // Three boards asked at once; the broker answers two and refuses the third.
    std::vector<std::string> outcomes(3);
    const char* boards[] = {"Korvanth.Easy", "Korvanth.Hard", "Survive_EasyScore"};
    for (int i = 0; i < 3; ++i) {
        // `i` is captured by value, so each completion writes its own slot and the three outcomes
        // can be told apart.
        me->loadScores(boards[i], [&outcomes, i](const std::vector<LeaderboardEntry>&, const NetError& e) {
            outcomes[i] = e ? "failed" : "answered";
        });
    }
    // The wait keys on the third slot; the expectation then requires the first two to be answered
    // by that time.
    ASSERT_TRUE(pumpUntil([&] { return !outcomes[2].empty(); }, {me.get()}));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"answered", "answered", "failed"}));
}

// A time a board answer gives one row, and whether the game takes that row.
struct AnsweredTime
{
    // The label shown for the case and turned into its test name.
    const char* what;
    // The time written into both the middle row and the player's own row.
    int64_t milliseconds;
    // Whether both rows carrying this time must survive in what the game returns.
    bool taken;
};

// Lets gtest print a case by its label instead of a byte dump of the struct.
void PrintTo(const AnsweredTime& time, std::ostream* out)
{
    *out << time.what;
}

// Parameterised fixture; each AnsweredTime below becomes one instance of the test.
class ABoardAnswer : public ::testing::TestWithParam<AnsweredTime>
{
};

// A broker that is not to be believed (or whoever sits between it and the game) answers a board
// with a time no round has: the game shows the rows a round can have and leaves that one out.
TEST_P(ABoardAnswer, GivesTheGameOnlyRowsARoundCanHave)
{
    // The scripted broker does its work when serve is called, which is why each pump condition
    // calls serve before checking its flag.
    const AnsweredTime& time = GetParam();
    game_test::ScriptedBroker broker("peer", "Rival");
    brokerwire::Message rows;
    // Three top rows with the tested time in the middle, so rows on both sides show whether ranks
    // shift when that row is dropped.
    rows.entries = {{"first", "First", 30000}, {"odd", "Odd", time.milliseconds}, {"last", "Last", 1000}};
    // Every row the game returns must carry this total of 200, whether or not a row was dropped.
    rows.total = 200;
    // The player's own row, far below the top rows, with the same time.
    rows.place = 150;
    rows.own = {"Pme", "Me", time.milliseconds};
    broker.answerBoards(rows);
    auto me = network(broker.port(), "Pme");
    bool signedIn = false;
    me->authenticateLocalPlayer([&](const NetError& e) { signedIn = !e; });
    ASSERT_TRUE(pumpUntil(
        [&] {
            broker.serve();
            return signedIn;
        },
        {me.get()}));
    std::vector<LeaderboardEntry> scores;
    bool done = false;
    me->loadScores("Korvanth.Easy", [&](const std::vector<LeaderboardEntry>& s, const NetError&) {
        scores = s;
        done = true;
    });
    ASSERT_TRUE(pumpUntil(
        [&] {
            broker.serve();
            return done;
        },
        {me.get()}));
    std::vector<std::string> shown;
    for (const LeaderboardEntry& e : scores) {
        // Each row is rendered as "<id> #<rank> <value>" so one vector comparison checks id, rank
        // and value together.
        shown.push_back(e.playerId + " #" + std::to_string(e.rank) + " " + std::to_string(e.value));
        EXPECT_EQ(e.boardTotal, 200);
    }
    const std::string odd = std::to_string(time.milliseconds);
    // The others keep the places the broker gave them.
    const std::vector<std::string> expected =
        time.taken ? std::vector<std::string>{"first #1 30000", "odd #2 " + odd, "last #3 1000", "Pme #150 " + odd}
                   : std::vector<std::string>{"first #1 30000", "last #3 1000"};
    EXPECT_EQ(shown, expected);
}

// The cases pin the accepted range to 0 up to kRoundTimeBoundMs - 1. The bound itself, -1, and the
// two extreme int64 values are refused.
INSTANTIATE_TEST_SUITE_P(
    Times, ABoardAnswer,
    ::testing::Values(AnsweredTime{"nothing", 0, true},
                      AnsweredTime{"a day less a millisecond", brokerwire::kRoundTimeBoundMs - 1, true},
                      AnsweredTime{"a day", brokerwire::kRoundTimeBoundMs, false},
                      AnsweredTime{"a millisecond below nothing", -1, false},
                      AnsweredTime{"the least a time can be sent as", std::numeric_limits<int64_t>::min(), false},
                      AnsweredTime{"the most a time can be sent as", std::numeric_limits<int64_t>::max(), false}),
    [](const ::testing::TestParamInfo<AnsweredTime>& info) {
        // The test name keeps only the label's letters and digits, e.g. "a day" becomes "aday",
        // since gtest names allow no spaces.
        std::string name;
        for (const char* p = info.param.what; *p; ++p) {
            // The cast to unsigned char keeps isalnum defined for bytes above 127.
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        }
        return name;
    });

// The player's own row on a board, as the broker answers it; -1 when it has none.
int64_t ownScore(BrokerGameNetwork& n, const std::string& board)
{
    // Stays -1 when no row carries the local player's id; the completion's error is ignored.
    int64_t own = -1;
    bool done = false;
    n.loadScores(board, [&](const std::vector<LeaderboardEntry>& scores, const NetError&) {
        for (const LeaderboardEntry& e : scores) {
            if (e.playerId == n.localPlayerId())
                own = e.value;
        }
        done = true;
    });
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(pumpUntil([&] { return done; }, {&n}));
    return own;
}

TEST(BrokerGameNetwork, AScoreMadeBeforeSignInIsKeptAndSentAtTheNextSignInEvenAfterARestart)
{
    // A fresh folder, so the outbox below starts empty and only this test's files can be in it.
    const std::string home = engine_test::TestEnvironment::instance().makeTempDir("outbox");
    BrokerThread broker;
    BrokerClient::Config config;
    config.port = broker.port();
    config.playerId = "Poffline";
    config.secret = broker_test::WireClient::secretFor("Poffline");
    {
        // Not signed in: the report says so rather than nothing at all, and is kept.
        BrokerGameNetwork game(config, home);
        NetError told;
        bool answered = false;
        game.reportScore("Korvanth.Normal", 42000, [&](const NetError& e) {
            told = e;
            answered = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return answered; }, {&game}));
        // The completion tells the caller that it is not signed in rather than staying silent, yet
        // the report is still kept as pending.
        EXPECT_EQ(told.code, NetError::kNotAuthenticated);
        EXPECT_EQ(game.scoreOutbox().pending().size(), 1u);
    }
    // The game ended before it ever signed in; the next one sends the score once signed in.
    BrokerGameNetwork game(config, home);
    ASSERT_TRUE(signIn(game));
    // Crossed off once the broker has committed it.
    ASSERT_TRUE(pumpUntil([&] { return game.scoreOutbox().empty(); }, {&game}));
    // A new ScoreOutbox read from `home` is empty too, so the crossing-off was written to disk and
    // not only held in memory.
    EXPECT_TRUE(ScoreOutbox(home).empty());
    // The broker really holds the score, read back through the board answer.
    EXPECT_EQ(ownScore(game, "Korvanth.Normal"), 42000);
}

TEST(BrokerGameNetwork, AReportIsDoneOnlyWhenTheBrokerAnswersAndLeavesTheOutboxOnlyWhenTakenOrRefusedForGood)
{
    BrokerThread broker;
    const std::string home = engine_test::TestEnvironment::instance().makeTempDir("outbox");
    BrokerClient::Config config;
    config.port = broker.port();
    config.playerId = "Panswers";
    config.secret = broker_test::WireClient::secretFor("Panswers");
    BrokerGameNetwork game(config, home);
    ASSERT_TRUE(signIn(game));
    // One report per case, run in order on one signed-in network.
    struct Case
    {
        const char* board;
        int64_t score;
        // Zero means the completion carried no error.
        int code; // what the completion tells
        // Whether the report is still pending in the outbox after the broker answered.
        bool kept;
    };
    const Case cases[] = {
        {"Korvanth.Easy", 30000, 0, false},                      // taken
        {"Korvanth.Hard", 600000, NetError::kFailed, true},      // longer than the player has existed: later
        {"Korvanth.DevilOnline", 30000, NetError::kFailed, false}, // from no match: never
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        bool answered = false;
        NetError told{-1, ""};
        game.reportScore(c.board, c.score, [&](const NetError& e) {
            told = e;
            answered = true;
        });
        // In the outbox from the start, whatever comes of it.
        EXPECT_FALSE(ScoreOutbox(home).empty());
        ASSERT_TRUE(pumpUntil([&] { return answered; }, {&game}));
        EXPECT_EQ(told.code, c.code) << told.message;
        bool inOutbox = false;
        // A fresh outbox read from disk, searched for a report on this case's board.
        for (const ScoreOutbox::Report& r : ScoreOutbox(home).pending())
            inOutbox = inOutbox || r.leaderboard == c.board;
        EXPECT_EQ(inOutbox, c.kept);
    }
}

// Short reconnect delays of 0.05 s, growing to at most 0.2 s, let the network find the restarted
// broker within the wait without a new sign-in call.
TEST(BrokerGameNetwork, AScoreMadeWhileTheBrokerIsDownReachesItOnceItIsBack)
{
    auto broker = std::make_unique<BrokerThread>();
    const uint16_t port = broker->port();
    BrokerClient::Config config;
    config.port = port;
    config.playerId = "Prestart";
    config.secret = broker_test::WireClient::secretFor("Prestart");
    config.reconnectDelay = 0.05;
    config.reconnectDelayMax = 0.2;
    BrokerGameNetwork game(config);
    ASSERT_TRUE(signIn(game));
    // Destroying the BrokerThread stops the broker; the network must notice and count itself
    // signed out.
    broker.reset();
    ASSERT_TRUE(pumpUntil([&] { return !game.isAuthenticated(); }, {&game}));
    // A null completion is accepted, and the report is still queued.
    game.reportScore("Korvanth.Normal", 21000, nullptr);
    EXPECT_EQ(game.scoreOutbox().pending().size(), 1u);

    // The new broker listens on the same port, so the network's retry finds it.
    broker = std::make_unique<BrokerThread>(port);
    // The queued report is sent after the automatic sign-in and crossed off without any further
    // call from the test.
    ASSERT_TRUE(pumpUntil([&] { return game.scoreOutbox().empty(); }, {&game}));
    EXPECT_EQ(ownScore(game, "Korvanth.Normal"), 21000);
}

TEST(BrokerGameNetwork, AnInvitationIsHandedOverAndAcceptedThroughTheMatchmaker)
{
    BrokerThread broker;
    auto a = network(broker.port(), "Pa");
    auto b = network(broker.port(), "Pb");
    ASSERT_TRUE(signIn(*a) && signIn(*b));
    std::vector<MatchInvitation> invitations;
    // Pb receives invitations through this handler; the second parameter is not used here.
    b->setInvitationHandler([&](const MatchInvitation& i, const std::vector<std::string>&) { invitations.push_back(i); });

    MatchRequest request;
    request.playerGroup = 100;
    request.playersToInvite = {"Pb"};
    std::shared_ptr<GameMatch> aMatch, bMatch;
    // Pa's completion must report Found once Pb accepts.
    a->showMatchmaker(request, [&](MatchmakerOutcome o, std::shared_ptr<GameMatch> m, const NetError&) {
        EXPECT_EQ(o, MatchmakerOutcome::Found);
        aMatch = m;
    });
    ASSERT_TRUE(pumpUntil([&] { return !invitations.empty(); }, {a.get(), b.get()}));
    // The invitation carries the inviter's id and alias and the group from Pa's request.
    EXPECT_EQ(invitations[0].inviterId, "Pa");
    EXPECT_EQ(invitations[0].inviterAlias, "alias of Pa");
    EXPECT_EQ(invitations[0].playerGroup, 100);
    // Pb accepts by showing the matchmaker for the invitation it received.
    b->showMatchmakerForInvitation(invitations[0], [&](MatchmakerOutcome o, std::shared_ptr<GameMatch> m, const NetError&) {
        EXPECT_EQ(o, MatchmakerOutcome::Found);
        bMatch = m;
    });
    ASSERT_TRUE(pumpUntil([&] { return aMatch && bMatch; }, {a.get(), b.get()}));
    // Pb's match lists only Pa.
    EXPECT_EQ(bMatch->playerIds(), std::vector<std::string>{"Pa"});

    // Inviting someone who is not there fails the matchmaker.
    aMatch->disconnect();
    // An id with no connected player behind it; the matchmaker must end with Failed rather than
    // keep waiting.
    request.playersToInvite = {"Pnobody"};
    MatchmakerOutcome outcome = MatchmakerOutcome::Found;
    bool done = false;
    a->showMatchmaker(request, [&](MatchmakerOutcome o, std::shared_ptr<GameMatch>, const NetError&) {
        outcome = o;
        done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }, {a.get()}));
    EXPECT_EQ(outcome, MatchmakerOutcome::Failed);
}

// The handler is installed after sign-in, so `changes` counts only what follows: 1 for signing out
// when the broker goes, 2 for signing in again once it is back.
TEST(BrokerGameNetwork, LosingTheBrokerFailsTheMatchAndSignsOutUntilItIsBack)
{
    auto broker = std::make_unique<BrokerThread>();
    const uint16_t port = broker->port();
    auto a = network(port, "Pa");
    auto b = network(port, "Pb");
    ASSERT_TRUE(signIn(*a) && signIn(*b));
    int changes = 0;
    a->setAuthenticationChangedHandler([&] { ++changes; });
    Pair pair = automatch(*a, *b);
    ASSERT_TRUE(pair.a);
    RecordingDelegate da;
    pair.a->setDelegate(&da);
    // Stops the broker while the match is live; the match must fail with kConnectionLost and
    // nothing else.
    broker.reset();
    ASSERT_TRUE(pumpUntil([&] { return !da.events.empty(); }, {a.get()}));
    EXPECT_EQ(da.events, std::vector<std::string>{"match failed " + std::to_string(NetError::kConnectionLost)});
    EXPECT_FALSE(a->isAuthenticated());
    EXPECT_EQ(changes, 1);
    // A broker on the same port; the network signs in again on its own, within the wait and with
    // the default reconnect settings.
    broker = std::make_unique<BrokerThread>(port);
    ASSERT_TRUE(pumpUntil([&] { return a->isAuthenticated(); }, {a.get()}));
    EXPECT_EQ(changes, 2);
}

} // namespace

namespace {

// The alias holds non-printing bytes after "Bob". They are cut when the network is built, before
// any sign-in, and the alias others look up is the cut one as well.
TEST(BrokerGameNetwork, AnAliasIsCutToWhatOthersMaySee)
{
    BrokerThread broker;
    BrokerClient::Config c;
    c.port = broker.port();
    c.playerId = "Pb";
    c.secret = broker_test::WireClient::secretFor("Pb");
    c.alias = "Bob\x07\x1b[2J";
    BrokerGameNetwork b(c);
    auto a = network(broker.port(), "Pa");
    EXPECT_EQ(b.localPlayerAlias(), "Bob");
    ASSERT_TRUE(signIn(*a) && signIn(b));
    // Pairing makes Pb known to Pa, so Pa's lookup below is answered after one poll.
    Pair pair = automatch(*a, b);
    ASSERT_TRUE(pair.a);
    std::vector<NetPlayer> players;
    a->loadPlayers({"Pb"}, [&](const std::vector<NetPlayer>& p, const NetError&) { players = p; });
    a->poll();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].alias, "Bob");
}

} // namespace

namespace {

// Only ids of connected players come back, in the order they were asked. Unknown and malformed ids
// are left out without an error.
TEST(BrokerGameNetwork, TellsWhichNamedPlayersAreOnlineAndFindsAnotherByExactAlias)
{
    BrokerThread broker;
    auto a = network(broker.port(), "Pa");
    auto b = network(broker.port(), "Pb");
    auto c = network(broker.port(), "Pc");
    ASSERT_TRUE(signIn(*a) && signIn(*b) && signIn(*c));
    std::vector<std::string> online;
    NetError error{-1, ""};
    bool answered = false;
    a->loadOnlinePlayers({"Pnobody", "Pc", "not an id", "Pb"}, [&](const std::vector<std::string>& ids, const NetError& e) {
        online = ids;
        error = e;
        answered = true;
    });
    EXPECT_FALSE(answered) << "never from inside the call";
    ASSERT_TRUE(pumpUntil([&] { return answered; }, {a.get()}));
    EXPECT_FALSE(error);
    EXPECT_EQ(online, (std::vector<std::string>{"Pc", "Pb"}));

    struct Case
    {
        std::string alias;
        std::string found;
    };
    // Each case expects no error; a miss shows as an empty playerId. The lookup is exact and
    // case-sensitive, one's own alias is not found, and neither a 65-character alias nor an empty
    // one matches.
    const Case cases[] = {
        {"alias of Pb", "Pb"},
        {"alias of pb", ""},
        {"alias of Pa", ""}, // one's own
        {std::string(65, 'x'), ""},
        {"", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.alias);
        // Starting at "-" makes a completion that leaves the player unset distinguishable from one
        // that fills in an empty id.
        NetPlayer player{"-", "-"};
        answered = false;
        a->findPlayerByAlias(k.alias, [&](const NetPlayer& p, const NetError& e) {
            player = p;
            error = e;
            answered = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return answered; }, {a.get()}));
        EXPECT_FALSE(error);
        EXPECT_EQ(player.playerId, k.found);
        if (!k.found.empty()) {
            EXPECT_EQ(player.alias, k.alias);
        }
    }
}

TEST(BrokerGameNetwork, AQuestionTheBrokerRefusesFailsAloneAndTooManyWaitingAreRefusedAtOnce)
{
    BrokerServer::Limits limits;
    // Burst 2 with a refill of one question per 1000 s: two questions are answered, later ones are
    // refused within the test.
    limits.presenceBurst = 2;
    limits.presencePerSecond = 0.001;
    BrokerThread broker(limits);
    auto a = network(broker.port(), "Pa");
    auto b = network(broker.port(), "Pb");
    ASSERT_TRUE(signIn(*a) && signIn(*b));
    std::vector<std::string> results;
    // Builds a completion that appends "<label> <id>", or "<label> failed" on an error.
    auto record = [&](const std::string& what) {
        return [&results, what](const NetPlayer& p, const NetError& e) {
            results.push_back(what + (e ? " failed" : " " + p.playerId));
        };
    };
    a->findPlayerByAlias("alias of Pb", record("1"));
    a->findPlayerByAlias("alias of Pb", record("2"));
    a->findPlayerByAlias("alias of Pb", record("3"));
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 3; }, {a.get()}));
    // The third question is refused by the broker, and only that question fails; the first two
    // still carry Pb.
    EXPECT_EQ(results, (std::vector<std::string>{"1 Pb", "2 Pb", "3 failed"}));

    // Questions beyond those that may wait for an answer fail on the next poll, unsent.
    results.clear();
    // kMaxPresenceQueries + 1 questions: the last is over the network's own cap on waiting
    // questions.
    for (size_t i = 0; i <= BrokerGameNetwork::kMaxPresenceQueries; ++i)
        b->findPlayerByAlias("alias of Pa", record(std::to_string(i)));
    // Every question completes, whether answered, refused by the broker or refused unsent.
    ASSERT_TRUE(pumpUntil([&] { return results.size() == BrokerGameNetwork::kMaxPresenceQueries + 1; }, {b.get()}));
    auto has = [&](const std::string& r) { return std::find(results.begin(), results.end(), r) != results.end(); };
    // The question past the cap fails.
    EXPECT_TRUE(has(std::to_string(BrokerGameNetwork::kMaxPresenceQueries) + " failed"));
    // Pb's first two questions are within the broker's burst of 2 and are answered with Pa.
    EXPECT_TRUE(has("0 Pa") && has("1 Pa")) << "those within the broker's allowance are answered";
}

// A broker with room for one client, held by a raw wire client, so Pa is turned away as full.
TEST(BrokerGameNetwork, AFullBrokerIsSaidAndASearchSignsInAgainAtOnce)
{
    BrokerServer::Limits limits;
    limits.maxClients = 1;
    BrokerThread broker(limits);
    auto holder = std::make_unique<broker_test::WireClient>(broker.port());
    ASSERT_TRUE(holder->signIn("holder", ""));
    BrokerClient::Config c;
    c.port = broker.port();
    c.playerId = "Pa";
    c.secret = broker_test::WireClient::secretFor("Pa");
    // A 1000 s back-off keeps automatic retries out of the test, so any later sign-in can only
    // come from a search.
    c.reconnectDelay = 1000; // only a player's action brings the next try within the test
    c.reconnectDelayMax = 1000;
    BrokerGameNetwork n(c);
    NetError result;
    bool done = false;
    n.authenticateLocalPlayer([&](const NetError& e) {
        done = true;
        result = e;
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }, {&n}));
    // A full broker is reported as kFull, not as unavailable.
    EXPECT_EQ(result.code, NetError::kFull) << result.message;
    EXPECT_EQ(n.client().state(), BrokerClient::State::Waiting) << "turned away for now, not refused";

    // Full still: the search tries at once and says why it failed.
    MatchRequest request;
    done = false;
    // The search tries to sign in at once despite the back-off, and fails with the same kFull.
    n.findMatch(request, [&](std::shared_ptr<GameMatch>, const NetError& e) {
        done = true;
        result = e;
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }, {&n}));
    EXPECT_EQ(result.code, NetError::kFull);

    // A place is free: the next search signs in at once, long before the back-off, and searches.
    holder.reset();
    std::shared_ptr<GameMatch> found;
    bool answered = false;
    // Each round starts a search. If the place is not yet free it fails and the loop tries again,
    // up to 100 times; once signed in, the loop ends.
    for (int attempt = 0; attempt < 100 && !n.isAuthenticated(); ++attempt) {
        answered = false;
        n.findMatch(request, [&](std::shared_ptr<GameMatch> m, const NetError& e) {
            answered = true;
            found = m;
            result = e;
        });
        // Either it is searching (signed in) or it failed while the place was not yet free.
        ASSERT_TRUE(pumpUntil([&] { return answered || n.isAuthenticated(); }, {&n}));
    }
    ASSERT_TRUE(n.isAuthenticated());
    // After the sign-in, the last search is either still waiting or has a match; it must not have
    // completed without one.
    EXPECT_FALSE(answered && !found) << "the search after the sign-in is still waiting for a partner";
}

// Pb turns the first invitation down with No, and Pa's matchmaker ends as Failed. Then Pb accepts
// a second invitation only after Pa has been paired with Pc, and the acceptance fails.
TEST(BrokerGameNetwork, AnInvitationTurnedDownEndsTheInvitersWaitAndAnOfferMadeMeanwhileIsNotTaken)
{
    BrokerThread broker;
    auto a = network(broker.port(), "Pa");
    auto b = network(broker.port(), "Pb");
    auto c = network(broker.port(), "Pc");
    ASSERT_TRUE(signIn(*a) && signIn(*b) && signIn(*c));
    std::vector<MatchInvitation> invitations;
    b->setInvitationHandler([&](const MatchInvitation& i, const std::vector<std::string>&) { invitations.push_back(i); });

    MatchRequest request;
    request.playerGroup = 0;
    request.playersToInvite = {"Pb"};
    bool done = false;
    MatchmakerOutcome outcome = MatchmakerOutcome::Found;
    a->showMatchmaker(request, [&](MatchmakerOutcome o, std::shared_ptr<GameMatch>, const NetError&) {
        outcome = o;
        done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return !invitations.empty(); }, {a.get(), b.get()}));
    // NO: the inviter hears it and its wait ends.
    b->declineInvitation(invitations[0], InviteDecline::No);
    ASSERT_TRUE(pumpUntil([&] { return done; }, {a.get(), b.get()}));
    EXPECT_EQ(outcome, MatchmakerOutcome::Failed);

    // Accepting an offer after a match was made meanwhile: the invitation is gone by then.
    invitations.clear();
    done = false;
    a->showMatchmaker(request, [&](MatchmakerOutcome, std::shared_ptr<GameMatch>, const NetError&) { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return !invitations.empty(); }, {a.get(), b.get()}));
    // An automatch while Pa's matchmaker invitation to Pb is still open.
    Pair pair = automatch(*a, *c); // the inviter plays someone else meanwhile
    ASSERT_TRUE(pair.a);
    bool answered = false;
    MatchmakerOutcome late = MatchmakerOutcome::Found;
    b->showMatchmakerForInvitation(invitations[0], [&](MatchmakerOutcome o, std::shared_ptr<GameMatch>, const NetError&) {
        late = o;
        answered = true;
    });
    // All three networks are pumped, since the broker's answer to Pb's late acceptance may involve
    // the other two.
    ASSERT_TRUE(pumpUntil([&] { return answered; }, {a.get(), b.get(), c.get()}));
    EXPECT_EQ(late, MatchmakerOutcome::Failed);
    // Pa's match with Pc is still there after Pb's failed acceptance.
    EXPECT_NE(pair.a, nullptr);
}

// Why the invited player's game turned the invitation down reaches the inviter as its error.
TEST(BrokerGameNetwork, TheInviterHearsWhyItsInvitationWasTurnedDown)
{
    // Each decline reason Pb's game may give, with the error code Pa's matchmaker must end with.
    struct Case
    {
        const char* what;
        InviteDecline why;
        int code;
    };
    const Case cases[] = {
        {"no", InviteDecline::No, NetError::kDeclined},
        {"playing", InviteDecline::Playing, NetError::kPlaying},
        {"no answer", InviteDecline::NoAnswer, NetError::kNoAnswer},
        // The invitee's game had another offer up: not the player's answer.
        {"busy", InviteDecline::Busy, NetError::kBusy},
    };
    BrokerServer::Limits limits;
    limits.pairInviteBurst = 10; // the same invitee once per case
    BrokerThread broker(limits);
    auto a = network(broker.port(), "Pa");
    auto b = network(broker.port(), "Pb");
    auto c = network(broker.port(), "Pc");
    ASSERT_TRUE(signIn(*a) && signIn(*b) && signIn(*c));
    std::vector<MatchInvitation> invitations;
    b->setInvitationHandler([&](const MatchInvitation& i, const std::vector<std::string>&) { invitations.push_back(i); });
    MatchRequest request;
    request.playerGroup = 0;
    request.playersToInvite = {"Pb"};
    // The same invitee is invited once per case; each round waits for the invitation, declines it
    // and waits for Pa's failure.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        invitations.clear();
        bool done = false;
        NetError error;
        // Each matchmaker must end as Failed; the code alone tells the reasons apart.
        a->showMatchmaker(request, [&](MatchmakerOutcome o, std::shared_ptr<GameMatch>, const NetError& e) {
            EXPECT_EQ(o, MatchmakerOutcome::Failed);
            error = e;
            done = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return !invitations.empty(); }, {a.get(), b.get()}));
        b->declineInvitation(invitations[0], k.why);
        ASSERT_TRUE(pumpUntil([&] { return done; }, {a.get(), b.get()}));
        EXPECT_EQ(error.code, k.code);
    }
}

// The inviter calls its invitation off: the invitee hears at once whose invitation went, and
// the one who invited again is offered anew.
TEST(BrokerGameNetwork, AnInvitationCalledOffReachesTheInviteeAtOnce)
{
    // Pb's two handlers write into one events list, so the order of offers and withdrawals can be
    // checked.
    BrokerThread broker;
    auto a = network(broker.port(), "Pa");
    auto b = network(broker.port(), "Pb");
    ASSERT_TRUE(signIn(*a) && signIn(*b));
    std::vector<std::string> events;
    b->setInvitationHandler(
        [&](const MatchInvitation& i, const std::vector<std::string>&) { events.push_back("invited by " + i.inviterId); });
    b->setInvitationWithdrawnHandler([&](const std::string& inviterId) { events.push_back("called off by " + inviterId); });
    MatchRequest request;
    request.playerGroup = 0;
    request.playersToInvite = {"Pb"};
    // The completion is empty: the test watches only what Pb hears.
    a->showMatchmaker(request, [](MatchmakerOutcome, std::shared_ptr<GameMatch>, const NetError&) {});
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 1; }, {a.get(), b.get()}));
    // Dismissing the open matchmaker must reach Pb as a withdrawal naming Pa.
    a->dismissMatchmaker();
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }, {a.get(), b.get()}));
    // A new invitation after the withdrawal is offered again, not refused as a repeat.
    a->showMatchmaker(request, [](MatchmakerOutcome, std::shared_ptr<GameMatch>, const NetError&) {});
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 3; }, {a.get(), b.get()}));
    EXPECT_EQ(events, (std::vector<std::string>{"invited by Pa", "called off by Pa", "invited by Pa"}));
}

// Inviting one player more often than the broker lets through: the inviter hears that reason,
// not that nobody was found.
TEST(BrokerGameNetwork, AnInvitationRefusedAsTooFrequentSaysSo)
{
    BrokerThread broker;
    auto a = network(broker.port(), "Pa");
    auto b = network(broker.port(), "Pb");
    ASSERT_TRUE(signIn(*a) && signIn(*b));
    int offers = 0;
    b->setInvitationHandler([&](const MatchInvitation&, const std::vector<std::string>&) { ++offers; });
    MatchRequest request;
    request.playerGroup = 0;
    request.playersToInvite = {"Pb"};
    // Each invitation is offered, then called off; the one past the allowance is refused.
    NetError refused;
    bool done = false;
    for (int i = 0; i < 10 && !done; ++i) {
        const int before = offers;
        a->showMatchmaker(request, [&](MatchmakerOutcome o, std::shared_ptr<GameMatch>, const NetError& e) {
            EXPECT_EQ(o, MatchmakerOutcome::Failed);
            refused = e;
            done = true;
        });
        // The wait ends on a new offer or on Pa's completion, whichever comes first.
        ASSERT_TRUE(pumpUntil([&] { return offers > before || done; }, {a.get(), b.get()}));
        if (!done)
            a->dismissMatchmaker();
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(refused.code, NetError::kTooOften) << refused.message;
    EXPECT_EQ(offers, 3);
}

// A network that must not sign in: signing in fails at once with `reason`, nothing is
// connected, and a search says the same reason on the online screen. Returns the sign-in's error.
NetError expectNoSignInAndTheReasonShown(BrokerGameNetwork& net, const std::string& reason)
{
    // One poll must deliver exactly one sign-in result with `reason` as its message, with the
    // client still Idle, so no connection was tried. A helper search must then produce one
    // MATCH_GAME_MESSAGE notification whose Reason is the same text. The function returns a
    // default NetError when the count is wrong, so the caller can continue; EXPECT is used instead
    // of ASSERT because the function returns a value.
    std::vector<NetError> results;
    net.authenticateLocalPlayer([&](const NetError& e) { results.push_back(e); });
    net.poll();
    EXPECT_EQ(results.size(), 1u);
    if (results.size() != 1u)
        return NetError();
    EXPECT_EQ(results[0].message, reason);
    EXPECT_EQ(net.client().state(), BrokerClient::State::Idle);

    net_test::NotificationLog log;
    net_test::TestMatchState state;
    // The helper works on the same network, so its search meets the same refusal as the sign-in.
    GCHelper helper(net, state);
    helper.quicklyFindMatch(2, 2);
    net.poll();
    // update(0) lets the helper act on what the poll delivered.
    helper.update(0);
    EXPECT_EQ(log.count("MATCH_GAME_MESSAGE"), 1);
    if (log.count("MATCH_GAME_MESSAGE") == 1) {
        EXPECT_EQ(log.all()[0]["MessageType"], "1");
        EXPECT_EQ(log.all()[0]["Reason"], reason);
    }
    return results[0];
}

// Settings that name no usable broker: nothing is reached, and the reason is what the player
// sees on the online screen instead of "try again later".
TEST(BrokerGameNetwork, ARefusedSettingIsTheSignInFailureAndTheReasonShown)
{
    // autoStart is off and settings.problem holds a message; the network built from these settings
    // must report that text verbatim as its reason.
    BrokerSettings settings;
    settings.autoStart = false;
    settings.problem = "LINEHEROES_BROKER='nohost:99999' is not HOST:PORT";
    settings.alias = "ann";
    // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer, and
    // home then names the created folder.
    std::string home = ::testing::TempDir() + "refused-XXXXXX";
    ASSERT_NE(::mkdtemp(home.data()), nullptr);
    std::unique_ptr<BrokerGameNetwork> net = BrokerGameNetwork::fromSettings(settings, home);
    EXPECT_EQ(net->unavailableReason(), settings.problem);

    expectNoSignInAndTheReasonShown(*net, settings.problem);
}

// Replaces the sync call; it fails with ENOSPC, following the usual convention of returning -1 and
// setting errno.
int failingSync(int)
{
    errno = ENOSPC;
    return -1;
}

// Same convention with EROFS, which the game reports under a different reason than ENOSPC.
int readOnlySync(int)
{
    errno = EROFS;
    return -1;
}

// A key that cannot be used, or none that can be saved: no sign-in is tried (the broker could
// only refuse it), and what the player sees says it is the key, not "try again later".
TEST(BrokerGameNetwork, WithoutAUsableKeyNoSignInIsTriedAndTheKeyIsTheReason)
{
    // Each case sets up one way the player key cannot be used or saved, and gives the reason the
    // network must report for it.
    struct Case
    {
        const char* what;
        std::function<void(const std::string& home)> arrange;
        const char* reason;
    };
    const Case cases[] = {
        {"a link the game refuses",
         [](const std::string& home) {
             // A symbolic link at the key's path pointing at a missing file, which the game must
             // refuse to use.
             ASSERT_EQ(::symlink((home + "/elsewhere").c_str(), (home + "/player-key").c_str()), 0);
         },
         kPlayerKeyUnusable},
        {"no key can be saved", [](const std::string&) { PrivateFile::setSyncCallForTesting(failingSync); },
         kPlayerKeyNotSaved},
        {"a folder that cannot be written to",
         [](const std::string&) { PrivateFile::setSyncCallForTesting(readOnlySync); }, kPlayerKeyFolderNotWritable},
    };
    broker_test::BrokerThread broker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BrokerSettings settings;
        settings.autoStart = false;
        // A running broker is on hand, so a failure cannot be blamed on there being no broker to
        // reach.
        settings.port = broker.port();
        settings.alias = "ann";
        const std::string home = engine_test::TestEnvironment::instance().makeTempDir("keyless");
        // The arrangement must be in place before fromSettings, where the key is read or saved.
        c.arrange(home);
        std::unique_ptr<BrokerGameNetwork> net = BrokerGameNetwork::fromSettings(settings, home);
        // The hook is cleared at once, so later cases and tests use the real sync call.
        PrivateFile::setSyncCallForTesting(nullptr);
        EXPECT_EQ(net->unavailableReason(), c.reason);

        const NetError signIn = expectNoSignInAndTheReasonShown(*net, c.reason);
        // A key problem is reported as kNotAvailable, and the client stays Idle.
        EXPECT_EQ(signIn.code, NetError::kNotAvailable);
        EXPECT_EQ(net->client().state(), BrokerClient::State::Idle);
    }
}

// A crash in the middle of a save leaves its temporary file beside the one it replaces: the
// next start removes those of every file the game keeps for online play, once they are a
// minute old (a fresher one may be another start's, under way).
TEST(BrokerGameNetwork, TheStartRemovesWhatCrashedSavesOfItsFilesLeft)
{
    // For each of four file names, three files are made: an old save temporary, a fresh one, and
    // an old copy whose name does not follow the temporary pattern. Starting must remove only the
    // old temporaries.
    const std::string home = engine_test::TestEnvironment::instance().makeTempDir("leftovers");
    const char* const names[] = {"player-key", "player-id", "past-opponents", "score-outbox"};
    // A save's temporaries, old and fresh, and a copy the player kept, as old.
    const auto old = [](const char* name) { return std::string(".") + name + ".~partial-save~Ab3xY9"; };
    const auto fresh = [](const char* name) { return std::string(".") + name + ".~partial-save~Fresh1"; };
    const auto copy = [](const char* name) { return std::string(name) + ".backup"; };
    for (const char* name : names) {
        for (const std::string& file : {old(name), fresh(name), copy(name)}) {
            const std::string path = home + "/" + file;
            // Each file is given owner-only permissions right after it is written.
            std::ofstream(path) << "half a save\n";
            ::chmod(path.c_str(), 0600);
        }
        // Zeroed, then filled with the current time, moved 120 s back and used for both access and
        // modification times.
        struct timeval then[2] = {};
        ::gettimeofday(&then[0], nullptr);
        then[0].tv_sec -= 120;
        then[1] = then[0];
        // Only the old temporary and the copy are aged, past the one-minute limit; the fresh
        // temporary keeps the current time.
        ASSERT_EQ(::utimes((home + "/" + old(name)).c_str(), then), 0);
        ASSERT_EQ(::utimes((home + "/" + copy(name)).c_str(), then), 0);
    }
    BrokerSettings settings;
    settings.autoStart = false;
    // No broker is contacted; only the cleanup done by fromSettings is tested.
    settings.problem = "no broker in this test";
    std::unique_ptr<BrokerGameNetwork> net = BrokerGameNetwork::fromSettings(settings, home);
    for (const char* name : names) {
        EXPECT_NE(::access((home + "/" + old(name)).c_str(), F_OK), 0) << name;
        EXPECT_EQ(::access((home + "/" + fresh(name)).c_str(), F_OK), 0) << name;
        // The copy is old but does not match the temporary pattern, so it is kept.
        EXPECT_EQ(::access((home + "/" + copy(name)).c_str(), F_OK), 0) << name;
    }
}

} // namespace

namespace {

// The user's own broker as the game finds or starts it: settings from the environment, the
// broker the build made.
std::unique_ptr<BrokerGameNetwork> gameOfTheUser(const std::string& home)
{
    // Settings come from the environment, which the calling test redirects to temporary folders,
    // with the broker program path fixed at build time.
    BrokerSettings settings = BrokerSettings::fromEnvironment();
    settings.brokerPath = LINEHEROES_BROKER_PATH;
    return BrokerGameNetwork::fromSettings(settings, home);
}

// Ends the broker this game started and waits until it is gone.
void stopStartedBroker(BrokerGameNetwork& game)
{
    // The game must have started the broker itself; a game that found one already running has no
    // pid.
    ASSERT_GT(game.client().startedBrokerPid(), 0);
    ::kill(game.client().startedBrokerPid(), SIGTERM);
    // Polling lets the client collect the exit; a non-negative status means the process has ended.
    ASSERT_TRUE(pumpUntil([&] { return game.client().startedBrokerStatus() >= 0; }, {&game}));
}

bool reportAndWait(BrokerGameNetwork& game, const std::string& board, int64_t score)
{
    // Becomes true only on a completion without an error, so a refused report waits out the full
    // time and returns false.
    bool kept = false;
    game.reportScore(board, score, [&](const NetError& e) { kept = !e; });
    return pumpUntil([&] { return kept; }, {&game});
}

// The ids on the board, as the broker answers the game.
std::vector<std::string> playersOn(BrokerGameNetwork& game, const std::string& board)
{
    // Errors are ignored, so a failed answer gives an empty list.
    std::vector<std::string> ids;
    bool done = false;
    game.loadScores(board, [&](const std::vector<LeaderboardEntry>& scores, const NetError&) {
        for (const LeaderboardEntry& e : scores)
            ids.push_back(e.playerId);
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done; }, {&game}));
    // Sorted so the comparison ignores rank order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Sets an environment variable for one scope. The destructor restores the earlier value, or unsets
// the variable if it had none.
struct ScopedVariable
{
    std::string name;
    std::string saved;
    bool was;
    ScopedVariable(const char* n, const std::string& value) : name(n)
    {
        // Whether the variable existed is kept apart from its value, because an existing empty
        // value must be restored, not removed.
        const char* old = std::getenv(n);
        was = old != nullptr;
        saved = old ? old : "";
        ::setenv(n, value.c_str(), 1);
    }
    ~ScopedVariable() { was ? ::setenv(name.c_str(), saved.c_str(), 1) : ::unsetenv(name.c_str()); }
};

} // namespace

// The README's two players on one machine: one game in the default settings folder, one with
// --home elsewhere. Whichever starts the user's broker, its scores are kept in one place of the
// user's, so either game alone later sees both; a data file an older game left in the default
// settings folder is taken over with its scores.
TEST(BrokerGameNetwork, TheUsersOwnBrokerKeepsOneDataFileWhicheverSettingsFolderStartedIt)
{
    // Data and runtime folders are redirected into `base`, and the broker address variable is
    // removed, so the settings read from the environment point at this test's folders. defaultHome
    // is what the test treats as the default settings folder.
    auto& env = engine_test::TestEnvironment::instance();
    const std::string base = env.makeTempDir("own-broker-data");
    ScopedVariable data("XDG_DATA_HOME", base + "/data");
    ScopedVariable runtime("XDG_RUNTIME_DIR", base + "/run");
    ::mkdir((base + "/run").c_str(), 0700);
    ::unsetenv("LINEHEROES_BROKER");
    const std::string defaultHome = base + "/data/lineheroes/";
    const std::string otherHome = env.makeTempDir("bob");
    const std::string olderHome = env.makeTempDir("older");
    ASSERT_EQ(::mkdir((base + "/data").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(defaultHome.c_str(), 0700), 0);
    const std::string board = "Korvanth.Normal";

    // An older game kept its broker's data in the default settings folder.
    std::string older;
    {
        BrokerSettings settings = BrokerSettings::fromEnvironment();
        settings.brokerPath = LINEHEROES_BROKER_PATH;
        // The older game's data file is placed in the default settings folder, and no former path
        // is set, so this broker writes there and nothing is carried over.
        settings.brokerDataPath = defaultHome + "broker.sqlite";
        settings.formerBrokerDataPath.clear();
        auto game = BrokerGameNetwork::fromSettings(settings, olderHome);
        ASSERT_TRUE(signIn(*game));
        older = game->localPlayerId();
        ASSERT_TRUE(reportAndWait(*game, board, 30000));
        // Stopping the broker must leave its data file behind, as the access check below expects.
        stopStartedBroker(*game);
    }
    ASSERT_EQ(::access((defaultHome + "broker.sqlite").c_str(), F_OK), 0);

    // Both at once: the default folder's game starts the broker, the other finds it.
    std::string ann, bob;
    {
        auto first = gameOfTheUser(defaultHome);
        // Both games use the user's broker settings. The first starts the broker, and the second
        // finds it running, so it has no started pid.
        auto second = gameOfTheUser(otherHome);
        ASSERT_TRUE(signIn(*first));
        ASSERT_TRUE(signIn(*second));
        EXPECT_EQ(second->client().startedBrokerPid(), -1);
        ann = first->localPlayerId();
        bob = second->localPlayerId();
        ASSERT_TRUE(reportAndWait(*first, board, 31000));
        ASSERT_TRUE(reportAndWait(*second, board, 32000));
        // Only the first game started the broker, so it is the one asked to stop it.
        stopStartedBroker(*first);
    }
    // Sorted the same way playersOn sorts its answer.
    std::vector<std::string> everyone = {older, ann, bob};
    std::sort(everyone.begin(), everyone.end());

    // Later, each alone starts the broker again and sees all of them.
    for (const std::string& home : {otherHome, defaultHome}) {
        auto alone = gameOfTheUser(home);
        ASSERT_TRUE(signIn(*alone));
        // Each game alone must see all three players, including the older game's, so the older
        // data file was taken over.
        EXPECT_EQ(playersOn(*alone, board), everyone) << home;
        stopStartedBroker(*alone);
    }
    // The older file is gone from the default settings folder, and none was made in the other one;
    // the scores live only in the shared file under the data directory checked next.
    EXPECT_NE(::access((defaultHome + "broker.sqlite").c_str(), F_OK), 0);
    EXPECT_NE(::access((otherHome + "/broker.sqlite").c_str(), F_OK), 0);
    EXPECT_EQ(::access((base + "/data/lineheroes-broker/own-broker.sqlite").c_str(), F_OK), 0);
}
