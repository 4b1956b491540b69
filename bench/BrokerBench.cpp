// The match broker under what its clients can do to it: the broker runs as its own process on a
// private data file, and this program drives it over loopback (127.0.0.0/8 only) with its own
// clients, each signed in by proof, each from a network of its own unless a phase says
// otherwise. Two of them are a match whose relay is timed: one sends a numbered record every
// 1 ms on a fixed schedule and its partner notes when each arrives; a record's latency counts
// from when it was due (see RelayProbe.h). Measured in each phase: relay latency p50/p99/max,
// the broker's resident memory (VmRSS) and the time its threads ran and waited for a CPU (for
// each other's turn on its one CPU, or for the machine's other work), with the counts that show
// the phase did its work:
//   idle:        the probe's match alone;
//   rest:        ordinary play: 50 more matches relaying 60 records a second each way, which
//                runs under every phase after it, and is measured again alone beside each of
//                them (a few seconds after each phase);
//   scores:      400 players reporting scores 4 a second each (under the per-player rate), each
//                answered once committed: stored and refused are counted;
//   flood:       4 clients sending reports as fast as the broker reads them for the whole
//                phase: the reports answered and the time over which they were are counted;
//   non-readers: 1,000 clients that filled a board with 1,000 rows, asking for it 50 times
//                each and never reading the answers;
//   departure:   those 1,000 leaving at once;
//   fill:        connections from 384 /24s in 24 /16s opened and closed as fast as this
//                program can, never signing in, while players sign in (with the proof at once
//                and 100 ms after the challenge): accepted and refused are counted;
//   hellos:      connections from 384 /24s in 16 /16s opened as fast as this program can, each
//                saying hello with a key and staying (never proving it), while players from
//                other networks sign in (with the proof at once and 100 ms after the
//                challenge): the players signed in are counted (the goal: all of them);
//   hellos /32:  the same from one connection of each of 256 /48s of one IPv6 /32 in turn (in
//                this program's own network namespace, where 2001:db8::/32 is its loopback's),
//                the players from IPv4 networks of their own;
//   hellos /24:  the same, 400 a second, from 198 addresses of the players' own /24, the
//                players from its other addresses.
// With two cores or more allowed, the broker runs on the first and this program on the others;
// every one of them is kept from sleeping by a spinning thread of the idle class (CoresAwake.h),
// so that no record waits for a sleeping core to wake. The probe's threads are real-time, so
// the load (of the normal class) gives its CPU up to them at once and has its cores otherwise;
// where the probe cannot be, the load goes in the idle class instead.
// The last line is "ratio: X" with X = the worst p99 under load / the p99 of ordinary play over
// all its windows, the first and those beside each phase (goal <= 2): thousands of samples
// from the whole run, so that a quiet machine's wake-up jitter in one window does not move it;
// the line before it says what it divides, and the one before that gives the same against the
// idle match.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BrokerBenchClient.h"
#include "bench/support/CoresAwake.h"
#include "broker/wire/SignInProof.h"
#include "bench/support/RelayProbe.h"

extern char** environ;

