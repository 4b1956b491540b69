#pragma once

#include <string>

#include "engine/base/Clock.h"

namespace engine {
class Director;
class GLView;
} // namespace engine

// The director every engine-side benchmark drives: a view of the given size (headless, or a
// window as the game opens it), an exact-fit design of the same size, a 2D projection, and
// frames stepped one 1/60 s at a time on a manual clock.
class BenchDirector
{
public:
    bool open(const char* name, int width, int height, bool headless, std::string* error);
    // The game's bundle at `bundleDir` as the resources, with the game's search paths, and a new
    // private writable directory /tmp/<name>-XXXXXX; false (and `error`) without one.
    bool useBundle(const char* name, const char* bundleDir, std::string* error);
    // Removes that directory with what the run wrote in it.
    void removeWritable();
    void close();
    void makeCurrent();
    void step();

    engine::ManualClock clock{1.0};
    engine::Director* director = nullptr;
    engine::GLView* glview = nullptr;
    std::string writable;
};
