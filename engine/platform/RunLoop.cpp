#include "engine/platform/RunLoop.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

namespace engine {

namespace {

RunLoop* s_instance = nullptr;

void sleepUntil(double seconds)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

} // namespace

RunLoop* RunLoop::getInstance()
{
    if (!s_instance)
        s_instance = new RunLoop();
    return s_instance;
}

void RunLoop::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

void RunLoop::addRefreshTarget(RefreshTarget* target)
{
    if (target && !hasRefreshTarget(target))
        _targets.push_back(target);
}

void RunLoop::removeRefreshTarget(RefreshTarget* target)
{
    _targets.erase(std::remove(_targets.begin(), _targets.end(), target), _targets.end());
}

bool RunLoop::hasRefreshTarget(const RefreshTarget* target) const
{
    return std::find(_targets.begin(), _targets.end(), target) != _targets.end();
}

const Clock* RunLoop::clock() const
{
    if (_stepped)
        return &_manualClock;
    return MonotonicClock::getInstance();
}

void RunLoop::performAfterRefresh(std::function<void()> fn)
{
    if (_dispatchDepth > 0)
        _afterRefresh.push_back(std::move(fn));
    else
        fn();
}

void RunLoop::refresh()
{
    if (_eventPump)
        _eventPump();
    ++_refreshes;
    const Clock* monotonic = MonotonicClock::getInstance();
    double start = 0.0;
    monotonic->now(start);
    _lastRefreshAt = start;
    ++_dispatchDepth;
    // A target may remove itself or others while it runs: call only those still present.
    std::vector<RefreshTarget*> snapshot = _targets;
    for (RefreshTarget* t : snapshot) {
        if (hasRefreshTarget(t))
            t->onRefresh();
    }
    --_dispatchDepth;
    if (_dispatchDepth == 0) {
        while (!_afterRefresh.empty()) {
            std::vector<std::function<void()>> pending;
            pending.swap(_afterRefresh);
            for (auto& fn : pending)
                fn();
        }
    }
    double end = 0.0;
    monotonic->now(end);
    _lastRefreshWork = end - start;
}

void RunLoop::advanceManualClock()
{
    if (_steps == 0)
        _stepOrigin = _manualClock.seconds();
    // Counted from the first step rather than summed, so no rounding piles up.
    ++_steps;
    _manualClock.set(_stepOrigin + static_cast<double>(_steps) / 60.0);
}

void RunLoop::step(int count)
{
    _stopped = false;
    for (int i = 0; i < count && !_stopped; ++i) {
        advanceManualClock();
        refresh();
    }
}

void RunLoop::run(uint64_t maxRefreshes)
{
    _stopped = false;
    const Clock* monotonic = MonotonicClock::getInstance();
    double now = 0.0;
    monotonic->now(now);
    // Paced from the last refresh, not from this call: the first one, or one overdue, is at once
    // (a first frame waits for no refresh).
    double next = _lastRefreshAt < 0 ? now : std::max(now, _lastRefreshAt + kRefreshInterval);
    uint64_t done = 0;
    while (!_stopped && (maxRefreshes == 0 || done < maxRefreshes)) {
        sleepUntil(next);
        if (_stepped)
            advanceManualClock();
        refresh();
        ++done;
        next += kRefreshInterval;
        monotonic->now(now);
        // Refreshes missed while a frame ran long are dropped, as a screen would.
        if (now > next)
            next += std::ceil((now - next) / kRefreshInterval) * kRefreshInterval;
    }
}

} // namespace engine
