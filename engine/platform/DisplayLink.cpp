/*
 * Counts run-loop refreshes and calls the callback on every N-th one; joining a loop first leaves
 * the previous one and restarts the count.
 */
#include "engine/platform/DisplayLink.h"

namespace engine {

DisplayLink::DisplayLink(std::function<void()> callback)
    : _callback(std::move(callback))
{
}

DisplayLink::~DisplayLink()
{
    invalidate();
}

void DisplayLink::setFrameInterval(int interval)
{
    _frameInterval = interval < 1 ? 1 : interval;
}

void DisplayLink::addToRunLoop(RunLoop* loop)
{
    invalidate();
    _loop = loop;
    _refreshesSinceCall = 0;
    if (_loop)
        _loop->addRefreshTarget(this);
}

void DisplayLink::invalidate()
{
    if (_loop)
        _loop->removeRefreshTarget(this);
    _loop = nullptr;
}

void DisplayLink::onRefresh()
{
    // The count is pre-incremented, so with an interval of 3 refreshes 1 and 2 return and the
    // third calls the callback.
    if (++_refreshesSinceCall < _frameInterval)
        return;
    _refreshesSinceCall = 0;
    if (_callback)
        _callback();
}

} // namespace engine
