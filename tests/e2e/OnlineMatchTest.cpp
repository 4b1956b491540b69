// Two headless games and the match broker, each game played by an input script through its
// own window events: they meet, play, chat, play again and lose each other, and what each one
// saw (its "trace: " log lines) is compared.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "broker/wire/SignInProof.h"
#include "engine/base/UserDefault.h"
#include "services/net/BrokerGameNetwork.h"
#include "services/net/GCHelper.h"
#include "tests/e2e/GameProcess.h"
#include "tests/e2e/OpponentClient.h"

namespace {

using e2e::GameProcess;
using e2e::OpponentClient;
using e2e::kRoundSeconds;
using e2e::kStartSeconds;
using e2e::waitUntil;

constexpr double kMeetSeconds = 120;
// The pause between two frames of a client of the test's own.
constexpr int kClientFrameMs = 50;

const std::string kTrace = "engine: trace: ";

struct Round
{
    int mode = -1;
    int difficulty = -1;
    int lines = -1;
    int host = -1;
};

struct Block
{
    int line = -1;
    float w = 0, h = 0;
};

// What one game's trace says about its round `round`.
bool readRound(const GameProcess& game, int round, Round* out)
{
    for (const std::string& line : game.linesStartingWith(kTrace)) {
        int n = 0;
        Round r;
        if (std::sscanf(line.c_str(), "round %d mode %d difficulty %d lines %d host %d", &n, &r.mode, &r.difficulty,
                        &r.lines, &r.host) == 5 &&
            n == round) {
            *out = r;
            return true;
        }
    }
    return false;
}

// -1 when the round has no result yet, else 1 when this side won it.
int readResult(const GameProcess& game, int round)
{
    for (const std::string& line : game.linesStartingWith(kTrace)) {
        int n = 0, won = 0;
        if (std::sscanf(line.c_str(), "result %d won %d", &n, &won) == 2 && n == round)
            return won;
    }
    return -1;
}

// The blocks each line of round `round` showed, in the order they came.
std::map<int, std::vector<Block>> readBlocks(const GameProcess& game, int round)
{
    std::map<int, std::vector<Block>> blocks;
    int current = 0;
    for (const std::string& line : game.linesStartingWith(kTrace)) {
        int n = 0;
        Block b;
        if (std::sscanf(line.c_str(), "round %d", &n) == 1)
            current = n;
        else if (current == round && std::sscanf(line.c_str(), "block line %d size %f x %f", &b.line, &b.w, &b.h) == 3)
            blocks[b.line].push_back(b);
    }
    return blocks;
}

// From the title to the lobby of an online mode (sub-menu entry 15 classic, 16 survive) and
// its START, which searches for an opponent.
std::string toTheLobbyAndStart(int onlineEntry)
{
    return "timeout 60\n"
           "wait node TitleMenu\n"
           "wait frames 30\n"
           "# the start-up cross-promotion offer, when the machine looks online\n"
           "dismiss AdUI\n"
           "wait frames 10\n"
           "tap item 23 in TitleMenu      # ONLINE\n"
           "wait frames 40\n"
           "tap item " +
           std::to_string(onlineEntry) +
           " in TitleMenu\n"
           "wait node OnlineChooseHeroScene\n"
           "tap item 1 in OnlineChooseHeroScene   # START\n";
}

class OnlineMatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = e2e::freshWorkDir(E2E_WORK_DIR, info->name());
        ASSERT_FALSE(dir.empty()) << info->name();

        ASSERT_TRUE(broker.start({LINEHEROES_BROKER_PATH, "--listen", address + ":0", "--data",
                                  dir + "/broker.sqlite", "--idle-exit", "600"},
                                 {}, dir + "/broker.log"));
        const std::string listening = "lineheroes-broker: listening on " + address + ":";
        ASSERT_TRUE(broker.waitForLine(listening, kStartSeconds)) << broker.tail();
        for (const std::string& line : broker.lines()) {
            if (line.rfind(listening, 0) == 0)
                port = std::stoi(line.substr(listening.size()));
        }
        ASSERT_GT(port, 0);
    }

    // A game under `name` (its alias and its folder) playing `script`, with more options.
    std::unique_ptr<GameProcess> startGame(const std::string& name, const std::string& script,
                                           const std::vector<std::string>& moreOptions = {})
    {
        const std::string home = dir + "/" + name;
        ::mkdir(home.c_str(), 0755);
        const std::string scriptPath = home + ".script";
        std::ofstream(scriptPath) << script;
        auto game = std::make_unique<GameProcess>();
        const std::map<std::string, std::string> env = {
            {"LINEHEROES_BROKER", address + ":" + std::to_string(port)},
            {"LINEHEROES_PLAYER_ALIAS", name},
            {"LINEHEROES_GAME_NETWORK", ""},
            // As for the other runs of the whole game: Mesa's driver is unloaded at exit, so
            // LeakSanitizer could not tell its own small leaks apart.
            {"ASAN_OPTIONS", "detect_leaks=0"},
        };
        // A quarter-size surface: the design is the same, the drawing cheaper.
        std::vector<std::string> argv = {LINEHEROES_APP_PATH, "--headless", "--size", "170x284", "--lang", "en",
                                         "--home", home, "--resources", LINEHEROES_BUNDLE_DIR, "--input-script",
                                         scriptPath, "--trace"};
        argv.insert(argv.end(), moreOptions.begin(), moreOptions.end());
        const bool started = game->start(argv, env, home + ".log");
        EXPECT_TRUE(started) << name;
        return game;
    }

    std::string logs() const
    {
        std::string all = broker.tail(20);
        for (const GameProcess* game : games)
            all += game->tail();
        return all;
    }

    std::string dir;
    // Where the broker listens and the games find it.
    std::string address = "127.0.0.1";
    int port = 0;
    GameProcess broker;
    std::vector<const GameProcess*> games;
};

