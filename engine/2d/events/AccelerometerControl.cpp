/*
 * Keeps the two platform functions in file-local statics; both switches forward to them once set
 * and do nothing while they are null.
 */
#include "engine/2d/events/AccelerometerControl.h"

namespace engine {

namespace {
AccelerometerControl::EnableFunction s_enable = nullptr;
AccelerometerControl::IntervalFunction s_interval = nullptr;
} // namespace

void AccelerometerControl::set(EnableFunction enable, IntervalFunction interval)
{
    // Calling set again replaces both functions, and passing null turns off that switch.
    s_enable = enable;
    s_interval = interval;
}

void AccelerometerControl::setEnabled(bool enabled)
{
    if (s_enable)
        s_enable(enabled);
}

void AccelerometerControl::setInterval(float interval)
{
    if (s_interval)
        s_interval(interval);
}

} // namespace engine
