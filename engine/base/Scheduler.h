#pragma once

#include <atomic>
#include <climits>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

class Scheduler;

// A member function of a target that a timer calls with the elapsed seconds.
using SEL_SCHEDULE = void (Ref::*)(float);
#define schedule_selector(_SELECTOR) static_cast<engine::SEL_SCHEDULE>(&_SELECTOR)

// Calls something at an interval, after an optional delay, a number of times or forever.
class Timer : public Ref
{
public:
    // Repeat count meaning "forever" (one less than the largest unsigned value).
    static constexpr unsigned int REPEAT_FOREVER = UINT_MAX - 1;

    ~Timer() override = default;

    void setupTimerWithInterval(float seconds, unsigned int repeat, float delay);

    // One frame's step: fires when due, and cancels itself after its last repeat.
    void update(float dt);

    virtual void trigger() = 0;
    virtual void cancel() = 0;

    float getInterval() const { return _interval; }
    void setInterval(float interval) { _interval = interval; }
    float getElapsed() const { return _elapsed; }
    unsigned int getTimesExecuted() const { return _timesExecuted; }

protected:
    Timer() = default;

    Scheduler* _scheduler = nullptr; // not retained: the scheduler owns its timers
    float _elapsed = -1.0f;          // -1 until the timer has seen its first frame
    bool _runForever = false;
    bool _useDelay = false;
    unsigned int _timesExecuted = 0;
    unsigned int _repeat = 0;
    float _delay = 0.0f;
    float _interval = 0.0f; // 0 fires every frame
};

// A timer that calls a member function of a target object.
class TimerTargetSelector : public Timer
{
public:
    TimerTargetSelector() = default;

    bool initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target, float seconds,
                          unsigned int repeat, float delay);

    SEL_SCHEDULE getSelector() const { return _selector; }
    Ref* getTarget() const { return _target; }

    void trigger() override;
    void cancel() override;

private:
    Ref* _target = nullptr; // not retained
    SEL_SCHEDULE _selector = nullptr;
};

struct SchedulerListEntry;
struct SchedulerHashUpdateEntry;
struct SchedulerTimerHashElement;

// Runs per-frame callbacks in priority order, then timers, then functions posted from other
// threads, once per frame. Callbacks may schedule and unschedule anything, themselves
// included, while they run: removals are deferred or the running item is kept alive.
class Scheduler : public Ref
{
public:
    // The action manager's priority: before every other per-frame callback.
    static constexpr int PRIORITY_SYSTEM = INT_MIN;
    static constexpr unsigned int REPEAT_FOREVER = Timer::REPEAT_FOREVER;

    Scheduler();
    ~Scheduler() override;

    float getTimeScale() const { return _timeScale; }
    void setTimeScale(float timeScale) { _timeScale = timeScale; }

    // The frame step; called by the director with the frame's delta time.
    void update(float dt);

    // Per-frame callback of `target`. A target that already has a live entry keeps it; one whose
    // entry was unscheduled during this frame gets a fresh entry with these values.
    void schedulePerFrame(const std::function<void(float)>& callback, void* target, int priority, bool paused);
    void unscheduleUpdate(void* target);

    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay, bool paused);
    // Repeats forever with no delay.
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused);
    void unschedule(SEL_SCHEDULE selector, Ref* target);

    void unscheduleAllForTarget(void* target);
    void unscheduleAll();
    // Removes all timers, and the per-frame entries whose priority is at least `minPriority`.
    void unscheduleAllWithMinPriority(int minPriority);

    void pauseTarget(void* target);
    void resumeTarget(void* target);

    // Safe from any thread: `function` runs on the main thread during the next update.
    void performFunctionInMainThread(const std::function<void()>& function);

private:
    void removeHashElement(SchedulerTimerHashElement* element);
    void removeAllTimers(SchedulerTimerHashElement* element);
    void removeUpdateFromHash(SchedulerListEntry* entry);
    void insertEntry(SchedulerListEntry** list, const std::function<void(float)>& callback, void* target,
                     int priority, bool paused);
    void setTargetPaused(void* target, bool paused);

    float _timeScale = 1.0f;

    SchedulerListEntry* _updatesNegList = nullptr; // priority < 0
    SchedulerListEntry* _updates0List = nullptr;   // priority == 0
    SchedulerListEntry* _updatesPosList = nullptr; // priority > 0
    SchedulerHashUpdateEntry* _hashForUpdates = nullptr;
    SchedulerTimerHashElement* _hashForTimers = nullptr;

    SchedulerTimerHashElement* _currentTarget = nullptr;
    bool _currentTargetSalvaged = false;
    bool _updateHashLocked = false;

    std::vector<std::function<void()>> _functionsToPerform;
    std::mutex _performMutex;
    // Set under the mutex with every post, so the frame step can skip the lock when idle.
    std::atomic<bool> _hasFunctionsToPerform{false};
};

} // namespace engine
