#include "engine/platform/SDLEventPump.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventKeyboard.h"
#include "engine/base/EngineContext.h"
#include "engine/base/NotificationCenter.h"
#include "engine/platform/AppLifecycle.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/RunLoop.h"

namespace engine {

const intptr_t SDLEventPump::kMouseTouchId = -1;

SDLEventPump::SDLEventPump(PlatformView* view, AppLifecycle* lifecycle)
    : _view(view)
    , _lifecycle(lifecycle)
{
}

intptr_t SDLEventPump::fingerId(int64_t device, int64_t finger, bool down)
{
    const auto key = std::make_pair(device, finger);
    auto it = _fingers.find(key);
    if (it != _fingers.end())
        return it->second;
    if (!down)
        return kMouseTouchId;
    intptr_t id = 0;
    while (std::any_of(_fingers.begin(), _fingers.end(), [id](const auto& entry) { return entry.second == id; }))
        ++id;
    _fingers.emplace(key, id);
    return id;
}

void SDLEventPump::pump()
{
    std::vector<SDL_Event> events;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        events.push_back(event);
    handleEvents(events);
}

namespace {

// The bytes of the UTF-8 sequence its lead byte starts (1 for a byte that starts none).
size_t sequenceLength(unsigned char lead)
{
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Whether SDL cut a commit after this slice: its next character would not have fitted.
bool continuesInto(const SDL_Event& slice, const SDL_Event& next)
{
    const size_t room = sizeof slice.text.text - 1;
    const size_t length = SDL_strlen(slice.text.text);
    const auto lead = static_cast<unsigned char>(next.text.text[0]);
    return lead != 0 && length + sequenceLength(lead) > room;
}

} // namespace

std::vector<SDL_Event> SDLEventPump::textEvents(const std::string& commit)
{
    std::vector<SDL_Event> events;
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    const size_t room = sizeof event.text.text - 1;
    for (size_t at = 0; at < commit.size();) {
        size_t end = at;
        while (end < commit.size()) {
            const size_t next = std::min(commit.size(), end + sequenceLength(static_cast<unsigned char>(commit[end])));
            if (next - at > room)
                break;
            end = next;
        }
        if (end == at)
            break;
        std::memset(event.text.text, 0, sizeof event.text.text);
        std::memcpy(event.text.text, commit.data() + at, end - at);
        events.push_back(event);
        at = end;
    }
    return events;
}

void SDLEventPump::handleEvents(const std::vector<SDL_Event>& events)
{
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].type != SDL_TEXTINPUT) {
            handleEvent(events[i]);
            continue;
        }
        // SDL hands a long commit of the input method over in full slices, one event each, back
        // to back: the text field takes the commit as one insertion, so that its length rule
        // keeps or refuses it whole rather than leave holes in it. A slice with room left ended
        // its commit; what follows is typed apart.
        std::string text = events[i].text.text;
        while (i + 1 < events.size() && events[i + 1].type == SDL_TEXTINPUT && continuesInto(events[i], events[i + 1]))
            text += events[++i].text.text;
        insertText(text);
    }
}

void SDLEventPump::insertText(const std::string& text)
{
    if (_view && _view->isFirstResponder())
        _view->insertText(text.c_str());
}

void SDLEventPump::requestQuit()
{
    if (_quit)
        return;
    _quit = true;
    if (_lifecycle)
        _lifecycle->quit();
    RunLoop::getInstance()->stop();
}

