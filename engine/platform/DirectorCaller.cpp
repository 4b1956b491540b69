#include "engine/platform/DirectorCaller.h"

#include <climits>
#include <cmath>

#include "engine/base/EngineContext.h"
#include "engine/platform/DisplayLink.h"
#include "engine/platform/GLView.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/RunLoop.h"

namespace engine {

namespace {

DirectorCaller* s_sharedDirectorCaller = nullptr;

} // namespace

DirectorCaller* DirectorCaller::sharedDirectorCaller()
{
    if (!s_sharedDirectorCaller)
        s_sharedDirectorCaller = new DirectorCaller();
    return s_sharedDirectorCaller;
}

bool DirectorCaller::hasSharedInstance()
{
    return s_sharedDirectorCaller != nullptr;
}

void DirectorCaller::destroy()
{
    DirectorCaller* caller = s_sharedDirectorCaller;
    if (!caller)
        return;
    s_sharedDirectorCaller = nullptr;
    // The link goes first, so it can never call a driver that is gone.
    caller->invalidateLink();
    RunLoop::getInstance()->performAfterRefresh([caller] { delete caller; });
}

DirectorCaller::~DirectorCaller()
{
    invalidateLink();
}

int DirectorCaller::frameIntervalFor(double seconds)
{
    double refreshes = seconds * 60.0;
    if (!std::isfinite(refreshes) || refreshes < 1.0)
        return 1; // faster than the screen refreshes: every refresh
    if (refreshes >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(refreshes);
}

void DirectorCaller::invalidateLink()
{
    DisplayLink* link = _displayLink;
    _displayLink = nullptr;
    if (!link)
        return;
    link->invalidate();
    // The link may be the one calling us right now: delete it when its call has returned.
    RunLoop::getInstance()->performAfterRefresh([link] { delete link; });
}

void DirectorCaller::startMainLoop()
{
    invalidateLink();
    // Stepped without a display, frames are timed by the run loop's manual clock.
    EngineContext* director = EngineContext::get();
    const Clock* clock = RunLoop::getInstance()->clock();
    if (director->getClock() != clock)
        director->setClock(clock);
    _displayLink = new DisplayLink([this] { doCaller(); });
    _displayLink->setFrameInterval(_interval);
    _displayLink->addToRunLoop(RunLoop::getInstance());
}

void DirectorCaller::setAnimationInterval(double seconds)
{
    invalidateLink();
    setInterval(frameIntervalFor(seconds));
    startMainLoop();
}

void DirectorCaller::doCaller()
{
    EngineContext* director = EngineContext::get();
    if (GLView* glview = director->getOpenGLView()) {
        if (PlatformView* view = glview->getPlatformView())
            view->makeCurrent();
    }
    director->mainLoop();
}

} // namespace engine
