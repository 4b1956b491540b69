/*
 * Plays parsed script steps into the running game one frame at a time, passing synthetic SDL touch
 * and key events through the event pump. onFrame runs the steps in order. Steps that only set
 * state run on within the same frame, while a step that acts on the game ends the frame's turn. A
 * step that cannot complete yet is retried each frame until its limit passes; fail then reports it
 * on stderr, sets the failed exit code and asks the pump to quit. While alive, the runner installs
 * a log sink that collects lines for wait log and passes each one on to the sink it replaced.
 */
#include "app/InputScriptRunner.h"

#include <SDL2/SDL.h>
#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <typeinfo>

#include "engine/2d/MenuItem.h"
#include "engine/2d/Scene.h"
#include "engine/2d/text/Label.h"
#include "engine/base/Log.h"
#include "engine/base/UserDefault.h"
#include "engine/director/Director.h"
#include "engine/platform/GLView.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/AppLifecycle.h"
#include "engine/platform/SDLEventPump.h"
#include "game/play/GameRules.h"
#include "game/play/GameScene.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"

using Step = InputScript::Step;

namespace {

// The finger the script taps with; SDL's own devices never use this id.
constexpr int64_t kScriptTouchDevice = 0x5C21;

// The rate at which step limits are turned into frames: a 30 s limit allows 1800 frames.
constexpr double kFramesPerSecond = 60;

// Log lines since the last finished step. Lines come from any thread.
std::mutex s_logMutex;
// Cleared after every finished step, so wait log only sees lines written since the previous step
// ended.
std::vector<std::string> s_logLines;
engine::LogSink s_previousSink = nullptr;

// Appends under the mutex, since any thread may log, then passes the line to the replaced sink
// outside the lock.
void collectLogLine(const char* line)
{
    {
        // Past 10000 lines the oldest 5000 are dropped, so a wait can no longer match anything
        // among them.
        std::lock_guard<std::mutex> lock(s_logMutex);
        // A runaway logger must not grow this without bound while a wait looks elsewhere.
        if (s_logLines.size() > 10000)
            s_logLines.erase(s_logLines.begin(), s_logLines.begin() + 5000);
        s_logLines.emplace_back(line);
    }
    if (s_previousSink)
        s_previousSink(line);
}

void clearLogLines()
{
    std::lock_guard<std::mutex> lock(s_logMutex);
    s_logLines.clear();
}

bool visibleFromRoot(const engine::Node* node)
{
    // A node counts as visible only if it and every one of its ancestors are visible.
    for (const engine::Node* n = node; n; n = n->getParent()) {
        if (!n->isVisible())
            return false;
    }
    return true;
}

void walkVisible(engine::Node* node, const std::function<bool(engine::Node*)>& visit)
{
    // Depth-first, parents before children. An invisible node hides its whole subtree, and the
    // walk stops at the first node that visit accepts.
    std::function<bool(engine::Node*)> walk = [&](engine::Node* n) {
        if (!n->isVisible())
            return false;
        if (visit(n))
            return true;
        for (engine::Node* child : n->getChildren()) {
            if (walk(child))
                return true;
        }
        return false;
    };
    // A null root, or one hidden by an ancestor, is not walked at all.
    if (node && visibleFromRoot(node))
        walk(node);
}

engine::Node* runningScene()
{
    return engine::Director::getInstance()->getRunningScene();
}

// The centre of a node's content, in design (world) coordinates.
engine::Point centreOf(engine::Node* node)
{
    const engine::Size size = node->getContentSize();
    return node->convertToWorldSpace(engine::Point(size.width / 2, size.height / 2));
}

} // namespace

InputScriptRunner::InputScriptRunner(std::vector<Step> steps, engine::SDLEventPump* pump, engine::PlatformView* view)
    : _steps(std::move(steps))
    , _pump(pump)
    , _view(view)
{
    // Remembers the current sink so that collected lines still reach it and the destructor can put
    // it back.
    s_previousSink = engine::getLogSink();
    engine::setLogSink(&collectLogLine);
}

InputScriptRunner::~InputScriptRunner()
{
    // Restores the earlier sink only if this runner's sink is still installed, leaving any sink
    // set since in place.
    if (engine::getLogSink() == &collectLogLine)
        engine::setLogSink(s_previousSink);
    clearLogLines();
}

