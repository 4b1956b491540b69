#pragma once

namespace engine {

// One accelerometer sample, in g along the device's axes.
struct Acceleration
{
    double x = 0;
    double y = 0;
    double z = 0;
    double timestamp = 0;
};

} // namespace engine
