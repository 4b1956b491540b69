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
#include <string>
#include <vector>

#include "bench/support/BenchTiming.h"
#include "bench/support/ChildProgram.h"
#include "bench/support/GameAgainstFloor.h"

namespace {

using bench::median;

bench::GameAndFloor g_runs;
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
        if (!g_runs.measure([] { return timeToFirstFrame(gameArgs()); },
                            [] { return timeToFirstFrame({STARTUP_FLOOR}); })) {
            state.SkipWithError("a program did not present its first frame");
            return;
        }
        state.SetIterationTime((g_runs.game.back() + g_runs.floor.back()) / 1e3);
    }
    state.counters["game_ms"] = median(g_runs.game);
    state.counters["floor_ms"] = median(g_runs.floor);
}

BENCHMARK(BM_StartUp)->Iterations(10)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runAgainstFloor(argc, argv, "/tmp/startup-bench-XXXXXX", &g_home, g_runs, [] {
        std::printf("start-up to the first presented frame (%zu launches each): game %.1f ms, floor %.1f ms\n",
                    g_runs.game.size(), median(g_runs.game), median(g_runs.floor));
    });
}
