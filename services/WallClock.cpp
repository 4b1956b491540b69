/*
 * Supplies the current time through a replaceable clock: an atomic pointer that, while null, falls
 * back to a static system clock.
 */
#include "services/WallClock.h"

#include <ctime>

namespace {
SystemWallClock s_system;
std::atomic<WallClock*> s_clock{nullptr};
} // namespace

long long SystemWallClock::now() const
{
    return static_cast<long long>(std::time(nullptr));
}

WallClock* WallClock::get()
{
    WallClock* clock = s_clock.load();
    return clock ? clock : &s_system;
}

void WallClock::set(WallClock* clock)
{
    s_clock = clock;
}