TEST_F(OnlineMatch, TwoGamesReachTheTitleAndSignInThroughOneBroker)
{
    const std::string script = "timeout 60\nwait node TitleMenu\nwait frames 30\n";
    auto ann = startGame("ann", script);
    auto bob = startGame("bob", script);
    games = {ann.get(), bob.get()};
    EXPECT_EQ(ann->waitForExit(kMeetSeconds), 0) << logs();
    EXPECT_EQ(bob->waitForExit(kMeetSeconds), 0) << logs();
    for (const GameProcess* game : games) {
        EXPECT_GE(game->countLines("trace: scene TitleMenu"), 1) << logs();
        EXPECT_GE(game->countLines("Authentication changed: player authenticated."), 1) << logs();
    }
}

TEST_F(OnlineMatch, AScriptThatWaitsInVainEndsTheGameNamingItsLine)
{
    auto game = startGame("ann", "timeout 60\nwait node TitleMenu\nwait node NoSuchLayer 0.5\nquit\n");
    games = {game.get()};
    EXPECT_EQ(game->waitForExit(kMeetSeconds), 3) << logs();
    EXPECT_GE(game->countLines("input script line 3 (wait node NoSuchLayer 0.5): NoSuchLayer never showed within "
                               "0.5 s"),
              1)
        << logs();
}

// Both players: to online classic, START; the guest jumps its heroes over the blocks and the
// host does not, so the host's hit decides the round. On the result they chat, both RETRY, and
// in the second round both dodge until one of them is killed.
std::string classicScript(const std::string& self, const std::string& peer)
{
    return toTheLobbyAndStart(15) +
           "wait node GameScene 120\n"
           "echo \"round 1 on the field\"\n"
           "autoplay guest\n"
           "wait node MatchOverLayer 120\n"
           "autoplay off\n"
           "echo \"round 1 over\"\n"
           "wait frames 30\n"
           "tap node EditBox\n"
           "text \"hello from " + self + "\"\n"
           "key return\n"
           "wait label \"hello from " + peer + "\" 60\n"
           "echo \"chat crossed\"\n"
           "tap item 1 in MatchOverLayer   # RETRY\n"
           "wait log \"trace: round 2 \" 120\n"
           "autoplay on\n"
           "echo \"round 2 on the field\"\n"
           "wait label \"left the match\" 120   # the localized \"disconnected\"\n"
           "wait node MatchOverLayer 60\n"
           "echo \"disconnected result\"\n"
           "wait frames 30\n";
}

