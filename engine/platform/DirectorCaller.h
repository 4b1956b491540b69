#pragma once

#include <memory>

namespace engine {

class DisplayLink;

// Drives the director: a display link on the main run loop calls the director's main loop
// every `interval` refreshes.
class DirectorCaller
{
public:
    static DirectorCaller* sharedDirectorCaller();
    // Invalidates the link and forgets the shared driver. Inside the link's own callback
    // (the director's purge) the driver is deleted once the callback has returned.
    static void destroy();
    static bool hasSharedInstance();

    // Refreshes per frame for an interval in seconds: truncated, and never below 1.
    static int frameIntervalFor(double seconds);

    void startMainLoop();
    void setAnimationInterval(double seconds);
    // The link's callback: makes the view's context current and runs one main-loop pass.
    void doCaller();

    int getInterval() const { return _interval; }
    void setInterval(int interval) { _interval = interval < 1 ? 1 : interval; }
    DisplayLink* getDisplayLink() const { return _displayLink; }

private:
    DirectorCaller() = default;
    ~DirectorCaller();
    void invalidateLink();

    DisplayLink* _displayLink = nullptr;
    int _interval = 1;
};

} // namespace engine
