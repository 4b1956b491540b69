// Start-up: from a fresh process to the first presented frame of the title screen, headless,
// against a bare program that opens the same surface and clears it once (the floor).
//
// Each iteration starts a new process with posix_spawn and reads the "first-frame-ns: N" line
// it prints once its first frame is presented (the game with --report-first-frame; the floor
// program always). N is the monotonic clock, the same one this program reads just before the
// spawn, so the measured time covers loading the program and its libraries, the GL context,
// the game's start-up and the first frame, and nothing of the exit. The two programs alternate
// so that both see the same load on a shared machine. The last line printed is "ratio: X", the
// game's median over the floor's.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<double> g_game;
std::vector<double> g_floor;
std::string g_home;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Milliseconds from the spawn to the reported frame; negative when the program failed.
double timeToFirstFrame(const std::vector<std::string>& args)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const long long start = nowNs();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return -1;
    }
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const size_t at = text.find("first-frame-ns: ");
    if (at == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    const long long frame = std::atoll(text.c_str() + at + 16);
    return (frame - start) / 1e6;
}

std::vector<std::string> gameArgs()
{
    return {LINEHEROES_APP, "--headless", "--report-first-frame", "--resources", LINEHEROES_BUNDLE_DIR, "--home",
            g_home};
}

void BM_StartUp(benchmark::State& state)
{
    for (auto _ : state) {
        const bool gameFirst = g_game.size() % 2 == 0;
        double game = 0, floor = 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == gameFirst)
                game = timeToFirstFrame(gameArgs());
            else
                floor = timeToFirstFrame({STARTUP_FLOOR});
        }
        if (game < 0 || floor < 0) {
            state.SkipWithError("a program did not present its first frame");
            return;
        }
        g_game.push_back(game);
        g_floor.push_back(floor);
        state.SetIterationTime((game + floor) / 1e3);
    }
    state.counters["game_ms"] = median(g_game);
    state.counters["floor_ms"] = median(g_floor);
}

BENCHMARK(BM_StartUp)->Iterations(10)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Headless GL as in the tests; an explicit setting from outside wins.
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    char dir[] = "/tmp/startup-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::fprintf(stderr, "no private home for the game\n");
        return 1;
    }
    g_home = dir;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);

    std::printf("start-up to the first presented frame (%zu launches each): game %.1f ms, floor %.1f ms\n",
                g_game.size(), median(g_game), median(g_floor));
    if (g_game.empty() || median(g_floor) <= 0) {
        std::printf("ratio: unavailable\n");
        return 1;
    }
    std::printf("ratio: %.3f\n", median(g_game) / median(g_floor));
    return 0;
}
