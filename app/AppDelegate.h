#pragma once

#include "engine/platform/Application.h"

// The game's application: its start-up and its background and foreground work. Exactly one
// exists, built before main runs.
class AppDelegate : private engine::Application
{
public:
    AppDelegate();
    ~AppDelegate() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
};
