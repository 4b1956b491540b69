#pragma once

namespace engine {

// The hook through which layers switch the device's accelerometer. The sensor is a platform
// service; the platform layer fills this in at start-up, and until it does, the switches do
// nothing.
class AccelerometerControl
{
public:
    using EnableFunction = void (*)(bool enabled);
    using IntervalFunction = void (*)(float interval);

    static void set(EnableFunction enable, IntervalFunction interval);

    static void setEnabled(bool enabled);
    static void setInterval(float interval);

private:
    AccelerometerControl() = delete;
};

} // namespace engine
