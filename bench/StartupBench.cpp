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

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/BenchTiming.h"
#include "bench/support/ChildProgram.h"

namespace {

using bench::median;

std::vector<double> g_game;
std::vector<double> g_floor;
std::string g_home;

// Milliseconds from the spawn to the reported frame; negative when the program failed.
double timeToFirstFrame(const std::vector<std::string>& args)
{
    const bench::ChildOutput run = bench::runProgram(args);
    const long long frame = bench::reportedNumber(run, "first-frame-ns: ");
    if (frame < 0)
        return -1;
    return static_cast<double>(frame - run.spawnedNs) / 1e6;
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
