// Resident memory: the game after 600 frames of the title screen, headless, against the bare
// program that opens the same surface and presents 600 clears (the start-up benchmark's floor).
//
// Each iteration starts both programs as fresh processes, in alternating order, and reads the
// "resident-kb: N" line each prints once its frames are done (the game with --report-memory).
// The figure is the process's whole resident set: our heap, the GL driver's textures and
// buffers, and the pages of every library touched. The last line printed is "ratio: X", the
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

constexpr int kFrames = 600;

std::vector<double> g_game;
std::vector<double> g_floor;
std::string g_home;

// The resident kB a program reports; negative when it failed or said nothing.
double residentKbOf(const std::vector<std::string>& args)
{
    return static_cast<double>(bench::reportedNumber(bench::runProgram(args), "resident-kb: "));
}

std::vector<std::string> gameArgs()
{
    return {LINEHEROES_APP, "--headless", "--frames", std::to_string(kFrames), "--report-memory", "--resources",
            LINEHEROES_BUNDLE_DIR, "--home", g_home};
}

void BM_TitleResidentMemory(benchmark::State& state)
{
    for (auto _ : state) {
        const bool gameFirst = g_game.size() % 2 == 0;
        double game = 0, floor = 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == gameFirst)
                game = residentKbOf(gameArgs());
            else
                floor = residentKbOf({STARTUP_FLOOR, "--frames", std::to_string(kFrames)});
        }
        if (game <= 0 || floor <= 0) {
            state.SkipWithError("a program did not report its resident memory");
            return;
        }
        g_game.push_back(game);
        g_floor.push_back(floor);
    }
    state.counters["game_kb"] = median(g_game);
    state.counters["floor_kb"] = median(g_floor);
}

BENCHMARK(BM_TitleResidentMemory)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Headless GL as in the tests; an explicit setting from outside wins.
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    char dir[] = "/tmp/memory-bench-XXXXXX";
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

    std::printf("resident memory after %d frames of the title (%zu runs each): game %.0f kB, floor %.0f kB\n", kFrames,
                g_game.size(), median(g_game), median(g_floor));
    if (g_game.empty() || median(g_floor) <= 0) {
        std::printf("ratio: unavailable\n");
        return 1;
    }
    std::printf("ratio: %.3f\n", median(g_game) / median(g_floor));
    return 0;
}
