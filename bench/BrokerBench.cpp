// The match broker under what its clients can do to it: the broker runs as its own process on a
// private data file, and this program drives it over loopback (127.0.0.0/8 only) with its own
// clients, each signed in by proof. Two of them are a match whose relay is timed: one sends a
// stamped block every 10 ms and its partner receives it. Under every phase runs ordinary play:
// 50 more matches relaying 60 records a second each way. Measured in each phase: relay latency
// p50/p99/max and the broker's resident memory (VmRSS):
//   rest:        ordinary play alone;
//   scores:      20 clients reporting scores as fast as they are answered;
//   flood:       one client sending 20,000 reports in one burst and reading nothing;
//   non-readers: 1,000 signed-in clients asking for boards and never reading (then the memory
//                once they are gone);
//   fill:        one host opening connections from many of its addresses without signing in,
//                while a player signs in (its sign-in time is shown).
// The last line is "ratio: X" with X = the worst p99 under load / the p99 at rest (goal <= 2).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/broker_support/WireClient.h"

extern char** environ;

namespace {

using broker_test::WireClient;
using brokerwire::Message;
using brokerwire::Opcode;

constexpr int kProbeIntervalMs = 10;
constexpr double kPhaseSeconds = 8.0;
constexpr int kWriters = 20;
constexpr int kFloodReports = 20000;
constexpr int kNonReaders = 1000;
constexpr int kQueriesEach = 50;
constexpr int kPlayingMatches = 50;
constexpr int kRecordsPerSecond = 60;
constexpr size_t kRecordBytes = 32;

pid_t g_broker = -1;
uint16_t g_port = 0;

double nowSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double residentMb()
{
    std::ifstream status("/proc/" + std::to_string(g_broker) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return -1;
}

struct Phase
{
    std::string name;
    double p50 = 0, p99 = 0, max = 0;
    double rssMb = 0;
    size_t samples = 0;
    std::string note;
};
std::vector<Phase> g_phases;

// The timed match: a sends, b receives.
struct Probe
{
    std::unique_ptr<WireClient> a, b;

    bool start()
    {
        a = std::make_unique<WireClient>(g_port);
        b = std::make_unique<WireClient>(g_port);
        if (!a->signIn("probe-a", "") || !b->signIn("probe-b", ""))
            return false;
        a->find("bench");
        if (!a->sync())
            return false;
        b->find("bench");
        Message m;
        return a->receive(m) && m.op == Opcode::Matched && b->receive(m) && m.op == Opcode::Matched;
    }

    Phase measure(const std::string& name, double seconds)
    {
        Phase phase;
        phase.name = name;
        std::vector<double> ms;
        const double end = nowSeconds() + seconds;
        while (nowSeconds() < end) {
            const double sent = nowSeconds();
            std::vector<uint8_t> stamp(sizeof(double));
            std::memcpy(stamp.data(), &sent, sizeof(double));
            a->data(stamp);
            // The receiver says it is there, as a game does, or the broker ends the match as
            // silent on its side.
            Message heartbeat;
            heartbeat.op = Opcode::Heartbeat;
            b->send(heartbeat);
            Message m;
            while (b->receive(m, 5000) && m.op != Opcode::Relayed) {
            }
            if (m.op == Opcode::Relayed && m.data.size() == sizeof(double)) {
                double stamped;
                std::memcpy(&stamped, m.data.data(), sizeof(double));
                ms.push_back((nowSeconds() - stamped) * 1000.0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kProbeIntervalMs));
        }
        std::sort(ms.begin(), ms.end());
        phase.samples = ms.size();
        if (!ms.empty()) {
            phase.p50 = ms[ms.size() / 2];
            phase.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
            phase.max = ms.back();
        }
        phase.rssMb = residentMb();
        return phase;
    }
};

// Ordinary play: matches whose players each send a record 60 times a second and a heartbeat
// every second, and read what their partners send.
struct OrdinaryPlay
{
    std::vector<std::unique_ptr<WireClient>> players; // a match's two players side by side
    std::atomic<bool> stop{false};
    std::thread thread;

    bool start();
    ~OrdinaryPlay()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

// Client number i comes from its own loopback address, four to a /24, so the per-network
// bounds leave room for all of them.
std::string sourceFor(int i, int block)
{
    return "127." + std::to_string(block) + "." + std::to_string(i / 4) + "." + std::to_string(i % 4 + 1);
}

Message reportOf(int64_t score)
{
    Message m;
    m.op = Opcode::ReportScore;
    m.leaderboard = "Korvanth.Easy";
    m.score = score;
    return m;
}

bool OrdinaryPlay::start()
{
    for (int i = 0; i < 2 * kPlayingMatches; ++i) {
        players.push_back(std::make_unique<WireClient>(g_port, "127.0.0.1", 0, sourceFor(i, 15)));
        if (!players.back()->signIn("player-" + std::to_string(i), ""))
            return false;
    }
    for (int m = 0; m < kPlayingMatches; ++m) {
        WireClient& a = *players[2 * m];
        WireClient& b = *players[2 * m + 1];
        const std::string group = "play-" + std::to_string(m);
        a.find(group);
        if (!a.sync())
            return false;
        b.find(group);
        Message matched;
        if (!a.receive(matched) || matched.op != Opcode::Matched || !b.receive(matched) ||
            matched.op != Opcode::Matched)
            return false;
    }
    thread = std::thread([this] {
        const std::vector<uint8_t> record(kRecordBytes, 7);
        Message heartbeat;
        heartbeat.op = Opcode::Heartbeat;
        // Games are not in step with each other: each player sends at its own point of the
        // 1/60 s (fixed by a seeded draw, so every run is alike), as independent games do.
        const auto period = std::chrono::microseconds(1000000 / kRecordsPerSecond);
        std::mt19937 draw(58);
        std::vector<std::pair<std::chrono::microseconds, WireClient*>> sends;
        for (auto& p : players)
            sends.emplace_back(std::chrono::microseconds(draw() % period.count()), p.get());
        std::sort(sends.begin(), sends.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        auto tickStart = std::chrono::steady_clock::now();
        for (long tick = 0; !stop; ++tick, tickStart += period) {
            for (const auto& [offset, p] : sends) {
                std::this_thread::sleep_until(tickStart + offset);
                p->data(record);
                if (tick % kRecordsPerSecond == 0)
                    p->send(heartbeat);
            }
            uint8_t drain[65536];
            for (auto& p : players) {
                while (::recv(p->fd(), drain, sizeof(drain), MSG_DONTWAIT) > 0) {
                }
            }
        }
    });
    return true;
}

void runPhases()
{
    OrdinaryPlay play;
    if (!play.start()) {
        std::fprintf(stderr, "the ordinary matches did not start\n");
        return;
    }
    Probe probe;
    if (!probe.start()) {
        std::fprintf(stderr, "the probe match did not start\n");
        return;
    }
    g_phases.push_back(probe.measure("rest", kPhaseSeconds));

    // Score writers, each reporting again as soon as it is answered.
    {
        std::atomic<bool> stop{false};
        std::vector<std::unique_ptr<WireClient>> writers;
        for (int i = 0; i < kWriters; ++i) {
            writers.push_back(std::make_unique<WireClient>(g_port, "127.0.0.1", 0, sourceFor(i, 10)));
            writers.back()->signIn("writer-" + std::to_string(i), "");
        }
        std::atomic<long> answered{0};
        std::atomic<long> committed{0};
        std::thread load([&] {
            for (int64_t score = 1; !stop; ++score) {
                for (auto& w : writers)
                    w->send(reportOf(score));
                for (auto& w : writers) {
                    Message m;
                    if (w->receive(m, 5000) && m.op == Opcode::ScoreAnswer) {
                        ++answered;
                        committed += m.code == brokerwire::ErrorCode::None ? 1 : 0;
                    }
                }
            }
        });
        Phase phase = probe.measure("scores", kPhaseSeconds);
        stop = true;
        load.join();
        phase.note = std::to_string(answered.load()) + " reports answered, " + std::to_string(committed.load()) +
                     " of them committed (the rest over the players' bound)";
        g_phases.push_back(phase);
    }

    // One client's burst of reports, read by nobody.
    {
        WireClient flooder(g_port, "127.0.0.1", 4096, sourceFor(0, 11));
        flooder.signIn("flooder", "");
        std::vector<uint8_t> burst;
        for (int i = 0; i < kFloodReports; ++i) {
            std::vector<uint8_t> frame = brokerwire::encode(reportOf(i));
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
        std::thread load([&] { flooder.sendRaw(burst.data(), burst.size()); });
        Phase phase = probe.measure("flood", kPhaseSeconds);
        flooder.close(); // unblocks a send the broker stopped reading
        load.join();
        phase.note = std::to_string(burst.size() / 1024) + " KB of reports";
        g_phases.push_back(phase);
    }

    // Clients that ask for boards and never read.
    {
        std::vector<std::unique_ptr<WireClient>> idle;
        const double began = nowSeconds();
        for (int i = 0; i < kNonReaders; ++i) {
            idle.push_back(std::make_unique<WireClient>(g_port, "127.0.0.1", 4096, sourceFor(i, 12)));
            idle.back()->signIn("reader-" + std::to_string(i), "");
        }
        const double signInSeconds = nowSeconds() - began;
        std::thread load([&] {
            Message q;
            q.op = Opcode::QueryScores;
            q.leaderboard = "Korvanth.Easy";
            const std::vector<uint8_t> frame = brokerwire::encode(q);
            std::vector<uint8_t> all;
            for (int k = 0; k < kQueriesEach; ++k)
                all.insert(all.end(), frame.begin(), frame.end());
            for (auto& c : idle)
                c->sendRaw(all.data(), all.size());
        });
        Phase phase = probe.measure("non-readers", kPhaseSeconds);
        load.join();
        char note[160];
        std::snprintf(note, sizeof(note), "%d sign-ins in %.1f s", kNonReaders, signInSeconds);
        phase.note = note;
        g_phases.push_back(phase);
        idle.clear();
        Phase after = probe.measure("after them", kPhaseSeconds);
        g_phases.push_back(after);
    }

    // One host filling places from many of its addresses.
    {
        std::atomic<bool> stop{false};
        std::atomic<long> opened{0};
        std::thread load([&] {
            std::deque<std::unique_ptr<WireClient>> open;
            for (int i = 0; !stop; ++i) {
                open.push_back(std::make_unique<WireClient>(g_port, "127.0.0.1", 0,
                                                            "127.13.0." + std::to_string(i % 250 + 1)));
                ++opened;
                if (open.size() > 400)
                    open.pop_front();
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double began = nowSeconds();
        WireClient newcomer(g_port, "127.0.0.1", 0, sourceFor(0, 14));
        const bool in = newcomer.signIn("newcomer", "");
        const double signIn = nowSeconds() - began;
        Phase phase = probe.measure("fill", kPhaseSeconds);
        stop = true;
        load.join();
        char note[160];
        std::snprintf(note, sizeof(note), "%ld connections opened; a player %s in %.0f ms", opened.load(),
                      in ? "signed in" : "did NOT sign in", signIn * 1000);
        phase.note = note;
        g_phases.push_back(phase);
    }
}

void BM_Broker(benchmark::State& state)
{
    for (auto _ : state) {
        const double began = nowSeconds();
        runPhases();
        state.SetIterationTime(nowSeconds() - began);
    }
}

BENCHMARK(BM_Broker)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

bool startBroker(const std::string& dir)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {LINEHEROES_BROKER, "--listen", "127.0.0.1:0", "--data", dir + "/broker.sqlite",
                                     "--max-players", "2000"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&g_broker, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return false;
    }
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 30000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    close(out[0]);
    const std::string prefix = "lineheroes-broker: listening on 127.0.0.1:";
    if (line.rfind(prefix, 0) != 0)
        return false;
    g_port = static_cast<uint16_t>(std::atoi(line.c_str() + prefix.size()));
    return g_port != 0;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // A thousand clients and more: as many descriptors as this user may have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    char dir[] = "/tmp/broker-bench-XXXXXX";
    if (!mkdtemp(dir) || !startBroker(dir)) {
        std::fprintf(stderr, "the broker did not start\n");
        std::printf("ratio: unavailable\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    kill(g_broker, SIGTERM);
    int status = 0;
    waitpid(g_broker, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);

    double rest = 0, worst = 0;
    for (const Phase& p : g_phases) {
        std::printf("%-12s relay p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  (%zu samples)  broker %6.1f MB  %s\n",
                    p.name.c_str(), p.p50, p.p99, p.max, p.samples, p.rssMb, p.note.c_str());
        if (p.name == "rest")
            rest = p.p99;
        else
            worst = std::max(worst, p.p99);
    }
    if (g_phases.size() < 6 || rest <= 0) {
        std::printf("ratio: unavailable\n");
        return 1;
    }
    std::printf("ratio: %.3f\n", worst / rest);
    return 0;
}
