#pragma once

#include "engine/base/Geometry.h"
#include "engine/platform/Application.h"

// The game's application: its start-up and its background and foreground work. Exactly one
// exists, built before main runs.
class AppDelegate : private engine::Application
{
public:
    // The screen the game is laid out for, in points.
    static const engine::Size kDesignResolution;

    AppDelegate();
    ~AppDelegate() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
};
