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
#include <string>
#include <vector>

#include "bench/support/BenchTiming.h"
#include "bench/support/ChildProgram.h"
#include "bench/support/GameAgainstFloor.h"

namespace {

using bench::median;

constexpr int kFrames = 600;

bench::GameAndFloor g_runs;
std::string g_home;

// The resident kB a program reports; negative when it failed or said nothing.
double residentKbOf(const std::vector<std::string>& args)
{
    const long long kb = bench::reportedNumber(bench::runProgram(args), "resident-kb: ");
    return kb > 0 ? static_cast<double>(kb) : -1.0;
}

std::vector<std::string> gameArgs()
{
    return {LINEHEROES_APP, "--headless", "--frames", std::to_string(kFrames), "--report-memory", "--resources",
            LINEHEROES_BUNDLE_DIR, "--home", g_home};
}

void BM_TitleResidentMemory(benchmark::State& state)
{
    for (auto _ : state) {
        if (!g_runs.measure([] { return residentKbOf(gameArgs()); },
                            [] { return residentKbOf({STARTUP_FLOOR, "--frames", std::to_string(kFrames)}); })) {
            state.SkipWithError("a program did not report its resident memory");
            return;
        }
    }
    state.counters["game_kb"] = median(g_runs.game);
    state.counters["floor_kb"] = median(g_runs.floor);
}

BENCHMARK(BM_TitleResidentMemory)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runAgainstFloor(argc, argv, "/tmp/memory-bench-XXXXXX", &g_home, g_runs, [] {
        std::printf("resident memory after %d frames of the title (%zu runs each): game %.0f kB, floor %.0f kB\n",
                    kFrames, g_runs.game.size(), median(g_runs.game), median(g_runs.floor));
    });
}