namespace {

using brokerwire::ErrorCode;
using brokerwire::Message;
using brokerwire::Opcode;
using Clients = std::vector<std::unique_ptr<BrokerBenchClient>>;

constexpr int kProbeIntervalMs = 1;
constexpr double kLongestRunSeconds = 600;
constexpr double kPhaseSeconds = 8.0;
constexpr double kDepartureSeconds = 4.0;
constexpr int kPlayingMatches = 50;
constexpr int kRecordsPerSecond = 60;
constexpr size_t kRecordBytes = 32;
constexpr int kWriters = 400;
constexpr int kReportsPerWriterPerSecond = 4;
constexpr int kFlooders = 4;
constexpr int kFloodInFlight = 2000; // reports a flooder has sent and not yet had answered
constexpr int kFloodChunk = 500;
constexpr int kNonReaders = 1000;
constexpr int kQueriesEach = 50;
constexpr int kFillSixteens = 24;
constexpr int kFillTwentyFoursEach = 16;
constexpr size_t kFillHeldOpen = 400;
constexpr int kSignInEveryMs = 250;
constexpr int kSlowProofMs = 100;
constexpr int kHelloSixteens = 16;
constexpr int kHelloTwentyFoursEach = 24;
constexpr size_t kHelloHeldOpen = 1500; // the flood's connections kept open, each having said hello
constexpr int kHelloSignInEveryMs = 125;
constexpr long kProviderFortyEights = 256;
constexpr int kOwnNetworkFlooders = 198;
constexpr double kOwnNetworkHellosPerSecond = 400;
constexpr double kRestBesideSeconds = 4.0;
constexpr double kSettleSeconds = 0.5; // after a phase, before ordinary play is measured alone
const char* const kBoard = "Korvanth.Easy";

pid_t g_broker = -1;
uint16_t g_port = 0;
int g_nextClient = 0; // numbers the clients, each its own network (benchClientAddress)
std::string g_cores;
// In a network namespace of its own with a route for 2001:db8::/32 (benchPrivateNetwork), or why
// not: the IPv6 flood needs it.
bool g_ipv6Networks = false;
std::string g_network;

std::string nextAddress()
{
    return benchClientAddress(g_nextClient++);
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

// Whether the load runs in the idle class: only where the probe could not be put ahead of it in
// the real-time class (RelayProbe::aheadOfLoad).
bool g_loadIdle = true;

// The load's threads give way to the probe's, so that what the probe sees late is the broker's
// doing and not this program's. With the probe in the real-time class the load stays in the
// normal one and has its cores: the spinners keeping them awake are of the idle class and give
// way to it. Otherwise the load goes in the idle class too, which gives way the moment the
// probe's thread wakes (a higher nice value alone does not, where the kernel lets a running
// thread finish its turn first), and shares each core with a spinner.
void asLoad()
{
    if (!g_loadIdle)
        return;
    sched_param none{};
    if (sched_setscheduler(0, SCHED_IDLE, &none) != 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
}

// The broker's threads together: seconds on a CPU and seconds ready but waiting for one, from
// the kernel's scheduler counts.
struct CpuTimes
{
    double ran = 0, waited = 0;
};

CpuTimes brokerCpu()
{
    CpuTimes t;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(g_broker) + "/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        double ranNs = 0, waitedNs = 0;
        if (stat >> ranNs >> waitedNs) {
            t.ran += ranNs / 1e9;
            t.waited += waitedNs / 1e9;
        }
    }
    return t;
}

struct Phase
{
    std::string name;
    RelayProbe::Figures relay;
    double rssMb = 0;
    CpuTimes cpu; // over the phase's window
    std::string note;
};
std::vector<Phase> g_phases;
// Ordinary play's latencies over all its windows, and the records of them never relayed.
std::vector<double> g_restLatencies;
size_t g_restLost = 0;
int g_restWindows = 0;

// A phase's window of the probe's records and the broker's CPU times when it opened.
struct Window
{
    RelayProbe::Window records;
    CpuTimes cpuAtOpen;
};

Window openPhase(RelayProbe& probe, double seconds)
{
    return {probe.open(seconds), brokerCpu()};
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof(text), pattern, args);
    va_end(args);
    return text;
}

Phase closePhase(RelayProbe& probe, const Window& w, const std::string& name, const std::string& note)
{
    Phase p;
    p.name = name;
    const bool rest = name == "rest";
    p.relay = probe.close(w.records, rest ? &g_restLatencies : nullptr);
    if (rest) {
        g_restLost += p.relay.lost;
        ++g_restWindows;
    }
    const CpuTimes cpu = brokerCpu();
    p.cpu = {cpu.ran - w.cpuAtOpen.ran, cpu.waited - w.cpuAtOpen.waited};
    p.rssMb = residentMb();
    p.note = note;
    g_phases.push_back(p);
    return p;
}

Message reportOf(int64_t score)
{
    Message m;
    m.op = Opcode::ReportScore;
    m.leaderboard = kBoard;
    m.score = score;
    return m;
}

// Signs in count clients, each from its own network; empty when one does not get in.
Clients signInMany(int count, const std::string& prefix, int receiveBuffer = 0)
{
    Clients all;
    for (int i = 0; i < count; ++i) {
        all.push_back(std::make_unique<BrokerBenchClient>(g_port, nextAddress(), receiveBuffer));
        if (!all.back()->signIn(prefix + std::to_string(i))) {
            std::fprintf(stderr, "%s%d did not sign in\n", prefix.c_str(), i);
            return Clients();
        }
    }
    return all;
}

// Ordinary play: matches whose players each send a record 60 times a second and a heartbeat
// every second, and read what their partners send.
class OrdinaryPlay
{
public:
    bool start();
    ~OrdinaryPlay()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
    }

private:
    void play();