std::string InputScriptRunner::className(const engine::Node* node)
{
    // typeid on the dereferenced node gives its dynamic type, which is demangled into a readable
    // name; if demangling fails, the mangled name is used.
    const char* mangled = typeid(*node).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return name;
}

engine::Node* InputScriptRunner::findNode(engine::Node* root, const std::string& wanted)
{
    engine::Node* found = nullptr;
    walkVisible(root, [&](engine::Node* n) {
        const std::string name = className(n);
        // A match is either the full name or a trailing part after "::": wanted B matches a::B but
        // not a::AB.
        if (name == wanted ||
            (name.size() > wanted.size() + 2 && name.compare(name.size() - wanted.size() - 2, 2, "::") == 0 &&
             name.compare(name.size() - wanted.size(), wanted.size(), wanted) == 0)) {
            found = n;
            return true;
        }
        return false;
    });
    return found;
}

void InputScriptRunner::onFrame()
{
    if (_done)
        return;
    // Autoplay runs on every frame, before and independently of the current step.
    autoplay();
    // Instant steps run on together; a step that acts on the game, or a wait that is not over,
    // ends this frame's turn.
    while (!_done && _next < _steps.size()) {
        const Step& step = _steps[_next];
        const bool acts = step.kind == Step::Kind::Tap || step.kind == Step::Kind::TapItem ||
                          step.kind == Step::Kind::TapNode || step.kind == Step::Kind::KeyBack ||
                          step.kind == Step::Kind::KeyReturn || step.kind == Step::Kind::Text ||
                          step.kind == Step::Kind::Dismiss;
        // A step that is not done yet counts one more frame towards its limit and is retried on
        // the next frame.
        if (!runStep(step)) {
            ++_stepFrames;
            return;
        }
        // A quit step sets done while still returning true, so the run ends here.
        if (_done)
            return;
        ++_next;
        _stepFrames = 0;
        // Each finished step resets the frame count and the collected log for the step after it.
        clearLogLines();
        // After an acting step, the game gets a frame to respond before the next step looks at it.
        if (acts)
            return;
    }
    // Running past the last step ends the game just as quit would.
    if (!_done && _next >= _steps.size())
        finish();
}

