/*
 * Records each ApplicationLifecycleDelegate callback as a short token in calls, so tests can
 * compare the exact sequence of lifecycle events with an expected list.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/platform/AppLifecycle.h"

namespace platform_test {

// Writes each lifecycle call it receives, by a short name.
class LifecycleRecorder : public engine::ApplicationLifecycleDelegate
{
public:
    std::vector<std::string> calls;
    void applicationWillResignActive() override { calls.push_back("resign"); }
    void applicationDidBecomeActive() override { calls.push_back("active"); }
    void applicationDidEnterBackground() override { calls.push_back("background"); }
    void applicationWillEnterForeground() override { calls.push_back("foreground"); }
    void applicationWillTerminate() override { calls.push_back("terminate"); }
};

} // namespace platform_test
