/*
 * Checks how window events (hidden, restored, quit) turn into lifecycle calls. Each case drives a
 * new AppLifecycle wired to a recorder through member-function pointers, and compares the calls
 * each step produces. Empty expectations assert that a repeated event, or any event after
 * terminate, produces nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/AppLifecycle.h"
#include "tests/engine/platform/LifecycleRecorder.h"

using engine::AppLifecycle;

namespace {

using Recorder = platform_test::LifecycleRecorder;

// One event to fire, given as a pointer to an AppLifecycle member, and the recorder calls it must
// produce, in order.
struct Step
{
    void (AppLifecycle::*happening)();
    std::vector<std::string> calls;
};

TEST(AppLifecycle, WindowHappeningsMapToTheLifecycle)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"minimised then restored",
         {{&AppLifecycle::hidden, {"resign", "background"}}, {&AppLifecycle::restored, {"foreground", "active"}}}},
        {"repeats are ignored",
         {{&AppLifecycle::restored, {}}, {&AppLifecycle::hidden, {"resign", "background"}},
          {&AppLifecycle::hidden, {}}, {&AppLifecycle::restored, {"foreground", "active"}},
          {&AppLifecycle::restored, {}}}},
        {"quit while active", {{&AppLifecycle::quit, {"resign", "terminate"}}, {&AppLifecycle::quit, {}}}},
        {"quit from the background", {{&AppLifecycle::hidden, {"resign", "background"}},
                                      {&AppLifecycle::quit, {"terminate"}}, {&AppLifecycle::restored, {}}}},
    };
    for (const Case& c : cases) {
        Recorder r;
        AppLifecycle lifecycle(&r);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // Cleared before each event so that each step is compared only with its own calls.
            r.calls.clear();
            (lifecycle.*c.steps[i].happening)();
            EXPECT_EQ(r.calls, c.steps[i].calls) << c.name << ", step " << i;
        }
    }
}

} // namespace
