// Resident memory: the game after 600 frames of the title screen against the bare program that
// opens the same surface and presents 600 clears (the start-up benchmark's floor): headless,
// and in a window on a virtual X display the benchmark starts (Xvfb), as a player runs it.
//
// Each iteration starts both programs as fresh processes, in alternating order, and reads the
// "resident-kb: N" line each prints once its frames are done (the game with --report-memory).
// The figure is the process's whole resident set: our heap, the GL driver's textures and
// buffers, and the pages of every library touched. The ratio of each surface, the game's median
// over the floor's, is printed; the last line is "ratio: X", the larger of the two. Without Xvfb
// the windowed runs are skipped with a line saying so.
//
// Where the difference is, from /proc/PID/smaps of both after their frames (headless, quiet):
// the game about 104 MB, the floor about 76 MB. Of the 28 MB: the compiler's library (LLVM)
// has some 10 MB more of its code resident, paged in by compiling the title's programs and their
// drawing code (the floor compiles nothing); the sheet's texture is 9.7 MB of the driver's heap
// (2048x1184 pixels of 4 bytes, the title's pictures); thread stacks and the allocator's arenas
// of the loading threads some 5 MB; the game's own code and libraries the rest (some 4 MB).
// None of it can go without drawing the title as it is drawn. The start-up heap brought in as
// huge pages (see StartupBench.cpp) keeps 1-2 MB more at the end. The ratio measured 1.44-1.46
// headless and 1.44 in a window.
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

bench::Surfaces g_runs;
std::string g_home;

// The resident kB a program reports; negative when it failed or said nothing.
double residentKbOf(const std::vector<std::string>& args, const std::vector<std::string>* env = nullptr)
{
    const long long kb = bench::reportedNumber(bench::runProgram(args, env), "resident-kb: ");
    return kb > 0 ? static_cast<double>(kb) : -1.0;
}

std::vector<std::string> gameArgs(bool windowed)
{
    std::vector<std::string> args = {LINEHEROES_APP, "--frames", std::to_string(kFrames), "--report-memory",
                                     "--resources", LINEHEROES_BUNDLE_DIR, "--home", g_home};
    // The window the floor opens: the design size, which the virtual screen holds.
    if (windowed)
        args.insert(args.end(), {"--size", "680x1136"});
    else
        args.insert(args.begin() + 1, "--headless");
    return args;
}

std::vector<std::string> floorArgs(bool windowed)
{
    std::vector<std::string> args = {STARTUP_FLOOR, "--frames", std::to_string(kFrames)};
    if (windowed)
        args.push_back("--windowed");
    return args;
}

void BM_TitleResidentMemory(benchmark::State& state)
{
    for (auto _ : state) {
        if (!g_runs.headless.measure([] { return residentKbOf(gameArgs(false)); },
                                     [] { return residentKbOf(floorArgs(false)); })) {
            state.SkipWithError("a program did not report its resident memory");
            return;
        }
    }
    state.counters["game_kb"] = median(g_runs.headless.game);
    state.counters["floor_kb"] = median(g_runs.headless.floor);
}

void BM_TitleResidentMemoryWindowed(benchmark::State& state)
{
    const bench::VirtualDisplay* display = bench::windowedDisplay(g_runs, state);
    if (!display)
        return;
    const std::vector<std::string> env = display->environment();
    for (auto _ : state) {
        if (!g_runs.windowed.measure([&] { return residentKbOf(gameArgs(true), &env); },
                                     [&] { return residentKbOf(floorArgs(true), &env); })) {
            state.SkipWithError("a program did not report its resident memory in a window");
            return;
        }
    }
    state.counters["game_kb"] = median(g_runs.windowed.game);
    state.counters["floor_kb"] = median(g_runs.windowed.floor);
}

BENCHMARK(BM_TitleResidentMemory)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleResidentMemoryWindowed)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runAgainstFloor(argc, argv, "/tmp/memory-bench-XXXXXX", &g_home, g_runs, [] {
        if (!g_runs.headless.game.empty())
            std::printf("resident memory after %d frames of the title, headless (%zu runs each): game %.0f kB, floor %.0f kB\n",
                        kFrames, g_runs.headless.game.size(), median(g_runs.headless.game), median(g_runs.headless.floor));
        if (!g_runs.windowed.game.empty())
            std::printf("resident memory after %d frames of the title, windowed (%zu runs each): game %.0f kB, floor %.0f kB\n",
                        kFrames, g_runs.windowed.game.size(), median(g_runs.windowed.game),
                        median(g_runs.windowed.floor));
    });
}
