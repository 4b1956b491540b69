#pragma once

namespace engine {

// Where frame time comes from. The game reads the monotonic clock, so stepping the wall
// clock (NTP, the user changing the date) never changes a frame's delta; tests and the
// headless run loop drive a manual clock so that every run is deterministic.
class Clock
{
public:
    virtual ~Clock() = default;

    // Seconds since an arbitrary fixed origin. Returns false when the clock cannot be read;
    // `seconds` is then left unchanged.
    virtual bool now(double& seconds) const = 0;
};

// CLOCK_MONOTONIC: never jumps, never goes backwards.
class MonotonicClock final : public Clock
{
public:
    // One shared instance is enough: the clock has no state.
    static MonotonicClock* getInstance();

    bool now(double& seconds) const override;
};

// A clock that moves only when told to.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(double start = 0.0)
        : _seconds(start)
    {
    }

    bool now(double& seconds) const override
    {
        if (_failing)
            return false;
        seconds = _seconds;
        return true;
    }

    void set(double seconds) { _seconds = seconds; }
    void advance(double seconds) { _seconds += seconds; }
    double seconds() const { return _seconds; }

    // While failing, now() reports that the clock cannot be read.
    void setFailing(bool failing) { _failing = failing; }

private:
    double _seconds;
    bool _failing = false;
};

} // namespace engine
