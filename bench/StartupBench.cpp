// Start-up: from a fresh process to the first presented frame of the title screen, against a
// bare program that opens the same surface and clears it once (the floor): headless, and in a
// window on a virtual X display the benchmark starts (Xvfb), the path a player's start takes.
//
// Each iteration starts a new process with posix_spawn and reads the "first-frame-ns: N" line
// it prints once its first frame is presented (the game with --report-first-frame; the floor
// program always). N is the monotonic clock, the same one this program reads just before the
// spawn, so the measured time covers loading the program and its libraries, the GL context,
// the game's start-up and the first frame, and nothing of the exit. The two programs alternate
// so that both see the same load on a shared machine. The ratio of each surface, the game's
// median over the floor's, is printed; the last line is "ratio: X", the larger of the two.
// Without Xvfb the windowed runs are skipped with a line saying so.
//
// What the game does beyond the floor, from CPU profiles and timelines of both (perf, two cores):
// both load the GL driver (most of the floor's time: loading and relocating the software
// rasteriser's code generator) and make the context; the window's GL comes through EGL in both.
// The game reads its sheet and frame list once, on threads of their own, while its main thread
// loads the driver; the rest of the bundle check, the title's scene and its first frame are on
// top. The first frame's draws make the driver compile the title's programs and generate their
// drawing code (some 30-40 ms of the main thread on two cores, where the floor only clears), and
// its first bind of the sheet waits for the sheet's pixels to be written into its texture (9 MB,
// through a context shared from the surface). Sign-in, and the local match broker it may start,
// come on the frame after the first. A frame loop's first refresh waits for no refresh interval.
// The heap the driver and the sheet's texture are carved from is brought in ahead in huge pages
// (one fault a 2 MB page: faults are costly on a virtual machine). Measured on two quiet cores:
// headless 1.36 and in a window 1.41 (game 176 ms and 233 ms, floor 130 ms and 165 ms); the
// remaining difference is those draws, the sheet's texture and the game's own libraries and scene.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/BenchTiming.h"
#include "bench/support/ChildProgram.h"
#include "bench/support/GameAgainstFloor.h"

namespace {

using bench::median;

bench::Surfaces g_runs;
std::string g_home;

// Milliseconds from the spawn to the reported frame; negative when the program failed.
double timeToFirstFrame(const std::vector<std::string>& args, const std::vector<std::string>* env = nullptr)
{
    const bench::ChildOutput run = bench::runProgram(args, env);
    const long long frame = bench::reportedNumber(run, "first-frame-ns: ");
    if (frame < 0)
        return -1;
    return static_cast<double>(frame - run.spawnedNs) / 1e6;
}

std::vector<std::string> gameArgs(bool windowed)
{
    std::vector<std::string> args = {LINEHEROES_APP, "--report-first-frame", "--resources", LINEHEROES_BUNDLE_DIR,
                                     "--home", g_home};
    // The window the floor opens: the design size, which the virtual screen holds.
    if (windowed)
        args.insert(args.end(), {"--size", "680x1136"});
    else
        args.insert(args.begin() + 1, "--headless");
    return args;
}

void BM_StartUp(benchmark::State& state)
{
    for (auto _ : state) {
        if (!g_runs.headless.measure([] { return timeToFirstFrame(gameArgs(false)); },
                                     [] { return timeToFirstFrame({STARTUP_FLOOR}); })) {
            state.SkipWithError("a program did not present its first frame");
            return;
        }
        state.SetIterationTime((g_runs.headless.game.back() + g_runs.headless.floor.back()) / 1e3);
    }
    state.counters["game_ms"] = median(g_runs.headless.game);
    state.counters["floor_ms"] = median(g_runs.headless.floor);
}

void BM_StartUpWindowed(benchmark::State& state)
{
    const bench::VirtualDisplay* display = bench::windowedDisplay(g_runs, state);
    if (!display)
        return;
    const std::vector<std::string> env = display->environment();
    for (auto _ : state) {
        if (!g_runs.windowed.measure([&] { return timeToFirstFrame(gameArgs(true), &env); },
                                     [&] { return timeToFirstFrame({STARTUP_FLOOR, "--windowed"}, &env); })) {
            state.SkipWithError("a program did not present its first frame in a window");
            return;
        }
        state.SetIterationTime((g_runs.windowed.game.back() + g_runs.windowed.floor.back()) / 1e3);
    }
    state.counters["game_ms"] = median(g_runs.windowed.game);
    state.counters["floor_ms"] = median(g_runs.windowed.floor);
}

BENCHMARK(BM_StartUp)->Iterations(10)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpWindowed)->Iterations(10)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runAgainstFloor(argc, argv, "/tmp/startup-bench-XXXXXX", &g_home, g_runs, [] {
        if (!g_runs.headless.game.empty())
            std::printf("start-up to the first presented frame, headless (%zu launches each): game %.1f ms, floor %.1f ms\n",
                        g_runs.headless.game.size(), median(g_runs.headless.game), median(g_runs.headless.floor));
        if (!g_runs.windowed.game.empty())
            std::printf("start-up to the first presented frame, windowed (%zu launches each): game %.1f ms, floor %.1f ms\n",
                        g_runs.windowed.game.size(), median(g_runs.windowed.game), median(g_runs.windowed.floor));
    });
}
