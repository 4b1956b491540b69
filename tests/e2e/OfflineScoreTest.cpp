// A single-player best made while the match broker is down: the game keeps it in its outbox,
// through a kill -9 too, and the board has it once the broker is back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/net/BrokerGameNetwork.h"
#include "services/net/ScoreOutbox.h"
#include "tests/e2e/GameProcess.h"
#include "tests/e2e/OpponentClient.h"

namespace {

using e2e::GameProcess;
using e2e::kRoundSeconds;
using e2e::kStartSeconds;
using e2e::waitUntil;

// The game tries again after a lost broker waiting longer each time, up to 30 s.
constexpr double kBackSeconds = 120;

// From the title (once the broker is gone) to one classic round on the first difficulty, played
// without dodging, to its result.
std::string offlineRoundScript()
{
    return "timeout 120\n"
           "wait node TitleMenu\n"
           "wait frames 30\n"
           "dismiss AdUI\n"
           "echo \"at the title\"\n"
           "wait log \"match broker: the \" 120   # the connection is gone\n"
           "tap item 13 in TitleMenu      # CLASSIC\n"
           "wait frames 40\n"
           "tap item 17 in TitleMenu      # the first difficulty\n"
           "wait node ChooseHeroScene\n"
           "tap item 1 in ChooseHeroScene # START\n"
           "wait node GameOverLayer 120\n"
           "echo \"round over\"\n"
           "wait log \"never written\" 600\n";
}

class OfflineScore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = e2e::freshWorkDir(E2E_WORK_DIR, info->name());
        ASSERT_FALSE(dir.empty()) << info->name();
        home = dir + "/ann";
        ::mkdir(home.c_str(), 0755);
        startBroker(0);
    }

    // The broker on `fixedPort` (0: a free one, kept for its restarts), on the same data file.
    void startBroker(int fixedPort)
    {
        broker = std::make_unique<GameProcess>();
        ASSERT_TRUE(broker->start({LINEHEROES_BROKER_PATH, "--listen", "127.0.0.1:" + std::to_string(fixedPort),
                                   "--data", dir + "/broker.sqlite", "--idle-exit", "600"},
                                  {}, dir + "/broker" + std::to_string(++brokerStarts) + ".log"));
        const std::string listening = "lineheroes-broker: listening on 127.0.0.1:";
        ASSERT_TRUE(broker->waitForLine(listening, kStartSeconds)) << broker->tail();
        for (const std::string& line : broker->lines()) {
            if (line.rfind(listening, 0) == 0)
                port = std::stoi(line.substr(listening.size()));
        }
        ASSERT_GT(port, 0);
    }

    std::unique_ptr<GameProcess> startGame(const std::string& script, int run)
    {
        const std::string scriptPath = home + std::to_string(run) + ".script";
        std::ofstream(scriptPath) << script;
        auto game = std::make_unique<GameProcess>();
        const std::map<std::string, std::string> env = {
            {"LINEHEROES_BROKER", "127.0.0.1:" + std::to_string(port)},
            {"LINEHEROES_PLAYER_ALIAS", "ann"},
            {"LINEHEROES_GAME_NETWORK", ""},
            {"ASAN_OPTIONS", "detect_leaks=0"},
        };
        EXPECT_TRUE(game->start({LINEHEROES_APP_PATH, "--headless", "--size", "170x284", "--lang", "en", "--home",
                                 home, "--resources", LINEHEROES_BUNDLE_DIR, "--input-script", scriptPath, "--trace"},
                                env, home + std::to_string(run) + ".log"));
        return game;
    }

    // Signs the game in, stops the broker, plays the round and leaves with the best it made.
    ScoreOutbox::Report playWhileTheBrokerIsDown(GameProcess& game)
    {
        EXPECT_TRUE(game.waitForLine("Authentication changed: player authenticated.", kStartSeconds)) << game.tail();
        EXPECT_TRUE(game.waitForLine("script: at the title", kStartSeconds)) << game.tail();
        broker->kill();
        EXPECT_TRUE(game.waitForLine("script: round over", kRoundSeconds)) << game.tail();
        const std::vector<ScoreOutbox::Report> pending = ScoreOutbox(home).pending();
        EXPECT_EQ(pending.size(), 1u) << game.tail();
        EXPECT_GE(game.countLines("not signed in; the score is sent at the next sign-in"), 1) << game.tail();
        return pending.empty() ? ScoreOutbox::Report{} : pending.front();
    }

    // The board's row of the game's player, as another player sees it; -1 while it has none.
    int64_t boardRow(const std::string& board)
    {
        BrokerClient::Config config;
        config.port = static_cast<uint16_t>(port);
        config.playerId = "checker";
        config.secret = std::vector<uint8_t>(32, 7);
        config.alias = "checker";
        BrokerGameNetwork checker(config);
        bool signedIn = false;
        checker.authenticateLocalPlayer([&](const NetError& e) { signedIn = !e; });
        if (!waitUntil([&] { checker.poll(); return signedIn; }, kStartSeconds, 10))
            return -1;
        int64_t row = -1;
        bool answered = false;
        checker.loadScores(board, [&](const std::vector<LeaderboardEntry>& rows, const NetError&) {
            for (const LeaderboardEntry& e : rows) {
                if (e.alias == "ann")
                    row = e.value;
            }
            answered = true;
        });
        waitUntil([&] { checker.poll(); return answered; }, kStartSeconds, 10);
        return row;
    }

    std::string dir;
    std::string home;
    int port = 0;
    int brokerStarts = 0;
    std::unique_ptr<GameProcess> broker;
};

TEST_F(OfflineScore, ABestMadeWhileTheBrokerIsDownReachesTheBoardOnceItIsBack)
{
    auto game = startGame(offlineRoundScript(), 1);
    const ScoreOutbox::Report best = playWhileTheBrokerIsDown(*game);
    ASSERT_EQ(best.leaderboard, "Korvanth.Easy");
    ASSERT_GT(best.score, 0);

    // The broker comes back where it was; the game signs in again by itself and sends it.
    startBroker(port);
    ASSERT_TRUE(waitUntil([&] { return ScoreOutbox(home).empty(); }, kBackSeconds, 100)) << game->tail();
    EXPECT_EQ(boardRow(best.leaderboard), best.score) << game->tail();
    game->kill();
}

TEST_F(OfflineScore, ABestOfAGameKilledRightAfterTheRoundReachesTheBoardAtItsNextStart)
{
    auto game = startGame(offlineRoundScript(), 1);
    const ScoreOutbox::Report best = playWhileTheBrokerIsDown(*game);
    game->kill();
    ASSERT_EQ(best.leaderboard, "Korvanth.Easy");

    startBroker(port);
    EXPECT_EQ(boardRow(best.leaderboard), -1) << "nothing reached the board before the game came back";
    auto again = startGame("timeout 120\nwait node TitleMenu\nwait log \"never written\" 600\n", 2);
    ASSERT_TRUE(waitUntil([&] { return ScoreOutbox(home).empty(); }, kBackSeconds, 100)) << again->tail();
    EXPECT_EQ(boardRow(best.leaderboard), best.score) << again->tail();
    again->kill();
}

} // namespace