TEST_F(OnlineMatch, ClassicRoundsAgreeOnBlocksAndWinnerThenChatRetryAndADisconnect)
{
    auto ann = startGame("ann", classicScript("ann", "bob"));
    auto bob = startGame("bob", classicScript("bob", "ann"));
    games = {ann.get(), bob.get()};

    // They meet in online classic and both reach the play field with the same difficulty.
    ASSERT_TRUE(ann->waitForLine("script: round 1 on the field", kMeetSeconds)) << logs();
    ASSERT_TRUE(bob->waitForLine("script: round 1 on the field", kMeetSeconds)) << logs();
    Round a, b;
    ASSERT_TRUE(readRound(*ann, 1, &a)) << logs();
    ASSERT_TRUE(readRound(*bob, 1, &b)) << logs();
    EXPECT_EQ(a.mode, 0);
    EXPECT_EQ(b.mode, 0);
    EXPECT_EQ(a.difficulty, b.difficulty);
    EXPECT_TRUE(a.difficulty == 4 || a.difficulty == 6) << a.difficulty;
    EXPECT_EQ(a.lines, a.difficulty);
    ASSERT_EQ(a.host + b.host, 1) << "exactly one host\n" << logs();
    GameProcess& host = a.host ? *ann : *bob;
    GameProcess& guest = a.host ? *bob : *ann;

    // The host's hit gives one winner, the same on both sides.
    ASSERT_TRUE(ann->waitForLine("script: round 1 over", kRoundSeconds)) << logs();
    ASSERT_TRUE(bob->waitForLine("script: round 1 over", kRoundSeconds)) << logs();
    const int hostWon = readResult(host, 1);
    const int guestWon = readResult(guest, 1);
    ASSERT_NE(hostWon, -1) << logs();
    ASSERT_NE(guestWon, -1) << logs();
    EXPECT_EQ(hostWon + guestWon, 1) << "each side sees itself as the winner or both as the loser\n" << logs();
    EXPECT_EQ(guestWon, 1) << "the host did not dodge and the guest did\n" << logs();

    // Every block the host made appeared on the guest, on the same line with the same size.
    const auto made = readBlocks(host, 1);
    const auto shown = readBlocks(guest, 1);
    size_t total = 0;
    for (int line = 0; line < a.lines; ++line) {
        const std::vector<Block> none;
        const auto& m = made.count(line) ? made.at(line) : none;
        const auto& g = shown.count(line) ? shown.at(line) : none;
        ASSERT_EQ(m.size(), g.size()) << "line " << line << "\n" << logs();
        for (size_t i = 0; i < m.size(); ++i) {
            EXPECT_NEAR(m[i].w, g[i].w, 0.01) << "line " << line << " block " << i;
            EXPECT_NEAR(m[i].h, g[i].h, 0.01) << "line " << line << " block " << i;
        }
        total += m.size();
    }
    EXPECT_GE(total, 2u) << "the round showed blocks\n" << logs();

    // Chat crosses both ways.
    ASSERT_TRUE(ann->waitForLine("script: chat crossed", kRoundSeconds)) << logs();
    ASSERT_TRUE(bob->waitForLine("script: chat crossed", kRoundSeconds)) << logs();
    EXPECT_EQ(ann->countLines("trace: chat received \"hello from bob\""), 1) << logs();
    EXPECT_EQ(bob->countLines("trace: chat received \"hello from ann\""), 1) << logs();

    // RETRY on both starts a second round, again on one difficulty.
    ASSERT_TRUE(ann->waitForLine("script: round 2 on the field", kMeetSeconds)) << logs();
    ASSERT_TRUE(bob->waitForLine("script: round 2 on the field", kMeetSeconds)) << logs();
    Round a2, b2;
    ASSERT_TRUE(readRound(*ann, 2, &a2)) << logs();
    ASSERT_TRUE(readRound(*bob, 2, &b2)) << logs();
    EXPECT_EQ(a2.difficulty, b2.difficulty);
    EXPECT_EQ(a2.host, a.host) << "the replay keeps the host";

    // Killed mid-round (once the guest has blocks of the second round), the host leaves the
    // guest with the "disconnected" result, which the guest wins.
    const int blocksBefore = guest.countLines("trace: block");
    ASSERT_TRUE(waitUntil([&] { return guest.countLines("trace: block") > blocksBefore; }, kRoundSeconds))
        << logs();
    host.kill();
    EXPECT_EQ(guest.waitForExit(kRoundSeconds), 0) << logs();
    EXPECT_EQ(guest.countLines("script: disconnected result"), 1) << logs();
    EXPECT_GE(guest.countLines("trace: match ended"), 1) << logs();
    EXPECT_EQ(readResult(guest, 2), 1) << logs();
}

// Both players: to online classic, START, and then `matches` rounds in a row that nobody
// touches, each followed by RETRY. The two halves get the same blocks, so both idle players are
// hit at nearly the same moment and their game overs cross.
std::string idleMatchesScript(int matches)
{
    std::string script = toTheLobbyAndStart(15) + "wait node GameScene 120\n";
    for (int i = 1; i <= matches; ++i) {
        if (i > 1)
            script += "wait log \"trace: round " + std::to_string(i) + " \" 120\n";
        script += "wait node MatchOverLayer 120\n"
                  "echo \"match " + std::to_string(i) + " over\"\n"
                  "wait frames 20\n";
        if (i < matches)
            script += "tap item 1 in MatchOverLayer   # RETRY\n";
    }
    return script + "wait frames 60\n";
}

struct Outcome
{
    int won = -1;
    int wins = -1, losses = -1; // this side's counters once the result showed
};

Outcome readOutcome(const GameProcess& game, int round)
{
    Outcome o;
    for (const std::string& line : game.linesStartingWith(kTrace)) {
        int n = 0;
        float time = 0;
        Outcome r;
        if (std::sscanf(line.c_str(), "result %d won %d time %f counts %d %d", &n, &r.won, &time, &r.wins, &r.losses) ==
                5 &&
            n == round)
            o = r;
    }
    return o;
}

TEST_F(OnlineMatch, TwentyUntouchedMatchesInARowEachEndWithOneWinnerTheSameOnBothScreens)
{
    constexpr int kMatches = 20;
    auto ann = startGame("ann", idleMatchesScript(kMatches));
    auto bob = startGame("bob", idleMatchesScript(kMatches));
    games = {ann.get(), bob.get()};
    EXPECT_EQ(ann->waitForExit(kMeetSeconds + kMatches * 60), 0) << logs();
    EXPECT_EQ(bob->waitForExit(kRoundSeconds), 0) << logs();
    int annWins = 0, bobWins = 0;
    for (int i = 1; i <= kMatches; ++i) {
        const Outcome a = readOutcome(*ann, i);
        const Outcome b = readOutcome(*bob, i);
        ASSERT_NE(a.won, -1) << "match " << i << "\n" << logs();
        ASSERT_NE(b.won, -1) << "match " << i << "\n" << logs();
        EXPECT_EQ(a.won + b.won, 1) << "match " << i << ": one winner and one loser\n" << logs();
        annWins += a.won;
        bobWins += b.won;
        // The counters agree: each side's wins are the other's losses.
        EXPECT_EQ(a.wins, b.losses) << "match " << i;
        EXPECT_EQ(a.losses, b.wins) << "match " << i;
        EXPECT_EQ(a.wins + a.losses, i) << "match " << i;
    }
    EXPECT_EQ(annWins + bobWins, kMatches);
    // Crossed game overs are settled, never refused.
    EXPECT_EQ(ann->countLines("game over outside the round"), 0) << logs();
    EXPECT_EQ(bob->countLines("game over outside the round"), 0) << logs();
    // What the peer was told of the counts is what the other side counted.
    const std::vector<std::string> annSaw = ann->linesStartingWith(kTrace + "opponent counts ");
    const std::vector<std::string> bobSaw = bob->linesStartingWith(kTrace + "opponent counts ");
    ASSERT_FALSE(annSaw.empty());
    ASSERT_FALSE(bobSaw.empty());
    const Outcome lastA = readOutcome(*ann, kMatches), lastB = readOutcome(*bob, kMatches);
    EXPECT_EQ(annSaw.back(), std::to_string(lastB.wins) + " " + std::to_string(lastB.losses));
    EXPECT_EQ(bobSaw.back(), std::to_string(lastA.wins) + " " + std::to_string(lastA.losses));
}

