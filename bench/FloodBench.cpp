// A flooding opponent against the whole game: the broker and one headless game run as their own
// processes; this program meets the game in online classic as a client of the broker through
// the game's own network and match code, plays the handshake honestly, then sends 20,000
// well-formed match records at once.
//
// Measured on the game: its resident memory (VmRSS) in the quiet round before the flood and its
// highest from the flood until two seconds into the result screen; and the longest frame of its own
// work (what --report-frame-work prints) in the quiet round and in the flood, from the first
// record sent until the result screen is up. The frame that builds the result screen is reported
// on its own: it is the same work after a peer who simply left (FLOOD_BENCH_RECORDS=0 measures
// that: the opponent leaves instead of flooding). The goal is every flooded frame under 50 ms
// of work and the memory within 20 MB of the quiet round; the last line is "ratio: X" with
// X = max(growth / 20 MB, longest frame / 50 ms), so at most 1 means the goal holds. Each
// repetition is a fresh game; the figures are the worst run's.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/UserDefault.h"
#include "services/net/GCHelper.h"
#include "tests/e2e/GameProcess.h"
#include "tests/e2e/OpponentClient.h"

namespace {

using e2e::GameProcess;
using e2e::OpponentClient;

constexpr int kFloodRecords = 20000;
constexpr double kGrowthGoalMb = 20;
constexpr double kFrameGoalMs = 50;
// Limits for a loaded machine; a normal run takes a fraction.
constexpr double kStartSeconds = 60;
constexpr double kMeetSeconds = 120;
// The flooder's own frames are this far apart.
constexpr int kFrameMs = 20;

std::string g_dir;
int g_port = 0;
int g_run = 0;

// The worst figures over every run.
double g_quietRssMb = 0;
double g_growthMb = -1e9;
double g_longestFloodMs = 0;
double g_longestQuietMs = 0;
double g_resultMs = 0;
double g_afterMs = 0;
long g_recordsSent = 0;
int g_hostRuns = 0;
int g_guestRuns = 0;

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Resident memory in MB, 0 when the process is gone.
double residentMb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// The game's frames (their work in ms) reported in (from, to], in their order; with `until`, only
// those reported before the log line holding it.
std::vector<double> frameWorkMs(const GameProcess& game, long long from, long long to, const std::string& until = {})
{
    std::vector<double> frames;
    for (const std::string& line : game.lines()) {
        if (!until.empty() && line.find(until) != std::string::npos)
            break;
        long long at = 0, us = 0;
        if (std::sscanf(line.c_str(), "frame-work-ns: %lld max-us: %lld", &at, &us) == 2 && at > from && at <= to)
            frames.push_back(us / 1000.0);
    }
    return frames;
}

double longest(const std::vector<double>& frames)
{
    return frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
}

// The honest player: to online classic, START, dodging on the field until its opponent is gone,
// then a few seconds on the result screen.
std::string honestScript()
{
    return "timeout 60\n"
           "wait node TitleMenu\n"
           "wait frames 30\n"
           "dismiss AdUI\n"
           "wait frames 10\n"
           "tap item 23 in TitleMenu\n"
           "wait frames 40\n"
           "tap item 15 in TitleMenu\n"
           "wait node OnlineChooseHeroScene\n"
           "tap item 1 in OnlineChooseHeroScene\n"
           "wait node GameScene 120\n"
           "echo \"round 1 on the field\"\n"
           "autoplay on\n"
           "wait label \"left the match\" 180\n"
           "wait node MatchOverLayer 60\n"
           "autoplay off\n"
           "echo \"opponent gone\"\n"
           "wait frames 180\n";
}

void BM_Flood(benchmark::State& state)
{
    for (auto _ : state) {
        // An honest player who lost the round on its own before the flood is started again.
        for (int attempt = 1;; ++attempt) {
            const std::string n = std::to_string(++g_run);
            const std::string home = g_dir + "/ann" + n;
            ::mkdir(home.c_str(), 0755);
            std::ofstream(home + ".script") << honestScript();
            GameProcess game;
            const std::map<std::string, std::string> env = {
                {"LINEHEROES_BROKER", "127.0.0.1:" + std::to_string(g_port)},
                {"LINEHEROES_PLAYER_ALIAS", "ann" + n},
                {"LINEHEROES_GAME_NETWORK", ""},
            };
            // The game's own field size, drawn in software as every headless run is.
            if (!game.start({LINEHEROES_APP, "--headless", "--size", "680x1136", "--lang", "en", "--home", home,
                             "--resources", LINEHEROES_BUNDLE_DIR, "--input-script", home + ".script",
                             "--report-frame-work"},
                            env, home + ".log")) {
                state.SkipWithError("the game did not start");
                return;
            }

            // Meets the game and plays the handshake honestly, as the e2e flood test does.
            OpponentClient mallory(g_port, "mallory" + n, g_dir + "/mallory" + n, kFrameMs);
            const auto fail = [&](const std::string& what) {
                std::fprintf(stderr, "%s\n%s", what.c_str(), game.tail(40).c_str());
                state.SkipWithError(what.c_str());
            };
            const std::string unmet = mallory.meetInAClassicRound(
                [&] { return game.countLines("script: round 1 on the field") > 0; }, kStartSeconds, kMeetSeconds);
            if (!unmet.empty())
                return fail(unmet);

            // A few seconds of a quiet round: its resident memory and its longest frames.
            const long long quietFrom = nowNs();
            double quietRss = 0;
            mallory.framesUntil([] { return false; }, 4.0,
                                [&] { quietRss = std::max(quietRss, residentMb(game.pid())); });
            GameMatch* match = mallory.helper->match();
            // A round the honest player lost on its own before the flood measures nothing.
            if (!match || mallory.helper->phase() != MatchPhase::Round ||
                game.countLines("script: opponent gone") > 0) {
                if (attempt < 3) {
                    std::printf("the round ended before the flood; once more\n");
                    continue;
                }
                return fail("the quiet round did not last");
            }
            const long long floodFrom = nowNs();
            const std::vector<double> quietFrames = frameWorkMs(game, quietFrom, floodFrom);
            const double quietMs = longest(quietFrames);

            // The flood: blocks from a host, moves from a guest, as fast as the client takes them.
            const bool host = mallory.state.isPlayer1();
            const char* override = getenv("FLOOD_BENCH_RECORDS");
            const int records = override ? std::atoi(override) : kFloodRecords;
            if (records == 0)
                match->disconnect();
            const long sent = mallory.flood(records);
            double floodRss = 0;
            const auto sample = [&] { floodRss = std::max(floodRss, residentMb(game.pid())); };
            mallory.framesUntil([&] { return game.countLines("script: opponent gone") > 0; }, kMeetSeconds, sample);
            // The result screen's first seconds belong to the flood's aftermath.
            mallory.framesUntil([] { return false; }, 2.0, sample);
            const long long floodTo = nowNs();
            const double floodSeconds = (floodTo - floodFrom) / 1e9;
            // Up to the result screen: the frame that builds it (the last before the script sees
            // it) is the same work as after a peer who simply left, so it is told apart.
            std::vector<double> floodFrames = frameWorkMs(game, floodFrom, floodTo, "script: opponent gone");
            const double resultMs = floodFrames.empty() ? 0 : floodFrames.back();
            if (!floodFrames.empty())
                floodFrames.pop_back();
            const double floodMs = longest(floodFrames);
            const std::vector<double> afterFrames = frameWorkMs(game, floodFrom, floodTo);
            const size_t firstAfter = std::min(afterFrames.size(), floodFrames.size() + 1);
            const double afterMs =
                longest(std::vector<double>(afterFrames.begin() + static_cast<std::ptrdiff_t>(firstAfter),
                                            afterFrames.end()));
            const bool ended = game.countLines("GCHelper: the peer sends far more than a match needs") > 0;
            const int exitCode = game.waitForExit(kMeetSeconds);
            if (exitCode != 0 || floodFrames.empty() || quietFrames.empty() || quietRss <= 0 || floodRss <= 0)
                return fail("the game did not see the flood through");

            std::printf("run %d: flooder as %s, %ld records sent, match ended for flooding: %s; resident %.1f MB "
                        "quiet, %.1f MB at most in the flood; longest frame %.2f ms quiet (%zu frames), %.2f ms in "
                        "the flood (%zu "
                        "frames); the result screen built in %.2f ms, the longest frame on it after %.2f ms\n",
                        g_run, host ? "host (blocks)" : "guest (moves)", sent, ended ? "yes" : "no", quietRss, floodRss,
                        quietMs, quietFrames.size(), floodMs, floodFrames.size(), resultMs, afterMs);
            std::fflush(stdout);
            (host ? g_hostRuns : g_guestRuns) += 1;
            g_quietRssMb = std::max(g_quietRssMb, quietRss);
            g_growthMb = std::max(g_growthMb, floodRss - quietRss);
            g_longestFloodMs = std::max(g_longestFloodMs, floodMs);
            g_longestQuietMs = std::max(g_longestQuietMs, quietMs);
            g_resultMs = std::max(g_resultMs, resultMs);
            g_afterMs = std::max(g_afterMs, afterMs);
            g_recordsSent += sent;
            state.SetIterationTime(floodSeconds);
            break;
        }
    }
    state.counters["growth_MB"] = g_growthMb;
    state.counters["flood_frame_ms"] = g_longestFloodMs;
    state.counters["quiet_frame_ms"] = g_longestQuietMs;
    state.counters["quiet_rss_MB"] = g_quietRssMb;
    state.counters["result_frame_ms"] = g_resultMs;
}

BENCHMARK(BM_Flood)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    // Headless GL as in the tests; an explicit setting from outside wins.
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    char dir[] = "/tmp/flood-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::fprintf(stderr, "no private folder for the broker and the game\n");
        return 1;
    }
    g_dir = dir;
    // The client's own settings go there too, never to the user's.
    setenv("HOME", dir, 1);
    setenv("XDG_DATA_HOME", dir, 1);
    setenv("XDG_CONFIG_HOME", dir, 1);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    int rc = 0;
    {
        GameProcess broker;
        const std::string listening = "lineheroes-broker: listening on 127.0.0.1:";
        if (!broker.start({LINEHEROES_BROKER, "--listen", "127.0.0.1:0", "--data", g_dir + "/broker.sqlite",
                           "--idle-exit", "600"},
                          {}, g_dir + "/broker.log") ||
            !broker.waitForLine(listening, kStartSeconds)) {
            std::fprintf(stderr, "the broker did not start\n%s", broker.tail().c_str());
            rc = 1;
        } else {
            for (const std::string& line : broker.lines()) {
                if (line.rfind(listening, 0) == 0)
                    g_port = std::stoi(line.substr(listening.size()));
            }
            benchmark::RunSpecifiedBenchmarks();
        }
    }
    engine::UserDefault::destroyInstance();

    const int runs = g_hostRuns + g_guestRuns;
    std::printf("%d floods of %d records (%d as host, %d as guest; %ld records sent in all): resident memory grew "
                "by %.1f MB at most over a quiet round of %.1f MB (goal %.0f MB); longest frame of the game's own "
                "work %.2f ms in a flood, %.2f ms in a quiet round (goal %.0f ms); the result screen's building "
                "frame %.2f ms, its later frames %.2f ms at most\n",
                runs, kFloodRecords, g_hostRuns, g_guestRuns, g_recordsSent, g_growthMb, g_quietRssMb,
                kGrowthGoalMb, g_longestFloodMs, g_longestQuietMs, kFrameGoalMs, g_resultMs, g_afterMs);
    if (getenv("FLOOD_BENCH_KEEP"))
        std::printf("logs kept in %s\n", g_dir.c_str());
    else {
        std::error_code ignored;
        std::filesystem::remove_all(g_dir, ignored);
    }
    if (rc != 0 || runs == 0) {
        std::printf("ratio: unavailable\n");
        return 1;
    }
    std::printf("ratio: %.3f\n", std::max(std::max(g_growthMb, 0.0) / kGrowthGoalMb, g_longestFloodMs / kFrameGoalMs));
    return 0;
}
