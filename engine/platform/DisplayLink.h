#pragma once

#include <functional>

#include "engine/platform/RunLoop.h"

namespace engine {

// Calls its callback on every N-th refresh of the run loop it is added to.
class DisplayLink : public RunLoop::RefreshTarget
{
public:
    explicit DisplayLink(std::function<void()> callback);
    ~DisplayLink() override;

    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Refreshes per call; values below 1 count as 1.
    void setFrameInterval(int interval);
    int getFrameInterval() const { return _frameInterval; }

    void addToRunLoop(RunLoop* loop);
    // Takes the link out of its run loop; it is never called again.
    void invalidate();
    bool isValid() const { return _loop != nullptr; }

    void onRefresh() override;

private:
    std::function<void()> _callback;
    RunLoop* _loop = nullptr;
    int _frameInterval = 1;
    int _refreshesSinceCall = 0;
};

} // namespace engine