// The round's time at this side's stop (its hit), and the time and outcome its result showed.
struct Stop
{
    float stop = -1;
    float result = -1;
    int won = -1;
};

Stop readStop(const GameProcess& game, int round)
{
    Stop s;
    for (const std::string& line : game.linesStartingWith(kTrace)) {
        int n = 0, won = 0;
        float t = 0;
        if (std::sscanf(line.c_str(), "stop %d time %f", &n, &t) == 2 && n == round)
            s.stop = t;
        else if (std::sscanf(line.c_str(), "result %d won %d time %f", &n, &won, &t) == 3 && n == round) {
            s.won = won;
            s.result = t;
        }
    }
    return s;
}

// Ann's heroes stand idle until her own blocks hit one. The opponent, a client of the test's,
// never answers that hit; it keeps its connection 4 s more and then goes silent, so the broker
// says "silent for 6 s" 10 s after the hit: the opponent was there when ann was hit, and her
// screen shows the loss at her hit's time.
TEST_F(OnlineMatch, AnOpponentSilentOnlyAfterTheOwnHitLeavesALossAtTheHitsTime)
{
    auto ann = startGame("ann", toTheLobbyAndStart(15) +
                                    "wait node GameScene 120\n"
                                    "echo \"round 1 on the field\"\n"
                                    "wait node MatchOverLayer 60\n"
                                    "wait frames 30\n");
    games = {ann.get()};
    // The smallest election number: ann hosts and makes the blocks.
    OpponentClient bob(port, "bob", dir + "/bob", kClientFrameMs, 0);
    ASSERT_EQ(bob.meetInAClassicRound([&] { return ann->countLines("script: round 1 on the field") > 0; },
                                      kStartSeconds, kMeetSeconds),
              std::string())
        << logs();
    ASSERT_FALSE(bob.state.isPlayer1()) << logs();
    // From here bob only keeps its connection: what ann sends waits unread and unanswered.
    ASSERT_TRUE(waitUntil(
        [&] {
            bob.net->poll();
            return ann->countLines(kTrace + "stop 1 ") > 0;
        },
        kRoundSeconds, kClientFrameMs))
        << logs();
    waitUntil(
        [&] {
            bob.net->poll();
            return false;
        },
        4.0, kClientFrameMs);
    // Silent now; the broker ends the match on ann's side 6 s later.
    EXPECT_EQ(ann->waitForExit(kRoundSeconds), 0) << logs();
    EXPECT_EQ(ann->countLines("Player went silent"), 1) << logs();
    const Stop s = readStop(*ann, 1);
    ASSERT_GT(s.stop, 0) << logs();
    EXPECT_EQ(s.won, 0) << "a loss\n" << logs();
    EXPECT_FLOAT_EQ(s.result, s.stop) << "at the hit's time\n" << logs();
    engine::UserDefault::destroyInstance();
}

// One player minimises the game in the 3-2-1 countdown and stays away for 20 s; the other
// waits on its field.
TEST_F(OnlineMatch, AGameMinimisedInTheCountdownForfeitsAtOnceAndKeepsAnsweringTheBroker)
{
    auto ann = startGame("ann", toTheLobbyAndStart(15) +
                                    "wait node GameScene 120\n"
                                    "wait frames 60\n"
                                    "echo \"hiding\"\n"
                                    "window hide\n"
                                    "wait frames 1200\n"
                                    "echo \"shown\"\n"
                                    "window show\n"
                                    "wait node MatchOverLayer 30\n"
                                    "wait frames 30\n");
    auto bob = startGame("bob", toTheLobbyAndStart(15) +
                                    "wait node GameScene 120\n"
                                    "wait node MatchOverLayer 60\n"
                                    "echo \"result\"\n"
                                    "wait log \"script: never\" 30\n");
    games = {ann.get(), bob.get()};
    ASSERT_TRUE(ann->waitForLine("script: hiding", kMeetSeconds)) << logs();
    // The forfeit reaches bob while ann is still away (its frames stopped for 20 s).
    ASSERT_TRUE(bob->waitForLine("script: result", 15)) << logs();
    EXPECT_EQ(ann->countLines("script: shown"), 0) << logs();
    EXPECT_EQ(readResult(*bob, 1), 1) << logs();
    EXPECT_EQ(ann->waitForExit(kRoundSeconds), 0) << logs();
    EXPECT_EQ(readResult(*ann, 1), 0) << logs();
    // Away for 20 s, ann still answered the broker: nobody was taken for gone.
    EXPECT_EQ(bob->countLines("went silent"), 0) << logs();
    EXPECT_EQ(ann->countLines("the broker has said nothing"), 0) << logs();
    EXPECT_EQ(ann->countLines("trace: connection lost"), 0) << logs();
    bob->kill();
}

