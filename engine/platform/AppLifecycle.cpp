/*
 * Drives the delegate through lifecycle moves: hidden goes from ACTIVE to BACKGROUND, restored
 * goes from BACKGROUND to ACTIVE, and quit goes from either to TERMINATED, resigning first
 * whenever the app was ACTIVE.
 */
#include "engine/platform/AppLifecycle.h"

namespace engine {

void AppLifecycle::hidden()
{
    // A terminated app is never sent to the background, and a second hide sends nothing.
    if (_state == State::BACKGROUND || _state == State::TERMINATED)
        return;
    if (_state == State::ACTIVE)
        _delegate->applicationWillResignActive();
    _state = State::BACKGROUND;
    _delegate->applicationDidEnterBackground();
}

void AppLifecycle::restored()
{
    if (_state != State::BACKGROUND)
        return;
    _delegate->applicationWillEnterForeground();
    _state = State::ACTIVE;
    _delegate->applicationDidBecomeActive();
}

void AppLifecycle::quit()
{
    if (_state == State::TERMINATED)
        return;
    if (_state == State::ACTIVE)
        _delegate->applicationWillResignActive();
    _state = State::TERMINATED;
    _delegate->applicationWillTerminate();
}

} // namespace engine
