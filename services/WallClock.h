#pragma once

#include <atomic>

// Calendar time in whole seconds since 1970, as the services store it. The services read it
// through this interface so that tests can step days and weeks without waiting.
class WallClock
{
public:
    virtual ~WallClock() = default;
    virtual long long now() const = 0;

    // The clock the services use; the system clock unless one has been set.
    static WallClock* get();
    // Replaces the clock (not owned); null restores the system clock.
    static void set(WallClock* clock);
};

class SystemWallClock final : public WallClock
{
public:
    long long now() const override;
};

// A clock that moves only when told to.
class ManualWallClock final : public WallClock
{
public:
    explicit ManualWallClock(long long start = 0)
        : _seconds(start)
    {
    }
    long long now() const override { return _seconds.load(); }
    void set(long long seconds) { _seconds = seconds; }
    void advance(long long seconds) { _seconds += seconds; }

private:
    std::atomic<long long> _seconds;
};