    Clients _players; // a match's two players side by side
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

bool OrdinaryPlay::start()
{
    _players = signInMany(2 * kPlayingMatches, "Player ");
    if (_players.empty())
        return false;
    Message heartbeat;
    heartbeat.op = Opcode::Heartbeat;
    for (int m = 0; m < kPlayingMatches; ++m) {
        BrokerBenchClient& a = *_players[2 * m];
        BrokerBenchClient& b = *_players[2 * m + 1];
        Message find;
        find.op = Opcode::Find;
        find.group = "play-" + std::to_string(m);
        Message reply;
        if (!a.send(find) || !a.send(heartbeat) || !a.receive(reply, 10000) || reply.op != Opcode::HeartbeatAck ||
            !b.send(find))
            return false;
        if (!a.receive(reply, 10000) || reply.op != Opcode::Matched || !b.receive(reply, 10000) ||
            reply.op != Opcode::Matched)
            return false;
    }
    _thread = std::thread([this] { play(); });
    return true;
}

void OrdinaryPlay::play()
{
    asLoad();
    Message record;
    record.op = Opcode::Data;
    record.data.assign(kRecordBytes, 7);
    const std::vector<uint8_t> recordFrame = brokerwire::encode(record);
    Message heartbeat;
    heartbeat.op = Opcode::Heartbeat;
    // Games are not in step with each other: each player sends at its own point of the 1/60 s
    // (fixed by a seeded draw, so every run is alike), as independent games do.
    const auto period = std::chrono::microseconds(1000000 / kRecordsPerSecond);
    std::mt19937 draw(58);
    std::vector<std::pair<std::chrono::microseconds, BrokerBenchClient*>> sends;
    for (auto& p : _players)
        sends.emplace_back(std::chrono::microseconds(draw() % period.count()), p.get());
    std::sort(sends.begin(), sends.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    auto tickStart = std::chrono::steady_clock::now();
    for (long tick = 0; !_stop; ++tick, tickStart += period) {
        for (const auto& [offset, p] : sends) {
            std::this_thread::sleep_until(tickStart + offset);
            p->sendRaw(recordFrame.data(), recordFrame.size());
            if (tick % kRecordsPerSecond == 0)
                p->send(heartbeat);
        }
        uint8_t drain[65536];
        for (auto& p : _players) {
            while (::recv(p->fd(), drain, sizeof(drain), MSG_DONTWAIT) > 0) {
            }
        }
    }
}

// Score answers by what they say.
struct ScoreTally
{
    long stored = 0;        // committed (or as good a row kept already)
    long overRate = 0;      // refused: more reports than the player (or its network) may make
    long storeBusy = 0;     // refused for now: the write queue or the file
    long otherRefusal = 0;
    long answered() const { return stored + overRate + storeBusy + otherRefusal; }
    void count(const Message& m)
    {
        if (m.op != Opcode::ScoreAnswer)
            return;
        if (m.code == ErrorCode::None)
            ++stored;
        else if (m.code == ErrorCode::TooManyReports)
            ++overRate;
        else if (m.code == ErrorCode::StoreUnavailable)
            ++storeBusy;
        else
            ++otherRefusal;
    }
};

// Reads what the clients have been sent, without waiting long.
void drainAll(Clients& clients, std::vector<pollfd>& fds, ScoreTally& tally, int timeoutMs)
{
    fds.clear();
    for (auto& c : clients)
        fds.push_back({c->fd(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0)
        return;
    for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents)
            clients[i]->drain([&](const Message& m) { tally.count(m); });
    }
}

void scorePhase(RelayProbe& probe)
{
    Clients writers = signInMany(kWriters, "Writer ");
    if (writers.empty())
        return;
    std::atomic<bool> stop{false};
    ScoreTally tally;
    long sent = 0;
    std::thread load([&] {
        asLoad();
        // Every 10 ms the next few writers report, so each reports 4 times a second.
        const auto tick = std::chrono::milliseconds(10);
        const int perTick = kWriters * kReportsPerWriterPerSecond / 100;
        std::vector<int64_t> best(writers.size(), 1000);
        std::vector<pollfd> fds;
        size_t next = 0;
        auto due = std::chrono::steady_clock::now();
        while (!stop) {
            for (int i = 0; i < perTick; ++i, next = (next + 1) % writers.size()) {
                best[next] += 10; // a better round each time, so every report is a new best
                writers[next]->send(reportOf(best[next]));
                ++sent;
            }
            due += tick;
            while (std::chrono::steady_clock::now() < due)
                drainAll(writers, fds, tally, 1);
        }
        // The answers still on their way (each comes once its report is committed).
        const double until = benchNow() + 3;
        while (tally.answered() < sent && benchNow() < until)
            drainAll(writers, fds, tally, 10);
    });
    const Window w = openPhase(probe, kPhaseSeconds);
    const double began = benchNow();
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::duration<double>(kPhaseSeconds));
    stop = true;
    const double seconds = benchNow() - began;
    load.join();
    closePhase(probe, w, "scores",
               format("%ld reports by %d players (%.0f a second): %ld stored, refused %ld over the rate, %ld for "
                      "now, %ld other; %ld unanswered",
                      sent, kWriters, sent / seconds, tally.stored, tally.overRate, tally.storeBusy,
                      tally.otherRefusal, sent - tally.answered()));
}

// A client sending reports as fast as the broker reads them, and reading the answers so that
// it is not dropped for unread output: the broker is kept at work for the whole phase.
struct Flooder
{
    std::unique_ptr<BrokerBenchClient> client;
    std::vector<uint8_t> out; // encoded reports not yet taken by the socket
    size_t outSent = 0;
    long reports = 0;
    ScoreTally tally;
};

void floodPhase(RelayProbe& probe)
{
    std::vector<Flooder> flooders(kFlooders);
    int dropped = 0;
    auto connect = [&](Flooder& f) {
        f.client = std::make_unique<BrokerBenchClient>(g_port, nextAddress());
        f.out.clear();
        f.outSent = 0;
        return f.client->signIn("Flooder " + std::to_string(g_nextClient));
    };
    for (Flooder& f : flooders) {
        if (!connect(f))
            return;
    }
    std::vector<uint8_t> chunk;
    for (int i = 0; i < kFloodChunk; ++i) {
        const std::vector<uint8_t> frame = brokerwire::encode(reportOf(1000 + i));
        chunk.insert(chunk.end(), frame.begin(), frame.end());
    }
    std::atomic<bool> stop{false};
    double firstAnswer = 0, lastAnswer = 0;
    std::thread load([&] {
        asLoad();
        std::vector<pollfd> fds(flooders.size());
        while (!stop) {
            for (size_t i = 0; i < flooders.size(); ++i) {
                Flooder& f = flooders[i];
                const long before = f.tally.answered();
                const bool open = f.client->drain([&](const Message& m) { f.tally.count(m); });
                if (f.tally.answered() > before) {
                    lastAnswer = benchNow();
                    if (firstAnswer == 0)
                        firstAnswer = lastAnswer;
                }
                if (!open) {
                    // Dropped by the broker: its place is taken by a new one.
                    ++dropped;
                    f.reports = f.tally.answered();
                    connect(f);
                }
                if (f.outSent == f.out.size() && f.reports - f.tally.answered() <= kFloodInFlight - kFloodChunk) {
                    f.out = chunk;
                    f.outSent = 0;
                    f.reports += kFloodChunk;
                }
                if (f.outSent < f.out.size()) {
                    const ssize_t n = ::send(f.client->fd(), f.out.data() + f.outSent, f.out.size() - f.outSent,
                                             MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (n > 0)
                        f.outSent += static_cast<size_t>(n);
                }
                fds[i] = {f.client->fd(), static_cast<short>(POLLIN | (f.outSent < f.out.size() ? POLLOUT : 0)), 0};
            }
            ::poll(fds.data(), fds.size(), 1);
        }
    });
    const Window w = openPhase(probe, kPhaseSeconds);
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::duration<double>(kPhaseSeconds));
    stop = true;
    load.join();
    ScoreTally all;
    for (const Flooder& f : flooders) {
        all.stored += f.tally.stored;
        all.overRate += f.tally.overRate;
        all.storeBusy += f.tally.storeBusy;
        all.otherRefusal += f.tally.otherRefusal;
    }
    const double busy = lastAnswer - firstAnswer;
    closePhase(probe, w, "flood",
               format("%d clients: %ld reports answered over %.1f s of %.0f (%.0f a second): %ld stored, %ld over "
                      "the rate, %ld other; %d clients dropped",
                      kFlooders, all.answered(), busy, kPhaseSeconds, busy > 0 ? all.answered() / busy : 0.0,
                      all.stored, all.overRate, all.storeBusy + all.otherRefusal, dropped));
}

// Fills the board with the non-readers' rows (each reports one score and reads its answer);
// returns how many were stored.
long fillBoard(Clients& clients)
{
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i]->send(reportOf(5000 + static_cast<int64_t>(i)));
    ScoreTally tally;
    for (auto& c : clients) {
        Message m;
        while (c->receive(m, 10000) && m.op != Opcode::ScoreAnswer) {
        }
        tally.count(m);
    }
    return tally.stored;
}

