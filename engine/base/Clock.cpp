/*
 * Reads CLOCK_MONOTONIC through one shared stateless instance and turns seconds plus nanoseconds
 * into fractional seconds.
 */
#include "engine/base/Clock.h"

#include <ctime>

namespace engine {

MonotonicClock* MonotonicClock::getInstance()
{
    static MonotonicClock instance;
    return &instance;
}

bool MonotonicClock::now(double& seconds) const
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    // For example, 5 s and 250000000 ns give 5.25.
    seconds = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    return true;
}

} // namespace engine