void SDLEventPump::handleEvent(const SDL_Event& event)
{
    const Size frame = _view ? _view->getFrame().size : Size();
    switch (event.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        if (!_view)
            break;
        intptr_t id = fingerId(event.tfinger.touchId, event.tfinger.fingerId, event.type == SDL_FINGERDOWN);
        if (id == kMouseTouchId)
            break; // moved or lifted without a touch we saw
        if (event.type == SDL_FINGERUP)
            _fingers.erase(std::make_pair(static_cast<int64_t>(event.tfinger.touchId),
                                          static_cast<int64_t>(event.tfinger.fingerId)));
        // Finger positions come as fractions of the window.
        float x = event.tfinger.x * frame.width;
        float y = event.tfinger.y * frame.height;
        if (event.type == SDL_FINGERDOWN)
            _view->touchesBegan(1, &id, &x, &y);
        else if (event.type == SDL_FINGERMOTION)
            _view->touchesMoved(1, &id, &x, &y);
        else
            _view->touchesEnded(1, &id, &x, &y);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (!_view || event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
            break;
        intptr_t id = kMouseTouchId;
        float x = static_cast<float>(event.button.x);
        float y = static_cast<float>(event.button.y);
        if (event.type == SDL_MOUSEBUTTONDOWN && !_mouseDown) {
            _mouseDown = true;
            _view->touchesBegan(1, &id, &x, &y);
        } else if (event.type == SDL_MOUSEBUTTONUP && _mouseDown) {
            _mouseDown = false;
            _view->touchesEnded(1, &id, &x, &y);
        }
        break;
    }
    case SDL_MOUSEMOTION: {
        if (!_view || !_mouseDown || event.motion.which == SDL_TOUCH_MOUSEID)
            break;
        intptr_t id = kMouseTouchId;
        float x = static_cast<float>(event.motion.x);
        float y = static_cast<float>(event.motion.y);
        _view->touchesMoved(1, &id, &x, &y);
        break;
    }
    case SDL_TEXTINPUT:
        insertText(event.text.text);
        break;
    case SDL_TEXTEDITING:
        if (_view && _view->isFirstResponder())
            _view->setMarkedText(event.edit.text);
        break;
    case SDL_KEYUP:
        // Only a press that went out as the back key is released as one: an Escape that ended
        // the text field's editing must not go on to act as back.
        if (!_backKeyDown || !isBackKey(event))
            break;
        _backKeyDown = false;
        dispatchBackKey(false);
        break;
    case SDL_KEYDOWN:
        if (!_view)
            break;
        if (!_view->isFirstResponder()) {
            // A window has no back button: Escape is the phone's back key.
            if (isBackKey(event) && !event.key.repeat) {
                _backKeyDown = true;
                dispatchBackKey(true);
            }
            break;
        }
        if (event.key.keysym.sym == SDLK_BACKSPACE)
            _view->deleteBackward();
        else if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)
            _view->insertText("\n");
        else if (event.key.keysym.sym == SDLK_ESCAPE) {
            // Escape puts the keyboard away, ending the text field's editing.
            if (_view->activeTextField())
                _view->activeTextField()->resignFirstResponder();
            else
                _view->resignFirstResponder();
        }
        break;
    case SDL_WINDOWEVENT:
        handleWindowEvent(event);
        break;
    case SDL_QUIT:
        requestQuit();
        break;
    default:
        break;
    }
}

bool SDLEventPump::isBackKey(const SDL_Event& event)
{
    return event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_AC_BACK;
}

void SDLEventPump::dispatchBackKey(bool pressed)
{
    EngineContext* context = EngineContext::get();
    EventDispatcher* dispatcher = context ? context->getEventDispatcher() : nullptr;
    if (!dispatcher)
        return;
    EventKeyboard event(EventKeyboard::KeyCode::KEY_BACK, pressed);
    dispatcher->dispatchEvent(&event);
}

void SDLEventPump::handleWindowEvent(const SDL_Event& event)
{
    switch (event.window.event) {
    // Focus is nothing to the lifecycle: a desktop window behind another keeps running, and
    // a click elsewhere must not pause or forfeit a round.
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        if (_lifecycle)
            _lifecycle->hidden();
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
        if (_lifecycle)
            _lifecycle->restored();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        __NotificationCenter::getInstance()->postNotification(kFocusGainedNotification, nullptr);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (_view)
            _view->setFrameSize(static_cast<float>(event.window.data1), static_cast<float>(event.window.data2));
        break;
    default:
        break;
    }
}

} // namespace engine