bool InputScriptRunner::runStep(const Step& step)
{
    // A step's own limit takes precedence over the script's. late becomes true once the step has
    // spent ceil(limit × 60) frames, so 0.5 s allows 30 frames.
    const double limit = step.seconds > 0 ? step.seconds : _timeout;
    const bool late = _stepFrames >= static_cast<long>(std::ceil(limit * kFramesPerSecond));
    engine::Node* scene = runningScene();
    switch (step.kind) {
    case Step::Kind::Tap:
        tapAt(engine::Point(step.x, step.y));
        return true;
    case Step::Kind::TapItem: {
        // With a class given, the search is confined to the first visible node of that class; when
        // there is none, root is null and no item is found.
        engine::Node* root = step.name.empty() ? scene : findNode(scene, step.name);
        engine::MenuItem* item = nullptr;
        walkVisible(root, [&](engine::Node* n) {
            auto* candidate = dynamic_cast<engine::MenuItem*>(n);
            if (candidate && candidate->getTag() == step.tag && candidate->isEnabled()) {
                item = candidate;
                return true;
            }
            return false;
        });
        if (item) {
            tapAt(centreOf(item));
            return true;
        }
        if (late)
            fail(step, "no visible, enabled menu item with tag " + std::to_string(step.tag) +
                           (step.name.empty() ? std::string() : " under " + step.name));
        return false;
    }
    case Step::Kind::TapNode:
        if (engine::Node* node = findNode(scene, step.name)) {
            tapAt(centreOf(node));
            return true;
        }
        if (late)
            fail(step, "no visible " + step.name);
        return false;
    case Step::Kind::KeyBack:
        pressKey(SDLK_ESCAPE);
        return true;
    case Step::Kind::Dismiss:
        // Presses back only when the class is showing; either way the step is done at once.
        if (findNode(scene, step.name))
            pressKey(SDLK_ESCAPE);
        return true;
    case Step::Kind::KeyReturn:
    case Step::Kind::Text:
        // The keyboard comes up when a text field takes the tap; give it the step's time.
        if (!_view->isFirstResponder()) {
            if (late)
                fail(step, "no text field had the keyboard");
            return false;
        }
        if (step.kind == Step::Kind::Text)
            typeText(step.text);
        else
            pressKey(SDLK_RETURN);
        return true;
    case Step::Kind::WaitNode:
    case Step::Kind::WaitGone: {
        const bool present = findNode(scene, step.name) != nullptr;
        // WaitNode completes when the node is present, WaitGone when it is absent.
        if (present == (step.kind == Step::Kind::WaitNode))
            return true;
        if (late)
            fail(step, step.kind == Step::Kind::WaitNode ? step.name + " never showed" : step.name + " never left");
        return false;
    }
    case Step::Kind::WaitLabel: {
        bool seen = false;
        walkVisible(scene, [&](engine::Node* n) {
            auto* label = dynamic_cast<engine::Label*>(n);
            // seen is reassigned at every node visited, but the walk stops as soon as it becomes
            // true, so it ends true only on a match.
            seen = label && label->getString().find(step.text) != std::string::npos;
            return seen;
        });
        if (seen)
            return true;
        if (late)
            fail(step, "no label showed \"" + step.text + "\"");
        return false;
    }
    case Step::Kind::WaitLog:
        if (hasLogLine(step.text))
            return true;
        if (late)
            fail(step, "no log line held \"" + step.text + "\"");
        return false;
    case Step::Kind::WaitFrames:
        // _stepFrames counts the frames already spent retrying, so wait frames 3 completes on the
        // fourth try.
        return _stepFrames >= step.frames;
    case Step::Kind::Timeout:
        _timeout = step.seconds;
        return true;
    case Step::Kind::Autoplay:
        _autoplay = step.autoplay;
        return true;
    case Step::Kind::Window:
        // Without a pump or a lifecycle, the window step does nothing but still completes.
        if (engine::AppLifecycle* lifecycle = _pump ? _pump->lifecycle() : nullptr) {
            if (step.hide)
                lifecycle->hidden();
            else
                lifecycle->restored();
        }
        return true;
    case Step::Kind::Echo:
        engine::log("script: %s", step.text.c_str());
        return true;
    case Step::Kind::Quit:
        finish();
        return true;
    }
    return true;
}

void InputScriptRunner::fail(const Step& step, const std::string& reason)
{
    // %g prints the limit without trailing zeros: 30 shows as 30 and 0.5 as 0.5.
    const double limit = step.seconds > 0 ? step.seconds : _timeout;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", limit);
    const std::string what = reason + " within " + seconds + " s";
    std::fprintf(stderr, "lineheroes: input script line %d (%s): %s\n", step.line, step.source.c_str(),
                 what.c_str());
    std::fflush(stderr);
    // The run is marked done before the quit is requested, so onFrame does nothing further.
    _exitCode = kFailed;
    _done = true;
    _pump->requestQuit();
}

void InputScriptRunner::finish()
{
    // A second call, or a call after fail, logs nothing and keeps the exit code.
    if (_done)
        return;
    _done = true;
    engine::log("script: done");
    _pump->requestQuit();
}

void InputScriptRunner::tapAt(const engine::Point& design)
{
    engine::GLView* glview = engine::Director::getInstance()->getOpenGLView();
    const engine::Size frame = _view->getFrame().size;
    if (!glview || frame.width <= 0 || frame.height <= 0)
        return;
    // Design points (y up) to the window's points (y down), then to SDL's finger fractions.
    const engine::Rect& port = glview->getViewPortRect();
    const float designHeight = glview->getDesignResolutionSize().height;
    // Design y grows upward and window y grows downward, hence designHeight minus y; scale and
    // viewport origin then place the point in the window. With scale 2, origin 0 and design height
    // 320, the design point (10, 300) lands at window point (20, 40).
    const float x = design.x * glview->getScaleX() + port.origin.x;
    const float y = (designHeight - design.y) * glview->getScaleY() + port.origin.y;
    SDL_Event event{};
    event.tfinger.touchId = kScriptTouchDevice;
    event.tfinger.fingerId = 1;
    // SDL finger positions are fractions of the window: x 20 in a window 400 wide gives 0.05.
    event.tfinger.x = x / frame.width;
    event.tfinger.y = y / frame.height;
    event.type = SDL_FINGERDOWN;
    // Down and up go through the pump back to back, making a tap with no movement in between.
    _pump->handleEvent(event);
    event.type = SDL_FINGERUP;
    _pump->handleEvent(event);
}

