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
        _left = std::min(_burst, _left + std::max(0.0, now - _at) * _rate);
        _at = now;
        if (_left < cost)
            return false;
        _left -= cost;
        return true;
    }

private:
    double _burst = 0;
    double _rate = 0;
    double _left = 0;
    double _at = 0;
};
