#pragma once

#include <string>

// The command line of the game.
struct AppOptions
{
    bool headless = false;
    long frames = 0; // 0: until the window closes
    std::string screenshot;
    int width = 0; // 0: fit the screen
    int height = 0;
    std::string lang;
    std::string home;
    std::string resources;
    bool console = false; // the debug console, listening on the loopback address only
    int consolePort = 0;  // 0: the console's own port
    bool help = false;
    // For tests and benchmarks: print when the first scene's first frame is presented, then exit.
    bool reportFirstFrame = false;
    // For benchmarks: print the resident memory once the run's frames are done.
    bool reportMemory = false;
    // For tests: play this input script (see InputScript.h) into the game, then exit.
    std::string inputScript;
    // For tests: write "trace: " log lines of scenes, rounds, blocks, results and chat.
    bool trace = false;
    // For tests: seconds an invitation waits for its answer (0: the game's own 30).
    double inviteWait = 0;
    // For benchmarks: print every frame's own work.
    bool reportFrameWork = false;
};

// The largest side --size takes: what OpenGL ES drivers commonly draw at most, and far beyond
// any screen.
inline constexpr int kMaxSizeSide = 8192;

// Parses argv; false with a reason for anything it does not know or cannot read.
bool parseAppOptions(int argc, const char* const* argv, AppOptions* options, std::string* error);

std::string appUsage();
