#pragma once

#include <algorithm>

// A budget that refills at a steady rate up to a burst: what one client may do in a while.
class RateBucket
{
public:
    RateBucket() = default;
    RateBucket(double burst, double perSecond, double now) : _burst(burst), _rate(perSecond), _left(burst), _at(now) {}

    // Takes `cost` when that much is left at `now`; false (nothing taken) otherwise.
    bool take(double now, double cost = 1)
    {
        if (!has(now, cost))
            return false;
        _left = leftAt(now) - cost;
        _at = std::max(_at, now);
        return true;
    }
    // Whether `cost` is left at `now`, taking nothing.
    bool has(double now, double cost = 1) const { return leftAt(now) >= cost; }
    // Makes it a bucket of another burst and rate from `now` on, keeping what is left up to
    // the new burst.
    void resize(double burst, double perSecond, double now)
    {
        _left = std::min(burst, leftAt(now));
        _at = std::max(_at, now);
        _burst = burst;
        _rate = perSecond;
    }
    // When it was last taken from (or made, or resized).
    double usedAt() const { return _at; }
    // Whether it has refilled by `now`: it is then what a new bucket would be.
    bool full(double now) const { return leftAt(now) >= _burst; }

private:
    double leftAt(double now) const { return std::min(_burst, _left + std::max(0.0, now - _at) * _rate); }

    double _burst = 0;
    double _rate = 0;
    double _left = 0;
    double _at = 0;
};