void nonReaderPhases(RelayProbe& probe)
{
    // A small receive buffer: what they do not read stays with the broker, as it would over a
    // slow link.
    Clients idle = signInMany(kNonReaders, "Reader ", 4096);
    if (idle.empty())
        return;
    const long stored = fillBoard(idle);
    // What a board question is answered with, as a reader sees it.
    BrokerBenchClient reader(g_port, nextAddress());
    Message rows;
    Message query;
    query.op = Opcode::QueryScores;
    query.leaderboard = kBoard;
    if (!reader.signIn("Board reader") || !reader.send(query) || !reader.receive(rows, 10000) ||
        rows.op != Opcode::Scores)
        rows = Message();
    const size_t answerBytes = brokerwire::encode(rows).size();

    std::vector<uint8_t> questions;
    const std::vector<uint8_t> frame = brokerwire::encode(query);
    for (int k = 0; k < kQueriesEach; ++k)
        questions.insert(questions.end(), frame.begin(), frame.end());
    const Window w = openPhase(probe, kPhaseSeconds);
    std::thread load([&] {
        asLoad();
        for (auto& c : idle)
            c->sendRaw(questions.data(), questions.size());
    });
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::duration<double>(kPhaseSeconds));
    load.join();
    // What reached the clients and waits unread in their sockets, and how many the broker has
    // closed (over its bounds on unread output).
    long unread = 0;
    int closedByBroker = 0;
    for (auto& c : idle) {
        int n = 0;
        if (::ioctl(c->fd(), FIONREAD, &n) == 0)
            unread += n;
        pollfd p{c->fd(), POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            ++closedByBroker;
    }
    closePhase(probe, w, "non-readers",
               format("%d clients, %d questions each, of a board of %u rows (%ld of them theirs): each answer %zu "
                      "rows, %zu bytes; %.1f MB arrived unread; %d closed by the broker",
                      kNonReaders, kQueriesEach, rows.total, stored, rows.entries.size(), answerBytes,
                      unread / 1048576.0, closedByBroker));

    // All of them leave at once, a second into the window.
    const Window gone = openPhase(probe, kDepartureSeconds);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double began = benchNow();
    idle.clear();
    const double took = benchNow() - began;
    closePhase(probe, gone, "departure",
               format("%d clients closed in %.0f ms, 1 s into %.0f s (the memory: after them)", kNonReaders,
                      took * 1000, kDepartureSeconds));
}

