#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The stand-in for the outside ad-network clients. Nothing is contacted: every request is
// written down as one line ("AdMob load", "ChartBoost show", ...), and the outcome of each
// load can be scripted in advance; an unscripted load stays pending until the test (or a
// later callback) settles it.
class AdClientStandIn
{
public:
    enum class Outcome
    {
        Pending,
        Loaded,
        Failed,
    };

    // The newest lines kept; older ones are dropped so a long run's record stays bounded.
    static constexpr size_t kKeptCalls = 1000;

    static void record(const std::string& line);
    // The kept lines, oldest first.
    static std::vector<std::string> calls();
    static void clear();

    // Queues the outcome of the next load on `network`.
    static void script(const std::string& network, Outcome outcome);
    // The next scripted outcome for `network`, Pending when nothing is queued.
    static Outcome nextLoad(const std::string& network);
};
