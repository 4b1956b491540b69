#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/BenchTiming.h"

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

    // Prints "ratio: X", the game's median over the floor's, and returns the program's exit
    // status: 1, with "ratio: unavailable", when there is nothing to compare.
    int printRatio() const
    {
        if (game.empty() || median(floor) <= 0) {
            std::printf("ratio: unavailable\n");
            return 1;
        }
        std::printf("ratio: %.3f\n", median(game) / median(floor));
        return 0;
    }
};

// The whole of such a program: the settings, a home of the game's own made from `homePattern`
// (in `*home` while the benchmarks run), the benchmarks, the summary line `summarise` prints,
// and the ratio of `runs`. Returns the program's exit status.
template <typename Summarise>
int runAgainstFloor(int argc, char** argv, const char* homePattern, std::string* home, const GameAndFloor& runs,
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
    benchmark::RunSpecifiedBenchmarks();

    summarise();
    return runs.printRatio();
}

} // namespace bench