// Players signing in one after another while a phase's load runs, each from a network of its
// own: every other one sends its proof kSlowProofMs after the challenge, as over a slow network.
struct SignIns
{
    std::function<std::string()> address = nextAddress; // each player's
    int tried[2] = {0, 0}, in[2] = {0, 0}; // [0]: the proof at once; [1]: late
    std::vector<double> ms;                // each sign-in's time, less the proof's delay
    std::map<std::string, int> failures;

    void run(double seconds, int everyMs)
    {
        const double began = benchNow();
        for (int k = 0; benchNow() < began + seconds; ++k) {
            const double start = benchNow();
            const int slow = k % 2;
            BrokerBenchClient player(g_port, address());
            ++tried[slow];
            if (player.signIn("Newcomer " + std::to_string(g_nextClient), slow ? kSlowProofMs : 0, 3000)) {
                ++in[slow];
                ms.push_back((benchNow() - start) * 1000 - (slow ? kSlowProofMs : 0));
            } else {
                ++failures[player.signInFailure()];
            }
            std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                          std::chrono::duration<double>(start + everyMs / 1000.0 - benchNow()));
        }
        std::sort(ms.begin(), ms.end());
    }

    std::string describe() const
    {
        std::string why;
        for (const auto& [reason, count] : failures)
            why += format("; %d: %s", count, reason.c_str());
        return format("players signed in %d of %d with the proof at once, %d of %d with it %d ms later; median "
                      "%.1f ms%s",
                      in[0], tried[0], in[1], tried[1], kSlowProofMs, ms.empty() ? 0.0 : ms[ms.size() / 2],
                      why.c_str());
    }
};

// A phase: players sign in every `everyMs` while the `load` thread runs, until the phase ends and
// the load is stopped; `describe` says what the load did, given its seconds and the players' tally.
template <typename Describe>
void signInsBeside(RelayProbe& probe, const char* name, int everyMs, std::atomic<bool>& stop, std::thread& load,
                   Describe describe, const std::function<std::string()>& playerAddress = nextAddress)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Window w = openPhase(probe, kPhaseSeconds);
    const double began = benchNow();
    SignIns players;
    players.address = playerAddress;
    players.run(kPhaseSeconds - 0.5, everyMs);
    const double seconds = benchNow() - began + 0.2;
    stop = true;
    load.join();
    closePhase(probe, w, name, describe(seconds, players.describe()));
}