// Both players: to online survive, START, then play a few seconds of the field and leave.
std::string surviveScript()
{
    return toTheLobbyAndStart(16) +
           "wait node SurviveModeScene 120\n"
           "echo \"survive on the field\"\n"
           "wait log \"trace: block\" 60\n"
           "wait frames 180\n"
           "echo \"survive played\"\n";
}

TEST_F(OnlineMatch, SurviveMeetsOnOneFieldWithTheSameBlocks)
{
    auto ann = startGame("ann", surviveScript());
    auto bob = startGame("bob", surviveScript());
    games = {ann.get(), bob.get()};
    EXPECT_EQ(ann->waitForExit(kMeetSeconds + kRoundSeconds), 0) << logs();
    EXPECT_EQ(bob->waitForExit(kMeetSeconds + kRoundSeconds), 0) << logs();
    Round a, b;
    ASSERT_TRUE(readRound(*ann, 1, &a)) << logs();
    ASSERT_TRUE(readRound(*bob, 1, &b)) << logs();
    EXPECT_EQ(a.mode, 100);
    EXPECT_EQ(b.mode, 100);
    EXPECT_EQ(a.difficulty, b.difficulty);
    EXPECT_EQ(a.lines, b.lines);
    ASSERT_EQ(a.host + b.host, 1) << logs();

    // One side may have left first: per line, what both saw is the same, in the same order.
    const auto host = readBlocks(a.host ? *ann : *bob, 1);
    const auto guest = readBlocks(a.host ? *bob : *ann, 1);
    size_t compared = 0;
    for (const auto& [line, made] : host) {
        const std::vector<Block> none;
        const auto& shown = guest.count(line) ? guest.at(line) : none;
        for (size_t i = 0; i < std::min(made.size(), shown.size()); ++i) {
            EXPECT_NEAR(made[i].w, shown[i].w, 0.01) << "line " << line << " block " << i;
            EXPECT_NEAR(made[i].h, shown[i].h, 0.01) << "line " << line << " block " << i;
            ++compared;
        }
    }
    EXPECT_GE(compared, 3u) << logs();
}

// Moves this test's process (and so the broker and the games it starts) into a network
// namespace of its own, its loopback up and given a second address that is not a loopback one,
// as another machine's would be. Nothing there reaches beyond this machine. False when the
// process may not (not root); nothing is changed then.
bool privateNetworkWithAddress(const char* address)
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ifreq alias{};
    std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
    auto* in = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
    in->sin_family = AF_INET;
    ok = ok && ::inet_pton(AF_INET, address, &in->sin_addr) == 1 && ::ioctl(fd, SIOCSIFADDR, &alias) == 0;
    ::close(fd);
    return ok;
}

// The broker on an address of its own, as on another machine: the games are told where it is,
// start none of their own, prove their ids to it and play a round through it. In a private
// network namespace where the test may make one (CI runs as root), else on another loopback
// address.
class OnlineMatchElsewhere : public OnlineMatch
{
protected:
    void SetUp() override
    {
        const char* const kPrivateAddress = "10.203.0.1";
        address = privateNetworkWithAddress(kPrivateAddress) ? kPrivateAddress : "127.0.0.2";
        std::printf("the broker listens on %s\n", address.c_str());
        OnlineMatch::SetUp();
    }
};

std::string oneRoundScript()
{
    return toTheLobbyAndStart(15) +
           "wait node GameScene 120\n"
           "echo \"round 1 on the field\"\n"
           "autoplay guest\n"
           "wait node MatchOverLayer 120\n"
           "autoplay off\n"
           "echo \"round 1 over\"\n"
           "wait frames 30\n";
}