void InputScriptRunner::pressKey(int sdlKey)
{
    SDL_Event event{};
    event.key.keysym.sym = sdlKey;
    event.type = SDL_KEYDOWN;
    // Press and release are sent in turn, each with its matching state.
    event.key.state = SDL_PRESSED;
    _pump->handleEvent(event);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    _pump->handleEvent(event);
}

void InputScriptRunner::typeText(const std::string& text)
{
    // As SDL hands a commit over: in slices its buffer holds, back to back in one frame.
    _pump->handleEvents(engine::SDLEventPump::textEvents(text));
}

bool InputScriptRunner::hasLogLine(const std::string& text)
{
    std::lock_guard<std::mutex> lock(s_logMutex);
    // Searched under the same mutex that the sink appends under.
    return std::any_of(s_logLines.begin(), s_logLines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

void InputScriptRunner::autoplay()
{
    if (_autoplay == Step::Autoplay::Off)
        return;
    SingletonState* state = SingletonState::getInstance();
    // Host acts only when the mode is 0 and this side is player 1, Guest only when the mode is 0
    // and it is not; On acts in every mode.
    const bool online = state->mode == 0;
    if ((_autoplay == Step::Autoplay::Host && !(online && state->isPlayer1)) ||
        (_autoplay == Step::Autoplay::Guest && !(online && !state->isPlayer1)))
        return;
    engine::Node* scene = runningScene();
    GameScene* play = nullptr;
    // Takes the first visible GameScene in the running scene; with no such scene, or with the
    // round over, there is nothing to do.
    walkVisible(scene, [&](engine::Node* n) { return (play = dynamic_cast<GameScene*>(n)) != nullptr; });
    if (!play || play->isRoundOver())
        return;
    const int n = play->getLineCount();
    const int hero = GameRules::clampHero(engine::UserDefault::getInstance()->getIntegerForKey("KUserLikeHero", 0));
    const float step = 8.3f; // the blocks' fixed step per frame
    for (int k = 0; k < n && k < static_cast<int>(play->getHeroes().size()); ++k) {
        if (online && (state->isPlayer1 ? k >= n / 2 : k < n / 2))
            continue; // the opponent's line
        engine::Sprite* sprite = play->getHeroes().at(k);
        // Only heroes tagged as standing are considered for a jump.
        if (sprite->getTag() != PlayScene::kStandingTag)
            continue;
        const engine::Size size = sprite->getContentSize();
        // front and back mark the hero's reach ahead of and behind its position; a block whose
        // right edge lies behind back has passed.
        const float front = sprite->getPositionX() + 0.5f * size.width;
        const float back = sprite->getPositionX() - 0.4f * size.width;
        const float rise = GameRules::jumpHeight(n, hero, size.height);
        for (engine::Node* block : play->getBlocks(k)) {
            const engine::Rect box = block->getBoundingBox();
            if (box.getMaxX() < back)
                continue; // passed
            // Frames until the block reaches the hero, and the frames the jump needs to rise
            // above it (the rise eases out over 18 frames).
            const float arrive = (box.getMinX() - front) / step;
            // arrive is the number of frames until the block's left edge meets front at 8.3 per
            // frame. clear is the share of the jump height needed to top the block plus 4, capped
            // at 1. The asin term turns that share into frames of the eased rise, at most 18. For
            // a block 40 away, arrive is about 4.8; with clear 0.5, needed is 6, and since 4.8 ≤ 8
            // the hero jumps.
            const float clear = std::min(1.0f, (box.size.height + 4) / rise);
            const float needed = 18.0f * std::asin(clear) / (static_cast<float>(M_PI) / 2);
            if (arrive <= needed + 2)
                tapAt(engine::Point(VisibleRect::center().x, (play->getLineY(k) + play->getLineY(k + 1)) / 2));
            break; // only the nearest block counts
        }
    }
}
