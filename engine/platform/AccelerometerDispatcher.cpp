/*
 * Reads the first SDL accelerometer and dispatches its samples as acceleration events. Enabling
 * opens the sensor subsystem and the device, and schedules `poll` on the engine scheduler every
 * frame. Disabling or destruction undoes this in reverse order. `poll` takes one sample per
 * interval, converts it to g, and hands it to `accelerometer`. That function turns the axes to the
 * current orientation before dispatching.
 */
#include "engine/platform/AccelerometerDispatcher.h"

#include <SDL2/SDL.h>

#include "engine/base/EngineContext.h"
#include "engine/2d/events/EventAcceleration.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/base/Scheduler.h"

namespace engine {

namespace {
AccelerometerDispatcher* s_sharedDispatcher = nullptr;
}

AccelerometerDispatcher* AccelerometerDispatcher::sharedAccelerometerDispather()
{
    // Created on first call; the destructor clears this pointer.
    if (!s_sharedDispatcher)
        s_sharedDispatcher = new AccelerometerDispatcher();
    return s_sharedDispatcher;
}

void AccelerometerDispatcher::destroyInstance()
{
    delete s_sharedDispatcher;
}

AccelerometerDispatcher::~AccelerometerDispatcher()
{
    closeSensor();
    if (s_sharedDispatcher == this)
        s_sharedDispatcher = nullptr;
}

void AccelerometerDispatcher::setAccelerometerEnabled(bool isEnabled)
{
    _enabled = isEnabled;
    if (isEnabled)
        openSensor();
    else
        closeSensor();
}

void AccelerometerDispatcher::setAccelerometerInterval(float interval)
{
    _interval = interval;
}

void AccelerometerDispatcher::openSensor()
{
    // Calling this again while the sensor is open does nothing.
    if (_sensor)
        return;
    if (!_sensorSubsystem) {
        // If the subsystem cannot start, this returns quietly with no sensor, while `_enabled`
        // stays true.
        if (SDL_InitSubSystem(SDL_INIT_SENSOR) != 0)
            return;
        _sensorSubsystem = true;
    }
    for (int i = 0; i < SDL_NumSensors(); ++i) {
        if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) {
            _sensor = SDL_SensorOpen(i);
            break;
        }
    }
    if (!_sensor) {
        // No accelerometer on this machine: nothing to read, and no reason to hold SDL's.
        SDL_QuitSubSystem(SDL_INIT_SENSOR);
        _sensorSubsystem = false;
        return;
    }
    _sinceLastSample = 0.0f;
    // The scheduler is retained so the `unscheduleUpdate` in `closeSensor` can still reach it.
    _scheduler = EngineContext::get()->getScheduler();
    _scheduler->retain();
    _scheduler->schedulePerFrame([this](float dt) { poll(dt); }, this, 0, false);
}

void AccelerometerDispatcher::closeSensor()
{
    // Unscheduled first, so no `poll` runs against a closed sensor.
    if (_scheduler) {
        _scheduler->unscheduleUpdate(this);
        _scheduler->release();
        _scheduler = nullptr;
    }
    if (_sensor) {
        SDL_SensorClose(_sensor);
        _sensor = nullptr;
    }
    if (_sensorSubsystem) {
        SDL_QuitSubSystem(SDL_INIT_SENSOR);
        _sensorSubsystem = false;
    }
}

void AccelerometerDispatcher::poll(float dt)
{
    // Time builds up every frame, but the reset drops any excess. With interval 0.05 and 0.02
    // frames, a sample comes on the third frame and the extra 0.01 is lost. An interval of 0
    // samples every frame.
    _sinceLastSample += dt;
    if (!_sensor || _sinceLastSample < _interval)
        return;
    _sinceLastSample = 0.0f;
    SDL_SensorUpdate();
    float values[3] = {0.0f, 0.0f, 0.0f};
    // A failed read skips the sample; the timer has already been reset.
    if (SDL_SensorGetData(_sensor, values, 3) != 0)
        return;
    // SDL reports m/s^2 pointing away from the earth; samples here are in g, pointing with it.
    Acceleration sample;
    // For example, 9.80665 m/s² on an axis becomes -1.0.
    sample.x = -values[0] / SDL_STANDARD_GRAVITY;
    sample.y = -values[1] / SDL_STANDARD_GRAVITY;
    sample.z = -values[2] / SDL_STANDARD_GRAVITY;
    // Seconds, from SDL's millisecond tick count.
    sample.timestamp = static_cast<double>(SDL_GetTicks64()) / 1000.0;
    accelerometer(&sample);
}

void AccelerometerDispatcher::accelerometer(const Acceleration* sample)
{
    // A null sample dispatches a default-constructed `Acceleration`.
    _acceleration = sample ? *sample : Acceleration();

    // x is saved because the first assignment in each case overwrites it.
    const double x0 = _acceleration.x;
    switch (_orientation) {
    case Orientation::PORTRAIT_UPSIDE_DOWN:
        _acceleration.x = -_acceleration.y;
        _acceleration.y = -x0;
        break;
    // For example, x 0.5, y -0.2 becomes x 0.2, y 0.5.
    case Orientation::LANDSCAPE_RIGHT:
        _acceleration.x = -_acceleration.y;
        _acceleration.y = x0;
        break;
    case Orientation::LANDSCAPE_LEFT:
        _acceleration.x = _acceleration.y;
        _acceleration.y = -x0;
        break;
    case Orientation::PORTRAIT:
        break;
    }

    EventAcceleration event(_acceleration);
    EngineContext::get()->getEventDispatcher()->dispatchEvent(&event);
}

} // namespace engine
