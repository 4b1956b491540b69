#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/BenchTiming.h"
#include "bench/support/VirtualDisplay.h"

// What the benchmarks that start the game and the bare floor program as processes share: the
// settings both run under, a home of the game's own, and the pairs of figures they compare.
namespace bench {

// Headless GL and no sound device for the programs started; an explicit setting from outside
// wins.
inline void setHeadlessChildDefaults()
{
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
}

// A private directory made from a mkdtemp template, removed with everything in it at the end.
class PrivateHome
{
public:
    explicit PrivateHome(std::string pattern)
    {
        if (mkdtemp(pattern.data()))
            _path = pattern;
    }
    ~PrivateHome()
    {
        std::error_code ignored;
        if (!_path.empty())
            std::filesystem::remove_all(_path, ignored);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    bool ok() const { return !_path.empty(); }
    const std::string& path() const { return _path; }

private:
    std::string _path;
};

// One figure of each program per measurement, taken in turn; which goes first alternates from
// one measurement to the next, so that both see the same load on a shared machine.
struct GameAndFloor
{
    std::vector<double> game;
    std::vector<double> floor;

    // Each function returns its program's figure, negative when the program failed; then
    // nothing is kept and false is returned.
    template <typename MeasureGame, typename MeasureFloor>
    bool measure(MeasureGame&& measureGame, MeasureFloor&& measureFloor)
    {
        const bool gameFirst = game.size() % 2 == 0;
        double g = 0, f = 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == gameFirst)
                g = measureGame();
            else
                f = measureFloor();
        }
        if (g < 0 || f < 0)
            return false;
        game.push_back(g);
        floor.push_back(f);
        return true;
    }

    // The game's median over the floor's; negative when there is nothing to compare.
    double ratio() const
    {
        if (game.empty() || floor.empty() || median(floor) <= 0)
            return -1;
        return median(game) / median(floor);
    }
};

// Both surfaces a player's game can open: headless, and a window on an X display (a virtual one,
// started by the program, as a player's X server would run it).
struct Surfaces
{
    GameAndFloor headless;
    GameAndFloor windowed;
    // The X display of the windowed runs, while the benchmarks run; null outside them.
    const VirtualDisplay* display = nullptr;
    // Why there are no windowed runs, when there are none.
    std::string windowedMissing;

    // Prints the ratio of each surface, then "ratio: X", the larger of the two (the goal holds for
    // both when it holds for that one), and returns the program's exit status: 1, with
    // "ratio: unavailable", when there is nothing to compare.
    int printRatio() const
    {
        const double h = headless.ratio();
        const double w = windowed.ratio();
        if (h >= 0)
            std::printf("headless ratio: %.3f\n", h);
        else
            std::printf("headless ratio: unavailable\n");
        if (w >= 0)
            std::printf("windowed ratio: %.3f\n", w);
        else
            std::printf("windowed ratio: unavailable (%s)\n",
                        windowedMissing.empty() ? "a program failed" : windowedMissing.c_str());
        if (h < 0 && w < 0) {
            std::printf("ratio: unavailable\n");
            return 1;
        }
        std::printf("ratio: %.3f\n", h > w ? h : w);
        return 0;
    }
};

// The whole of such a program: the settings, a home of the game's own made from `homePattern`
// (in `*home` while the benchmarks run), the virtual X display of the windowed runs, the
// benchmarks, the summary line `summarise` prints, and the ratios of `runs`. Returns the
// program's exit status.
template <typename Summarise>
int runAgainstFloor(int argc, char** argv, const char* homePattern, std::string* home, Surfaces& runs,
                    Summarise&& summarise)
{
    setHeadlessChildDefaults();
    const PrivateHome own(homePattern);
    if (!own.ok()) {
        std::fprintf(stderr, "no private home for the game\n");
        return 1;
    }
    *home = own.path();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        const VirtualDisplay display;
        if (display.ok()) {
            runs.display = &display;
        } else {
            runs.windowedMissing = "no X display for the windowed runs: " + display.why();
            std::printf("%s\n", runs.windowedMissing.c_str());
            std::fflush(stdout);
        }
        benchmark::RunSpecifiedBenchmarks();
        runs.display = nullptr;
    }

    summarise();
    return runs.printRatio();
}

// For a windowed benchmark: the environment of its programs, or null (and the benchmark skipped
// with the reason) when there is no display.
inline const VirtualDisplay* windowedDisplay(const Surfaces& runs, benchmark::State& state)
{
    if (!runs.display)
        state.SkipWithError(runs.windowedMissing.c_str());
    return runs.display;
}

} // namespace bench