// Connections from many networks that never sign in, and players signing in meanwhile.
void fillPhase(RelayProbe& probe)
{
    std::atomic<bool> stop{false};
    long opened = 0, failed = 0, refused = 0, gaveWay = 0, unanswered = 0;
    std::thread load([&] {
        asLoad();
        std::deque<std::unique_ptr<BrokerBenchClient>> open;
        // How the broker answered a connection, read just before it is closed.
        auto settle = [&](BrokerBenchClient& c) {
            bool full = false, newer = false;
            c.drain([&](const Message& m) {
                if (m.op == Opcode::Error && m.code == ErrorCode::Full) {
                    full = true;
                    newer = m.text.find("newer") != std::string::npos;
                }
            });
            if (newer)
                ++gaveWay;
            else if (full)
                ++refused;
            else
                ++unanswered; // holding a place, or not yet taken from the listener's queue
        };
        const int networks = kFillSixteens * kFillTwentyFoursEach;
        for (long i = 0; !stop; ++i) {
            const long host = i / networks;
            const long network = i % networks;
            const std::string address = "127." + std::to_string(128 + network % kFillSixteens) + "." +
                                        std::to_string(network / kFillSixteens) + "." + std::to_string(1 + host % 4);
            auto c = std::make_unique<BrokerBenchClient>(g_port, address);
            ++opened;
            if (!c->connected()) {
                ++failed;
                continue;
            }
            open.push_back(std::move(c));
            if (open.size() > kFillHeldOpen) {
                settle(*open.front());
                open.pop_front();
            }
        }
        for (auto& c : open)
            settle(*c);
    });
    signInsBeside(probe, "fill", kSignInEveryMs, stop, load, [&](double seconds, const std::string& players) {
        return format("%ld connections (%.0f a second) from %d /24s in %d /16s: %ld refused at the door, %ld "
                      "took a place and gave it up to newer ones, %ld had no answer when closed, %ld failed to "
                      "connect; %s",
                      opened, opened / seconds, kFillSixteens * kFillTwentyFoursEach, kFillSixteens, refused,
                      gaveWay, unanswered, failed, players.c_str());
    });
}

// A flood of hellos: connections each saying hello with a key and staying without ever proving
// it, while players sign in. The broker's places for connections not signed in run out at once:
// what gives way must be the flood's, not a player's.
struct HelloFlood
{
    const char* name;
    std::string from;                           // where the flood comes from, in words
    std::function<std::string(long i)> address; // the flood's i-th connection's
    double perSecond = 0;                       // its pace; 0: as fast as this program can
    std::function<std::string()> player = nextAddress;
};

void helloFloodPhase(RelayProbe& probe, const HelloFlood& flood)
{
    std::atomic<bool> stop{false};
    long opened = 0, failed = 0, challenged = 0, refused = 0, gaveWay = 0, unanswered = 0;
    // Any key: the broker looks at it only with the proof, which never comes.
    Message hello;
    hello.op = Opcode::Hello;
    hello.data = brokerwire::publicKeyFor(brokerwire::freshSecret());
    hello.playerId = brokerwire::playerIdForKey(hello.data);
    hello.alias = "Flood";
    const std::vector<uint8_t> helloFrame = brokerwire::encode(hello);
    std::thread load([&] {
        asLoad();
        std::deque<std::unique_ptr<BrokerBenchClient>> open;
        // How the broker answered a connection, read when it is let go.
        auto settle = [&](BrokerBenchClient& c) {
            bool challenge = false, full = false, newer = false;
            c.drain([&](const Message& m) {
                challenge = challenge || m.op == Opcode::Challenge;
                if (m.op == Opcode::Error && m.code == ErrorCode::Full) {
                    full = true;
                    newer = m.text.find("newer") != std::string::npos;
                }
            });
            challenged += challenge ? 1 : 0;
            if (newer)
                ++gaveWay;
            else if (full)
                ++refused;
            else if (!challenge)
                ++unanswered;
        };
        const double began = benchNow();
        for (long i = 0; !stop; ++i) {
            if (flood.perSecond > 0) {
                std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                              std::chrono::duration<double>(began + i / flood.perSecond - benchNow()));
            }
            auto c = std::make_unique<BrokerBenchClient>(g_port, flood.address(i));
            ++opened;
            if (!c->connected() || !c->sendRaw(helloFrame.data(), helloFrame.size())) {
                ++failed;
                continue;
            }
            open.push_back(std::move(c));
            // They stay; those the broker let go are let go here too, the oldest first.
            if (open.size() > kHelloHeldOpen) {
                settle(*open.front());
                open.pop_front();
            }
        }
        for (auto& c : open)
            settle(*c);
    });
    signInsBeside(
        probe, flood.name, kHelloSignInEveryMs, stop, load,
        [&](double seconds, const std::string& players) {
            return format("%ld connections (%.0f a second, %s) from %s, each saying hello and staying: %ld "
                          "challenged, %ld gave their place up to newer ones, %ld refused at the door, %ld had no "
                          "answer when let go, %ld failed to connect; %s",
                          opened, opened / seconds, flood.perSecond > 0 ? "paced" : "as fast as it could", flood.from.c_str(),
                          challenged, gaveWay, refused, unanswered, failed, players.c_str());
        },
        flood.player);
}

