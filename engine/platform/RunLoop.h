#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/base/Clock.h"

namespace engine {

// The main thread's loop of screen refreshes, one every 1/60 s. Run for real, it waits for
// each refresh on the monotonic clock; stepped (headless and in tests), it advances its
// manual clock by exactly one refresh per step and never sleeps, so runs are deterministic.
class RunLoop
{
public:
    static constexpr double kRefreshInterval = 1.0 / 60.0;

    // Called once per refresh (the display link).
    class RefreshTarget
    {
    public:
        virtual ~RefreshTarget() = default;
        virtual void onRefresh() = 0;
    };

    static RunLoop* getInstance();
    static void destroyInstance();

    void addRefreshTarget(RefreshTarget* target);
    void removeRefreshTarget(RefreshTarget* target);
    bool hasRefreshTarget(const RefreshTarget* target) const;
    size_t refreshTargetCount() const { return _targets.size(); }

    // Runs before each refresh: the window's event pump.
    void setEventPump(std::function<void()> pump) { _eventPump = std::move(pump); }

    // Real time until stop(), or until `maxRefreshes` refreshes when it is not 0. Stepped,
    // the pace is still real time but frames are timed by the manual clock.
    void run(uint64_t maxRefreshes = 0);
    // `count` refreshes at once, each 1/60 s later on the manual clock.
    void step(int count);
    void stop() { _stopped = true; }
    bool isStopped() const { return _stopped; }

    // Stepping frames: the clock frames are measured with is then the manual clock.
    void setStepped(bool stepped) { _stepped = stepped; }
    bool isStepped() const { return _stepped; }
    const Clock* clock() const;
    ManualClock* manualClock() { return &_manualClock; }

    uint64_t refreshCount() const { return _refreshes; }
    // Monotonic seconds the refresh targets took in the last refresh: the frame's own work,
    // without the wait for the next refresh or the event pump before it.
    double lastRefreshWork() const { return _lastRefreshWork; }

    // True while a refresh target is being called.
    bool isDispatching() const { return _dispatchDepth > 0; }
    // Runs `fn` once the refresh being dispatched has returned, or at once outside one, so
    // that objects still on the call stack are not destroyed under it.
    void performAfterRefresh(std::function<void()> fn);

private:
    RunLoop() = default;
    void refresh();
    void advanceManualClock();

    std::vector<RefreshTarget*> _targets;
    std::vector<std::function<void()>> _afterRefresh;
    std::function<void()> _eventPump;
    ManualClock _manualClock;
    uint64_t _refreshes = 0;
    uint64_t _steps = 0;
    double _stepOrigin = 0.0;
    double _lastRefreshWork = 0.0;
    // When the last refresh began, on the monotonic clock; negative before the first.
    double _lastRefreshAt = -1.0;
    int _dispatchDepth = 0;
    bool _stopped = false;
    bool _stepped = false;
};

} // namespace engine
