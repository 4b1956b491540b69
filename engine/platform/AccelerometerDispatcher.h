#pragma once

#include "engine/base/Acceleration.h"

struct _SDL_Sensor;

namespace engine {

class Scheduler;

// Turns accelerometer samples into acceleration events on the director's event dispatcher.
// Samples come from an SDL accelerometer sensor when the machine has one (read once per frame
// at the set interval), or are injected through accelerometer(). Main thread only.
class AccelerometerDispatcher
{
public:
    // How the interface is turned, which decides how device axes map to screen axes.
    enum class Orientation
    {
        PORTRAIT,
        PORTRAIT_UPSIDE_DOWN,
        LANDSCAPE_LEFT,
        LANDSCAPE_RIGHT,
    };

    // Created on first use.
    static AccelerometerDispatcher* sharedAccelerometerDispather();
    static void destroyInstance();

    ~AccelerometerDispatcher();

    void setAccelerometerEnabled(bool isEnabled);
    void setAccelerometerInterval(float interval);
    bool isEnabled() const { return _enabled; }
    float getInterval() const { return _interval; }
    // Whether an accelerometer sensor is open.
    bool hasSensor() const { return _sensor != nullptr; }

    void setOrientation(Orientation orientation) { _orientation = orientation; }
    Orientation getOrientation() const { return _orientation; }

    // One sample, in g, with its time in seconds; null counts as all zeros. Adjusted to the
    // orientation and dispatched as an acceleration event that lives only for the call.
    void accelerometer(const Acceleration* sample);

    const Acceleration& getLastAcceleration() const { return _acceleration; }

private:
    AccelerometerDispatcher() = default;
    void openSensor();
    void closeSensor();
    void poll(float dt);

    Acceleration _acceleration;
    bool _enabled = false;
    float _interval = 1.0f / 60.0f;
    float _sinceLastSample = 0.0f;
    Orientation _orientation = Orientation::PORTRAIT;
    _SDL_Sensor* _sensor = nullptr;
    bool _sensorSubsystem = false;
    Scheduler* _scheduler = nullptr; // retained while polling
};

} // namespace engine
