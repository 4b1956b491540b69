/*
 * Runs the broker program as a child process, reads what it prints through a pipe, and talks to it
 * over the wire with WireClient. Each test spawns it with spawnBroker, learns its port from the
 * first line it prints, drives it, then sends SIGTERM (or SIGKILL) and reaps it with waitExit. The
 * exit code tells the outcome: 0 after a clean stop, 2 for a bad argument, 1 when it cannot start.
 * One test checks that scores and keys outlive a restart and a kill; another checks how it behaves
 * with a low descriptor limit.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "broker/store/ScoreStore.h"
#include "tests/broker_support/WireClient.h"

// Passed to posix_spawn, so the child runs with this process's environment.
extern char** environ;

namespace {

// The program with its output on a pipe.
struct Spawned
{
    // Stays -1 when the pipe or the spawn failed, which is why every test asserts pid > 0 before
    // using the pipe.
    pid_t pid = -1;
    // The read end of the pipe. The caller owns it and closes it after each run.
    int out = -1;
};

// rlimitFiles > 0 runs the program with that few descriptors, soft and hard limit alike (the
// broker raises a soft limit to the hard one by itself).
// withErrors puts its standard error on the same pipe.
Spawned spawnBroker(const std::vector<std::string>& args, rlim_t rlimitFiles = 0, bool withErrors = false,
                    const char* ulimitFlags = "-n")
{
    int pipeFds[2];
    // On failure the returned Spawned keeps pid -1, and the caller's ASSERT_GT stops the test.
    if (::pipe(pipeFds) != 0)
        return {};
    std::string path = LINEHEROES_BROKER_PATH;
    std::vector<std::string> words;
    // The shell sets the limit and then execs the broker in its own place. The limit therefore
    // applies to the broker, and the spawned pid ends up being the broker's. "$0" takes the path
    // pushed next, and "$@" takes the arguments. With "-n" the soft and hard limits are both set;
    // with "-Sn" only the soft one is.
    if (rlimitFiles > 0) {
        words = {"/bin/sh", "-c",
                 std::string("ulimit ") + ulimitFlags + " " + std::to_string(rlimitFiles) + " && exec \"$0\" \"$@\""};
    }
    words.push_back(path);
    words.insert(words.end(), args.begin(), args.end());
    // These pointers point into the strings of words, so words must outlive the posix_spawn call.
    std::vector<char*> argv;
    for (std::string& a : words)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end; with withErrors its standard error
    // does too.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (withErrors)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    // The child keeps no copy of the read end, so it holds one descriptor fewer; the low-limit
    // cases count every descriptor.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    Spawned s;
    // posix_spawn does not search PATH, so argv[0] must be a full path, either /bin/sh or the
    // broker's configured path.
    if (posix_spawn(&s.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        s.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The parent has already closed its write end. Once the child exits, reads on this end return
    // end of file at once instead of waiting out poll's timeout.
    s.out = pipeFds[0];
    return s;
}

// Reads one byte at a time so that nothing past the newline is consumed, and the next call gets
// the next line. It stops at a newline (which is dropped), at end of file, or after kWaitMs of
// silence; it returns "" if nothing came.
std::string readLine(int fd)
{
    std::string line;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, broker_test::kWaitMs) > 0 && ::read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

// Returns -1 when waitpid fails or the process ended by a signal, so a SIGKILLed broker never
// counts as exit code 0.
int waitExit(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// mkdtemp fills in the XXXXXX in place; the result is "" when it fails.
std::string temporaryDirectory()
{
    std::string pattern = ::testing::TempDir() + "broker-XXXXXX";
    const char* made = ::mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

TEST(BrokerProgram, PrintsThePortItPickedServesAndStopsOnTerm)
{
    // Port 0 lets the system pick, so the test learns the real port only from the printed line.
    Spawned s = spawnBroker({"--port", "0", "--data", temporaryDirectory() + "/b.sqlite"});
    ASSERT_GT(s.pid, 0);
    const std::string line = readLine(s.out);
    const std::string prefix = "lineheroes-broker: listening on 127.0.0.1:";
    // rfind at position 0 works as a starts-with check; any other result means the line does not
    // begin with the prefix.
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const int port = std::stoi(line.substr(prefix.size()));
    ASSERT_GT(port, 0);
    {
        // Kept in their own block so that both connections close before the broker is told to
        // stop.
        broker_test::WireClient a(static_cast<uint16_t>(port));
        broker_test::WireClient b(static_cast<uint16_t>(port));
        ASSERT_TRUE(a.signIn("a", "Ann"));
        ASSERT_TRUE(b.signIn("b", "Bob"));
        a.find("0");
        ASSERT_TRUE(a.sync());
        b.find("0");
        brokerwire::Message m;
        ASSERT_TRUE(b.receive(m));
        EXPECT_EQ(m.op, brokerwire::Opcode::Matched);
    }
    ::kill(s.pid, SIGTERM);
    EXPECT_EQ(waitExit(s.pid), 0);
    ::close(s.out);
}

// Everything the program writes until it ends.
std::string readAll(int fd)
{
    // Reads until end of file or until the program has been silent for kWaitMs, whichever comes
    // first.
    std::string text;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    ssize_t n;
    while (::poll(&p, 1, broker_test::kWaitMs) > 0 && (n = ::read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

TEST(BrokerProgram, HelpPrintsTheUsageAndABadOptionIsNamed)
{
    Spawned help = spawnBroker({"--help"});
    ASSERT_GT(help.pid, 0);
    const std::string usage = readAll(help.out);
    EXPECT_EQ(waitExit(help.pid), 0);
    EXPECT_EQ(usage.rfind("usage: lineheroes-broker", 0), 0u) << usage;
    EXPECT_NE(usage.find("--max-players"), std::string::npos);
    ::close(help.out);
    struct Case
    {
        std::vector<std::string> args;
        // Text that must appear in the program's output, standard error included, because these
        // runs pass withErrors.
        const char* named;
    };
    const Case cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"--port", "12x"}, "12x"},
        {{"--max-players", "0"}, "--max-players: 0"},
        {{"--listen", "[nohost]:5"}, "[nohost]:5"},
        {{"--data"}, "--data"},
    };
    for (const Case& c : cases) {
        Spawned s = spawnBroker(c.args, 0, true);
        ASSERT_GT(s.pid, 0);
        const std::string said = readAll(s.out);
        EXPECT_EQ(waitExit(s.pid), 2) << c.args[0];
        EXPECT_NE(said.find(c.named), std::string::npos) << said;
        ::close(s.out);
    }
}

TEST(BrokerProgram, ADamagedDataFileIsRefusedAtStartWithTheReason)
{
    const std::string data = temporaryDirectory() + "/broker.sqlite";
    {
        ScoreStore store;
        ASSERT_TRUE(store.open(data));
        // The 3000 rows are there so that the 4096 junk bytes written at offset 20 × 4096 = 81920
        // fall inside the file rather than past its end.
        std::vector<ScoreStore::Write> writes(3000);
        for (size_t i = 0; i < writes.size(); ++i) {
            writes[i].board = "Korvanth.Easy";
            writes[i].playerId = "player-" + std::to_string(i);
            writes[i].score = static_cast<int64_t>(i);
            writes[i].maxRows = 5000;
        }
        ASSERT_TRUE(store.applyBatch(writes));
    }
    std::FILE* f = std::fopen(data.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, 4096 * 20, SEEK_SET), 0);
    const std::vector<char> junk(4096, 'x');
    ASSERT_EQ(std::fwrite(junk.data(), 1, junk.size(), f), junk.size());
    std::fclose(f);
    Spawned s = spawnBroker({"--data", data}, 0, true);
    ASSERT_GT(s.pid, 0);
    const std::string said = readAll(s.out);
    // Exit code 1 with no "listening" line shows the file was refused before the port was opened.
    EXPECT_EQ(waitExit(s.pid), 1);
    EXPECT_NE(said.find("damaged"), std::string::npos) << said;
    EXPECT_EQ(said.find("listening"), std::string::npos) << said;
    ::close(s.out);
}

TEST(BrokerProgram, SaysHowManyPlayersItHasRoomForAndListensOnAHostName)
{
    struct Case
    {
        std::vector<std::string> args;
        rlim_t files;
        const char* ulimitFlags;
        const char* room;
    };
    const Case cases[] = {
        {{"--max-players", "5"}, 0, "-n", "lineheroes-broker: room for 5 players"},
        {{}, 80, "-n", "lineheroes-broker: room for 62 players (the descriptor limit allows no more)"},
        // A low soft limit under a higher hard one is raised.
        {{}, 80, "-Sn", "lineheroes-broker: room for 1024 players"},
        {{"--listen", "localhost:0"}, 0, "-n", "lineheroes-broker: room for 1024 players"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--data");
        args.push_back(temporaryDirectory() + "/b.sqlite");
        Spawned s = spawnBroker(args, c.files, false, c.ulimitFlags);
        ASSERT_GT(s.pid, 0);
        const std::string listening = readLine(s.out);
        EXPECT_TRUE(listening.rfind("lineheroes-broker: listening on 127.0.0.1:", 0) == 0 ||
                    listening.rfind("lineheroes-broker: listening on [::1]:", 0) == 0)
            << listening;
        // The second line, the room line, follows the listening line.
        EXPECT_EQ(readLine(s.out), c.room);
        ::kill(s.pid, SIGTERM);
        EXPECT_EQ(waitExit(s.pid), 0);
        ::close(s.out);
    }
}

TEST(BrokerProgram, RefusesBadArgumentsAndABusyPort)
{
    const std::vector<std::vector<std::string>> bad = {
        {"--port"}, {"--port", "70000"}, {"--port", "-1"}, {"--port", "12x"}, {"--idle-exit", ""}, {"extra"},
        {"--listen", "127.0.0.1"}, {"--listen", ":5000"}, {"--listen", "::1:5000"}, {"--data"}};
    for (const auto& args : bad) {
        Spawned s = spawnBroker(args);
        ASSERT_GT(s.pid, 0);
        EXPECT_EQ(waitExit(s.pid), 2) << args[0];
        ::close(s.out);
    }
    // Holds its port for the rest of the test, so the spawned broker's bind fails and it exits
    // with 1.
    broker_test::BrokerThread taken;
    Spawned s = spawnBroker({"--port", std::to_string(taken.port()), "--data", temporaryDirectory() + "/b.sqlite"});
    ASSERT_GT(s.pid, 0);
    EXPECT_EQ(waitExit(s.pid), 1);
    ::close(s.out);
}

// The port from the program's first line, which must name the address.
int listeningPort(int out, const std::string& address)
{
    // A line without the prefix records a failure and gives -1, which the callers' ASSERT_GT then
    // rejects.
    const std::string line = readLine(out);
    const std::string prefix = "lineheroes-broker: listening on " + address + ":";
    if (line.rfind(prefix, 0) != 0) {
        ADD_FAILURE() << line;
        return -1;
    }
    return std::stoi(line.substr(prefix.size()));
}

void sendReport(broker_test::WireClient& c, const char* board, int64_t score)
{
    brokerwire::Message m;
    m.op = brokerwire::Opcode::ReportScore;
    m.leaderboard = board;
    m.score = score;
    c.send(m);
}

// The code of the broker's next answer to a report (None: committed).
brokerwire::ErrorCode answerCode(broker_test::WireClient& c)
{
    brokerwire::Message answer;
    // No answer, or an answer of another opcode, maps to BadRequest, so a test expecting None
    // fails instead of hanging.
    if (!c.receive(answer) || answer.op != brokerwire::Opcode::ScoreAnswer)
        return brokerwire::ErrorCode::BadRequest;
    return answer.code;
}

brokerwire::Message scores(broker_test::WireClient& c, const char* board)
{
    brokerwire::Message m;
    m.op = brokerwire::Opcode::QueryScores;
    m.leaderboard = board;
    c.send(m);
    brokerwire::Message reply;
    EXPECT_TRUE(c.receive(reply));
    return reply;
}

TEST(BrokerProgram, ListensOnTheAddressItIsGiven)
{
    Spawned s = spawnBroker({"--listen", "127.0.0.2:0", "--data", temporaryDirectory() + "/b.sqlite"});
    ASSERT_GT(s.pid, 0);
    const int port = listeningPort(s.out, "127.0.0.2");
    ASSERT_GT(port, 0);
    broker_test::WireClient there(static_cast<uint16_t>(port), "127.0.0.2");
    EXPECT_TRUE(there.signIn("a", "Ann"));
    broker_test::WireClient notHere(static_cast<uint16_t>(port), "127.0.0.1");
    EXPECT_FALSE(notHere.connected());
    ::kill(s.pid, SIGTERM);
    EXPECT_EQ(waitExit(s.pid), 0);
    ::close(s.out);
}

TEST(BrokerProgram, PlayersAndScoresSurviveARestartAndAKillInTheMiddleOfWriting)
{
    const std::string data = temporaryDirectory() + "/broker.sqlite";
    Spawned s = spawnBroker({"--data", data});
    ASSERT_GT(s.pid, 0);
    int port = listeningPort(s.out, "127.0.0.1");
    ASSERT_GT(port, 0);
    {
        broker_test::WireClient a(static_cast<uint16_t>(port));
        ASSERT_TRUE(a.signIn("a", "Ann"));
        sendReport(a, "Korvanth.Easy", 4000);
        EXPECT_EQ(answerCode(a), brokerwire::ErrorCode::None);
        EXPECT_EQ(scores(a, "Korvanth.Easy").total, 1u);
    }
    ::kill(s.pid, SIGTERM);
    EXPECT_EQ(waitExit(s.pid), 0);
    ::close(s.out);

    // Back after a clean stop: the score and a's key are there.
    s = spawnBroker({"--data", data});
    port = listeningPort(s.out, "127.0.0.1");
    ASSERT_GT(port, 0);
    broker_test::WireClient impostor(static_cast<uint16_t>(port));
    // A different key for the id "a" is refused, which shows a's key was reloaded from the file.
    EXPECT_FALSE(impostor.signIn("a", "Mallory", broker_test::WireClient::secretFor("mallory")));
    broker_test::WireClient a(static_cast<uint16_t>(port));
    ASSERT_TRUE(a.signIn("a", "Ann"));
    brokerwire::Message m = scores(a, "Korvanth.Easy");
    EXPECT_EQ(m.own, (brokerwire::ScoreEntry{"a", "Ann", 4000}));

    // Many players report at once; the broker is killed while it is still writing them. Every
    // report answered before the kill must be there after it, and the file must open cleanly.
    constexpr int kPlayers = 24;
    std::vector<std::unique_ptr<broker_test::WireClient>> players;
    for (int i = 0; i < kPlayers; ++i) {
        players.push_back(std::make_unique<broker_test::WireClient>(static_cast<uint16_t>(port)));
        ASSERT_TRUE(players.back()->signIn("p" + std::to_string(i), ""));
    }
    // Player i sends 20 reports with scores 1000·round + i, so its last and highest is 19000 + i
    // (player 3's is 19003).
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < kPlayers; ++i)
            sendReport(*players[i], "Survive_EasyScore", 1000 * round + i);
    }
    // Answered: every report of the first half (each answer comes once it is committed).
    for (int i = 0; i < kPlayers / 2; ++i) {
        // The first twelve players wait for all 20 answers; the other twelve may still have
        // reports in flight when SIGKILL lands.
        for (int round = 0; round < 20; ++round)
            ASSERT_EQ(answerCode(*players[i]), brokerwire::ErrorCode::None) << i << " " << round;
        EXPECT_EQ(scores(*players[i], "Survive_EasyScore").own.score, 19000 + i);
    }
    ::kill(s.pid, SIGKILL);
    // The status is not checked, because a SIGKILLed broker has no exit code; waitpid is there
    // only to reap it before the restart.
    int status = 0;
    ::waitpid(s.pid, &status, 0);
    ::close(s.out);
    players.clear();

    s = spawnBroker({"--data", data});
    port = listeningPort(s.out, "127.0.0.1");
    ASSERT_GT(port, 0);
    for (int i = 0; i < kPlayers / 2; ++i) {
        broker_test::WireClient p(static_cast<uint16_t>(port));
        const std::string id = "p" + std::to_string(i);
        ASSERT_TRUE(p.signIn(id, ""));
        EXPECT_EQ(scores(p, "Survive_EasyScore").own.score, 19000 + i) << id;
    }
    broker_test::WireClient again(static_cast<uint16_t>(port));
    ASSERT_TRUE(again.signIn("a", "Ann"));
    EXPECT_EQ(scores(again, "Korvanth.Easy").own.score, 4000);
    ::kill(s.pid, SIGTERM);
    EXPECT_EQ(waitExit(s.pid), 0);
    ::close(s.out);
}

// The program's processor time so far, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold spaces or ')', so parsing starts after the last ')';
    // close + 2 skips the ") " before field 3.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    // utime and stime are counted in clock ticks, so dividing by _SC_CLK_TCK gives seconds; -1
    // means the stat file had no ')' in it.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

TEST(BrokerProgram, OutOfDescriptorsItTurnsConnectionsAwayWithoutSpinning)
{
    // Room for its own files and a handful of players; then far more connections than that.
    Spawned s = spawnBroker({"--data", temporaryDirectory() + "/b.sqlite"}, 24);
    ASSERT_GT(s.pid, 0);
    const int port = listeningPort(s.out, "127.0.0.1");
    ASSERT_GT(port, 0);
    std::vector<std::unique_ptr<broker_test::WireClient>> flood;
    for (int i = 0; i < 40; ++i)
        flood.push_back(std::make_unique<broker_test::WireClient>(static_cast<uint16_t>(port)));
    // Some were turned away; the broker still answers those it took.
    int served = 0;
    for (auto& c : flood) {
        brokerwire::Message m;
        m.op = brokerwire::Opcode::QueryScores;
        m.leaderboard = "sync";
        c->send(m);
        // Those turned away hear why (full) instead of an answer.
        served += c->receive(m, 2000) && m.code != brokerwire::ErrorCode::Full ? 1 : 0;
    }
    EXPECT_GT(served, 0);
    EXPECT_LT(served, 40);
    // More keep knocking while it has no descriptor to spare: it must not busy-loop.
    for (int i = 0; i < 40; ++i)
        flood.push_back(std::make_unique<broker_test::WireClient>(static_cast<uint16_t>(port)));
    const double before = cpuSeconds(s.pid);
    ::usleep(1000 * 1000);
    const double used = cpuSeconds(s.pid) - before;
    // While new connections keep waiting with no descriptor free, the broker must use under 0.05 s
    // of processor time in one second.
    EXPECT_LT(used, 0.05) << "seconds of processor time in one second";
    // Once the flood goes, a player gets in.
    flood.clear();
    bool signedIn = false;
    // Closing the flood frees descriptors only as the broker notices the closes, so signing in is
    // retried up to 1000 times.
    for (int attempt = 0; attempt < 1000 && !signedIn; ++attempt) {
        broker_test::WireClient late(static_cast<uint16_t>(port));
        signedIn = late.signIn("late", "");
    }
    EXPECT_TRUE(signedIn);
    ::kill(s.pid, SIGTERM);
    EXPECT_EQ(waitExit(s.pid), 0);
    ::close(s.out);
}

} // namespace