// From 384 /24s in 16 /16s, as fast as this program can; the players from networks of their own.
HelloFlood manyNetworksFlood()
{
    HelloFlood f{"hellos", format("%d /24s in %d /16s", kHelloSixteens * kHelloTwentyFoursEach, kHelloSixteens),
                 [](long i) {
                     const int networks = kHelloSixteens * kHelloTwentyFoursEach;
                     const long host = i / networks;
                     const long network = i % networks;
                     return "127." + std::to_string(160 + network % kHelloSixteens) + "." +
                            std::to_string(network / kHelloSixteens) + "." + std::to_string(1 + host % 8);
                 }};
    return f;
}

// One connection from each of 256 /48s of one IPv6 /32 in turn, as fast as this program can: a
// thin flood from one provider's addresses. The players come from IPv4 networks of their own.
HelloFlood providerFlood()
{
    HelloFlood f{"hellos /32", format("%ld /48s of 2001:db8::/32", kProviderFortyEights), [](long i) {
                     char address[64];
                     std::snprintf(address, sizeof(address), "2001:db8:%lx::%lx", i % kProviderFortyEights,
                                   1 + (i / kProviderFortyEights) % 8);
                     return std::string(address);
                 }};
    return f;
}

// From 198 addresses of the players' own /24, at a steady pace; the players from the others.
HelloFlood ownNetworkFlood()
{
    HelloFlood f{"hellos /24", format("%d other addresses of the players' own /24", kOwnNetworkFlooders),
                 [](long i) { return "127.250.1." + std::to_string(2 + i % kOwnNetworkFlooders); },
                 kOwnNetworkHellosPerSecond};
    f.player = [] {
        static int next = 0;
        return "127.250.1." + std::to_string(2 + kOwnNetworkFlooders + next++ % (254 - 1 - kOwnNetworkFlooders));
    };
    return f;
}

// Ordinary play alone again, a moment after a phase: measured beside each phase, so that the
// floor the ratio divides by comes from the whole run and not one window of it.
void restBeside(RelayProbe& probe)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    const Window w = openPhase(probe, kRestBesideSeconds);
    g_restLost += probe.close(w.records, &g_restLatencies).lost;
    ++g_restWindows;
}

void runPhases()
{
    RelayProbe probe(g_port, nextAddress(), nextAddress(), kProbeIntervalMs, kLongestRunSeconds);
    if (!probe.start()) {
        std::fprintf(stderr, "the probe match did not start\n");
        return;
    }
    g_loadIdle = !probe.aheadOfLoad();
    closePhase(probe, openPhase(probe, kPhaseSeconds), "idle", "the probe's match alone");

    OrdinaryPlay play;
    if (!play.start()) {
        std::fprintf(stderr, "the ordinary matches did not start\n");
        return;
    }
    closePhase(probe, openPhase(probe, kPhaseSeconds), "rest",
               format("%d matches, %d records a second each way", kPlayingMatches, kRecordsPerSecond));
    scorePhase(probe);
    restBeside(probe);
    floodPhase(probe);
    restBeside(probe);
    nonReaderPhases(probe);
    restBeside(probe);
    fillPhase(probe);
    restBeside(probe);
    helloFloodPhase(probe, manyNetworksFlood());
    restBeside(probe);
    if (g_ipv6Networks) {
        helloFloodPhase(probe, providerFlood());
        restBeside(probe);
    }
    helloFloodPhase(probe, ownNetworkFlood());
    restBeside(probe);
}

void BM_Broker(benchmark::State& state)
{
    for (auto _ : state) {
        const double began = benchNow();
        runPhases();
        state.SetIterationTime(benchNow() - began);
    }
}

