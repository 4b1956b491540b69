#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

union SDL_Event;

namespace engine {

class AppLifecycle;
class PlatformView;

// Takes the window's events from SDL and hands them on: fingers and the left mouse button
// (as one finger) to the view's touches, typed text to the view while it has the keyboard,
// Escape (or a device's back key) as the back key while it has not, window changes to the
// application's lifecycle, and a regained focus as a notification.
class SDLEventPump
{
public:
    // The platform id the mouse's finger uses; finger ids never take it.
    static const intptr_t kMouseTouchId;
    // Posted (with no payload) when the window gets the keyboard focus back: the player has
    // come back from another window, such as the browser a link opened.
    static constexpr const char* kFocusGainedNotification = "WINDOW_FOCUS_GAINED_NOTIFICATION";

    SDLEventPump(PlatformView* view, AppLifecycle* lifecycle);

    // Handles every event waiting in SDL's queue.
    void pump();
    // Handles events in order; the slices of one text commit reach the view as one text. SDL
    // slices a commit only where a slice is full (the next character would not fit its
    // buffer), so a text event that is not full ends its commit: two keys typed within one
    // frame stay two insertions.
    void handleEvents(const std::vector<SDL_Event>& events);
    // The text events SDL makes of one commit: slices as long as its buffer holds, cut between
    // code points (for scripts and tests that type as a player does).
    static std::vector<SDL_Event> textEvents(const std::string& commit);
    void handleEvent(const SDL_Event& event);

    bool quitRequested() const { return _quit; }
    // A quit from outside SDL (a signal): the lifecycle ends as for a closed window.
    void requestQuit();

private:
    void insertText(const std::string& text);
    void handleWindowEvent(const SDL_Event& event);
    static bool isBackKey(const SDL_Event& event);
    // The back key going down or up, to the key listeners of the running scene.
    void dispatchBackKey(bool pressed);
    // The id of a finger that is down, given the first free one (never the mouse's) at its
    // touch: no two fingers down share one, whatever ids the devices report. -1 when the
    // finger is not down and `down` is false.
    intptr_t fingerId(int64_t device, int64_t finger, bool down);

    std::map<std::pair<int64_t, int64_t>, intptr_t> _fingers;

    PlatformView* _view;
    AppLifecycle* _lifecycle;

public:
    // The lifecycle the window's events drive (for test scripts that hide the window).
    AppLifecycle* lifecycle() const { return _lifecycle; }
    bool _mouseDown = false;
    bool _backKeyDown = false;
    bool _quit = false;
};

} // namespace engine