TEST_F(OnlineMatchElsewhere, TwoGamesPlayARoundThroughABrokerOnAnotherAddress)
{
    auto ann = startGame("ann", oneRoundScript());
    auto bob = startGame("bob", oneRoundScript());
    games = {ann.get(), bob.get()};
    ASSERT_TRUE(ann->waitForLine("script: round 1 on the field", kMeetSeconds)) << logs();
    ASSERT_TRUE(bob->waitForLine("script: round 1 on the field", kMeetSeconds)) << logs();
    Round a, b;
    ASSERT_TRUE(readRound(*ann, 1, &a)) << logs();
    ASSERT_TRUE(readRound(*bob, 1, &b)) << logs();
    EXPECT_EQ(a.difficulty, b.difficulty);
    EXPECT_EQ(ann->waitForExit(kRoundSeconds), 0) << logs();
    EXPECT_EQ(bob->waitForExit(kRoundSeconds), 0) << logs();
    for (const GameProcess* game : games) {
        EXPECT_GE(game->countLines("script: round 1 over"), 1) << logs();
        EXPECT_EQ(game->countLines("started one on port"), 0) << "a named broker is never started";
    }
    // Each game made its own secret, private to the user, and the broker kept both players.
    for (const char* name : {"ann", "bob"}) {
        struct stat info{};
        ASSERT_EQ(::stat((dir + "/" + name + "/player-key").c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

// The honest player: to online classic, START, dodging on the field until its opponent is gone.
std::string honestScript()
{
    return toTheLobbyAndStart(15) +
           "wait node GameScene 120\n"
           "echo \"round 1 on the field\"\n"
           "autoplay on\n"
           "wait label \"left the match\" 180   # the localized \"disconnected\"\n"
           "wait node MatchOverLayer 60\n"
           "autoplay off\n"
           "echo \"opponent gone\"\n"
           "wait frames 60\n";
}

TEST_F(OnlineMatch, AThirdPlayersInvitationAndAFloodingOpponentChangeNothingForTheHonestPlayer)
{
    auto ann = startGame("ann", honestScript());
    games = {ann.get()};

    // The opponent is a client of the test's: it meets ann and plays the handshake honestly.
    OpponentClient mallory(port, "mallory", dir + "/mallory", kClientFrameMs);
    ASSERT_EQ(mallory.meetInAClassicRound([&] { return ann->countLines("script: round 1 on the field") > 0; },
                                          kStartSeconds, kMeetSeconds),
              std::string())
        << logs();
    ASSERT_NE(mallory.helper->match(), nullptr);
    const std::string annId = mallory.helper->match()->playerIds().front();

    // A third player who knows ann's id invites her in the middle of the round.
    OpponentClient eve(port, "eve", dir + "/eve", kClientFrameMs);
    ASSERT_TRUE(eve.framesUntil([&] { return eve.helper->userAuthenticated(); }, kStartSeconds)) << logs();
    MatchRequest invite;
    invite.playerGroup = 0;
    invite.playersToInvite = {annId};
    eve.net->showMatchmaker(invite, [](MatchmakerOutcome, std::shared_ptr<GameMatch>, const NetError&) {});
    ASSERT_TRUE(waitUntil(
        [&] {
            eve.helper->update(1.0f / 60);
            mallory.helper->update(1.0f / 60);
            return ann->countLines("GCHelper: declined an invitation during a match") > 0;
        },
        kRoundSeconds))
        << logs();
    EXPECT_NE(mallory.helper->match(), nullptr) << "the invitation ended nobody's match\n" << logs();

    // Then the opponent floods: far more well-formed records than any round sends.
    GameMatch* match = mallory.helper->match();
    ASSERT_NE(match, nullptr);
    mallory.flood(5000);
    mallory.framesUntil([&] { return mallory.helper->match() == nullptr; }, kRoundSeconds);

    // Ann's game ends the flooder's match, wins it and goes on as if it had simply left.
    mallory.framesUntil([&] { return ann->countLines("script: opponent gone") > 0; }, kRoundSeconds);
    EXPECT_EQ(ann->waitForExit(kRoundSeconds), 0) << logs();
    EXPECT_EQ(ann->countLines("script: opponent gone"), 1) << logs();
    EXPECT_EQ(ann->countLines("GCHelper: the peer sends far more than a match needs"), 1) << logs();
    EXPECT_EQ(readResult(*ann, 1), 1) << logs();
    // Never pulled into the inviter's match: the lobby was shown once, before the round.
    EXPECT_EQ(ann->countLines("trace: scene OnlineChooseHeroScene"), 1) << logs();
    EXPECT_EQ(ann->countLines("trace: round 2"), 0) << logs();
    engine::UserDefault::destroyInstance();
}

} // namespace

namespace {

// From the title to the online classic lobby and its INVITE, whose list opens.
std::string toTheInviteList()
{
    return "timeout 60\n"
           "wait node TitleMenu\n"
           "wait frames 30\n"
           "dismiss AdUI\n"
           "wait frames 10\n"
           "tap item 23 in TitleMenu      # ONLINE\n"
           "wait frames 40\n"
           "tap item 15 in TitleMenu      # classic online\n"
           "wait node OnlineChooseHeroScene\n"
           "tap item 2 in OnlineChooseHeroScene   # INVITE\n"
           "wait node InvitePicker\n";
}

// The invited player: on the title, it waits for the offer, checks what it says of the inviter
// and answers YES; then it plays.
std::string inviteeScript(const std::string& acquaintance)
{
    return "timeout 60\n"
           "wait node TitleMenu\n"
           "wait frames 30\n"
           "dismiss AdUI\n"
           "echo \"waiting for an invitation\"\n"
           "wait node InviteLayer 120\n"
           "wait label \"" + acquaintance + "\" 10\n"
           "echo \"offer seen\"\n"
           "tap item 1 in InviteLayer   # YES\n"
           "wait node GameScene 120\n"
           "echo \"round 1 on the field\"\n"
           "wait log \"trace: block\" 60\n"
           "wait frames 120\n";
}

std::string afterTheChoice()
{
    return "wait node GameScene 120\n"
           "echo \"round 1 on the field\"\n"
           "wait log \"trace: block\" 60\n"
           "wait frames 120\n";
}

class OnlineMatchInvitation : public OnlineMatch
{
protected:
    // A fixed secret per player, so its id (its key's own) is known before it starts.
    static std::vector<uint8_t> secretOf(const std::string& name)
    {
        return std::vector<uint8_t>(brokerwire::kSecretBytes, name == "ann" ? 0xa1 : 0xb0);
    }
    static std::string idOf(const std::string& name)
    {
        return brokerwire::playerIdForKey(brokerwire::publicKeyFor(secretOf(name)));
    }
    // A home of its own for `name`, with its key and this player id.
    std::string homeWithId(const std::string& name, const std::string& id)
    {
        const std::string home = dir + "/" + name;
        EXPECT_EQ(::mkdir(home.c_str(), 0755), 0);
        std::string hex;
        for (uint8_t b : secretOf(name)) {
            static const char kHex[] = "0123456789abcdef";
            hex.push_back(kHex[b >> 4]);
            hex.push_back(kHex[b & 15]);
        }
        std::ofstream(home + "/player-key") << hex << "\n";
        EXPECT_EQ(::chmod((home + "/player-key").c_str(), 0600), 0);
        std::ofstream(home + "/player-id") << id << "\n";
        return home;
    }
    static void metBefore(const std::string& home, const std::string& id, const std::string& alias)
    {
        const std::string path = home + "/past-opponents";
        std::ofstream(path) << id << "\t" << alias << "\n";
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    }

    // Both homes made, each listing the other as an opponent met before.
    void annAndBobMetBefore()
    {
        metBefore(homeWithId("ann", annId), bobId, "bob");
        metBefore(homeWithId("bob", bobId), annId, "ann");
    }

    static std::string fileText(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Starts the invitee and waits until the broker knows it.
    std::unique_ptr<GameProcess> inviteeSignedIn(const std::string& acquaintance)
    {
        return inviteeSignedInPlaying(inviteeScript(acquaintance));
    }
    std::unique_ptr<GameProcess> inviteeSignedInPlaying(const std::string& script)
    {
        auto bob = startGame("bob", script);
        EXPECT_TRUE(bob->waitForLine("Authentication changed: player authenticated.", kStartSeconds)) << bob->tail();
        EXPECT_TRUE(bob->waitForLine("script: waiting for an invitation", kStartSeconds)) << bob->tail();
        return bob;
    }
    void expectOneMatchPlayed(GameProcess& ann, GameProcess& bob)
    {
        ASSERT_TRUE(ann.waitForLine("script: round 1 on the field", kMeetSeconds)) << logs();
        ASSERT_TRUE(bob.waitForLine("script: round 1 on the field", kMeetSeconds)) << logs();
        Round a, b;
        ASSERT_TRUE(readRound(ann, 1, &a)) << logs();
        ASSERT_TRUE(readRound(bob, 1, &b)) << logs();
        EXPECT_EQ(a.mode, 0);
        EXPECT_EQ(b.mode, 0) << "the invitee plays the inviter's mode";
        EXPECT_EQ(a.difficulty, b.difficulty);
        EXPECT_EQ(a.host + b.host, 1) << logs();
        EXPECT_EQ(ann.waitForExit(kRoundSeconds), 0) << logs();
        EXPECT_EQ(bob.waitForExit(kRoundSeconds), 0) << logs();
    }

    const std::string annId = idOf("ann");
    const std::string bobId = idOf("bob");
};

TEST_F(OnlineMatchInvitation, APlayerChosenFromTheListOfPastOpponentsIsInvitedAndYesStartsTheMatch)
{
    // Ann and Bob played once before: each has the other on its list.
    annAndBobMetBefore();
    auto bob = inviteeSignedIn("You played before");
    auto ann = startGame("ann", toTheInviteList() +
                                    "wait label \"online\" 30\n"
                                    "echo \"bob is online\"\n"
                                    "tap item 100 in InvitePicker   # bob, the newest met\n"
                                    "wait label \"Waiting for bob\" 10\n"
                                    "echo \"invited\"\n" +
                                    afterTheChoice());
    games = {ann.get(), bob.get()};
    ASSERT_TRUE(ann->waitForLine("script: invited", kMeetSeconds)) << logs();
    ASSERT_TRUE(bob->waitForLine("script: offer seen", kMeetSeconds)) << logs();
    expectOneMatchPlayed(*ann, *bob);
}

TEST_F(OnlineMatchInvitation, APlayerFoundByNameIsInvitedAsANewPlayerAndBothRememberTheMatch)
{
    const std::string annHome = homeWithId("ann", annId);
    const std::string bobHome = homeWithId("bob", bobId);
    auto bob = inviteeSignedIn("New player");
    auto ann = startGame("ann", toTheInviteList() +
                                    "tap node EditBox\n"
                                    "text \"bob\"\n"
                                    "key return\n"
                                    "tap item 50 in InvitePicker   # the one found\n"
                                    "wait label \"Waiting for bob\" 10\n"
                                    "echo \"invited\"\n" +
                                    afterTheChoice());
    games = {ann.get(), bob.get()};
    ASSERT_TRUE(ann->waitForLine("script: invited", kMeetSeconds)) << logs();
    expectOneMatchPlayed(*ann, *bob);
    // Each now has the other on its list, by id.
    EXPECT_EQ(fileText(annHome + "/past-opponents"), bobId + "\tbob\n");
    EXPECT_EQ(fileText(bobHome + "/past-opponents"), annId + "\tann\n");
}

// The invitee on the title: once the offer from a player it met shows, `answer` (script steps).
std::string inviteeAnswers(const std::string& answer)
{
    return "timeout 60\n"
           "wait node TitleMenu\n"
           "wait frames 30\n"
           "dismiss AdUI\n"
           "echo \"waiting for an invitation\"\n"
           "wait node InviteLayer 120\n"
           "wait label \"You played before\" 10\n"
           "echo \"offer seen\"\n" +
           answer;
}

// The inviter: bob, the newest met, chosen from the list; then `after` (script steps).
std::string inviterChoosesBob(const std::string& after)
{
    return toTheInviteList() +
           "wait label \"online\" 30\n"
           "tap item 100 in InvitePicker   # bob\n"
           "wait label \"Waiting for bob\" 10\n"
           "echo \"invited\"\n" +
           after;
}

TEST_F(OnlineMatchInvitation, TheInviteesNoReachesTheInvitersScreenAndTheInviterCanInviteAgain)
{
    annAndBobMetBefore();
    auto bob = inviteeSignedInPlaying(inviteeAnswers("tap item 0 in InviteLayer   # NO\n"
                                                     "echo \"said no\"\n"
                                                     "wait frames 120\n"));
    auto ann = startGame("ann", inviterChoosesBob("wait label \"bob declined\" 60\n"
                                                  "echo \"declined seen\"\n"
                                                  "key back   # the wait's way back\n"
                                                  "wait gone LoadingOverlay 10\n"
                                                  "tap item 2 in OnlineChooseHeroScene   # INVITE again\n"
                                                  "wait node InvitePicker 10\n"
                                                  "echo \"list again\"\n"));
    games = {ann.get(), bob.get()};
    ASSERT_TRUE(bob->waitForLine("script: said no", kMeetSeconds)) << logs();
    ASSERT_TRUE(ann->waitForLine("script: declined seen", kMeetSeconds)) << logs();
    EXPECT_EQ(ann->waitForExit(kRoundSeconds), 0) << logs();
    EXPECT_EQ(bob->waitForExit(kRoundSeconds), 0) << logs();
    EXPECT_EQ(ann->countLines("script: list again"), 1) << logs();
    EXPECT_EQ(ann->countLines("trace: round"), 0) << logs();
}

TEST_F(OnlineMatchInvitation, AnInvitationLeftUnansweredEndsTheInvitersWaitAndTheOfferWithIt)
{
    annAndBobMetBefore();
    // Bob lets the offer be; the inviter's wait (3 s here) ends, and the offer leaves bob's
    // screen with it, well before its own 30 s, so no late YES can start a match.
    auto bob = inviteeSignedInPlaying(inviteeAnswers("wait gone InviteLayer 20\n"
                                                     "echo \"offer gone\"\n"
                                                     "wait frames 60\n"));
    auto ann = startGame("ann",
                         inviterChoosesBob("wait label \"bob did not answer\" 60\n"
                                           "echo \"no answer seen\"\n"
                                           "wait log \"never written\" 600   # still there as the offer goes\n"),
                         {"--invite-wait", "3"});
    games = {ann.get(), bob.get()};
    ASSERT_TRUE(ann->waitForLine("script: no answer seen", kMeetSeconds)) << logs();
    ASSERT_TRUE(bob->waitForLine("script: offer gone", kMeetSeconds)) << logs();
    EXPECT_EQ(bob->waitForExit(kRoundSeconds), 0) << logs();
    ann->kill();
    for (const GameProcess* game : games) {
        EXPECT_EQ(game->countLines("trace: round"), 0) << logs();
        EXPECT_EQ(game->countLines("trace: scene GameScene"), 0) << logs();
    }
}

TEST_F(OnlineMatchInvitation, AnInviteeInARoundIsSaidToBePlayingOnTheInvitersScreen)
{
    annAndBobMetBefore();
    // Bob plays a classic round of his own, dodging, while the invitation comes.
    auto bob = inviteeSignedInPlaying("timeout 60\n"
                                      "wait node TitleMenu\n"
                                      "wait frames 30\n"
                                      "dismiss AdUI\n"
                                      "echo \"waiting for an invitation\"\n"
                                      "tap item 13 in TitleMenu      # CLASSIC\n"
                                      "wait frames 40\n"
                                      "tap item 17 in TitleMenu      # the first difficulty\n"
                                      "wait node ChooseHeroScene\n"
                                      "tap item 1 in ChooseHeroScene # START\n"
                                      "wait node GameScene 60\n"
                                      "autoplay on\n"
                                      "echo \"in a round\"\n"
                                      "wait log \"an invitation during a round is turned down\" 300\n"
                                      "echo \"turned down\"\n"
                                      "wait frames 30\n");
    ASSERT_TRUE(bob->waitForLine("script: in a round", kMeetSeconds)) << bob->tail();
    auto ann = startGame("ann", inviterChoosesBob("wait label \"bob is playing\" 60\n"
                                                  "echo \"playing seen\"\n"
                                                  "wait frames 30\n"));
    games = {ann.get(), bob.get()};
    ASSERT_TRUE(ann->waitForLine("script: playing seen", kMeetSeconds)) << logs();
    EXPECT_EQ(ann->waitForExit(kRoundSeconds), 0) << logs();
    EXPECT_EQ(bob->waitForExit(kRoundSeconds), 0) << logs();
    EXPECT_EQ(bob->countLines("script: turned down"), 1) << logs();
    EXPECT_EQ(ann->countLines("trace: round"), 0) << logs();
}

} // namespace