BENCHMARK(BM_Broker)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The broker on the first CPU this program may use, the program itself on the others (when
// there is only one, they share it).
bool startBroker(const std::string& dir)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof(allowed), &allowed);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &allowed))
            cpus.push_back(c);
    }
    cpu_set_t brokerCpu = allowed, clientCpus = allowed;
    if (cpus.size() >= 2) {
        CPU_ZERO(&brokerCpu);
        CPU_SET(cpus[0], &brokerCpu);
        CPU_CLR(cpus[0], &clientCpus);
        g_cores = "the broker on CPU " + std::to_string(cpus[0]) + ", this program's clients on CPU";
        for (size_t i = 1; i < cpus.size(); ++i)
            g_cores += " " + std::to_string(cpus[i]);
    } else {
        g_cores = "the broker and this program's clients share one CPU";
    }
    // The child takes this thread's CPUs; no other thread runs yet.
    sched_setaffinity(0, sizeof(brokerCpu), &brokerCpu);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // In the program's own network namespace, on every address of it: its IPv4 clients come
    // mapped into IPv6, and the broker counts them as IPv4.
    std::vector<std::string> args = {LINEHEROES_BROKER, "--listen", g_ipv6Networks ? "[::]:0" : "127.0.0.1:0",
                                     "--data", dir + "/broker.sqlite", "--max-players", "2000"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&g_broker, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    sched_setaffinity(0, sizeof(clientCpus), &clientCpus);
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
    const size_t colon = line.rfind(':');
    if (line.rfind("lineheroes-broker: listening on ", 0) != 0 || colon == std::string::npos)
        return false;
    g_port = static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
    return g_port != 0;
}

const Phase* phaseNamed(const std::string& name)
{
    for (const Phase& p : g_phases) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Thousands of clients: as many descriptors as this user may have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // Before any thread: the namespace is the process's.
    std::string why;
    g_ipv6Networks = benchPrivateNetwork(&why);
    g_network = g_ipv6Networks ? "in a network namespace of its own, 2001:db8::/32 on its loopback"
                               : "the IPv6 flood left out: " + why;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof(allowed), &allowed);
    char dir[] = "/tmp/broker-bench-XXXXXX";
    if (!mkdtemp(dir) || !startBroker(dir)) {
        std::fprintf(stderr, "the broker did not start\n");
        std::printf("ratio: unavailable\n");
        return 1;
    }
    int keptAwake = 0;
    {
        const CoresAwake awake(allowed);
        benchmark::RunSpecifiedBenchmarks();
        keptAwake = awake.cores();
    }
    kill(g_broker, SIGTERM);
    int status = 0;
    waitpid(g_broker, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);

    std::printf("cores: %s; %d of %d kept from sleeping by a spinning thread of the idle class; the load %s\n",
                g_cores.c_str(), keptAwake, CPU_COUNT(&allowed),
                g_loadIdle ? "in the idle class too (the probe could not be made real-time), sharing each core with a "
                             "spinner"
                           : "in the normal class, having its cores, the probe's threads real-time ahead of it");
    std::printf("network: %s\n", g_network.c_str());
    double worst = 0;
    std::string worstName;
    for (const Phase& p : g_phases) {
        std::printf("%-11s relay p50 %5.2f ms  p99 %7.2f ms  max %7.2f ms  (%zu samples, %zu lost)  broker %5.1f MB, "
                    "on a CPU %4.2f s, waiting for one %5.3f s  %s\n",
                    p.name.c_str(), p.relay.p50, p.relay.p99, p.relay.max, p.relay.samples, p.relay.lost, p.rssMb,
                    p.cpu.ran, p.cpu.waited, p.note.c_str());
        if (p.name != "idle" && p.name != "rest" && p.relay.p99 > worst) {
            worst = p.relay.p99;
            worstName = p.name;
        }
    }
    const RelayProbe::Figures rest = RelayProbe::figuresOf(g_restLatencies, g_restLost);
    std::printf("%-11s relay p50 %5.2f ms  p99 %7.2f ms  max %7.2f ms  (%zu samples, %zu lost)  ordinary play "
                "alone over %d windows: the first and one beside each phase\n",
                "rest, all", rest.p50, rest.p99, rest.max, rest.samples, rest.lost, g_restWindows);
    const Phase* idle = phaseNamed("idle");
    if (g_phases.size() < 8 || !idle || idle->relay.p99 <= 0 || rest.p99 <= 0) {
        std::printf("ratio: unavailable\n");
        return 1;
    }
    std::printf("ratio against one idle match: %.3f\n", worst / idle->relay.p99);
    std::printf("ratio divides the worst p99 under load, %.2f ms (%s), by ordinary play's p99 over all its windows, "
                "%.2f ms (%zu samples)\n",
                worst, worstName.c_str(), rest.p99, rest.samples);
    std::printf("ratio: %.3f\n", worst / rest.p99);
    return 0;
}
