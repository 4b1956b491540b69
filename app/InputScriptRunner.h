#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/InputScript.h"
#include "engine/base/Geometry.h"

namespace engine {
class Node;
class PlatformView;
class SDLEventPump;
} // namespace engine

// For tests: plays an input script into the running game, one step at a time before each
// frame. Taps, keys and text go in as SDL events through the window's own event pump, so the
// game handles them exactly as a player's. A wait that runs past its limit ends the game with a
// message naming the script line.
class InputScriptRunner
{
public:
    // The exit code of a script that failed.
    static constexpr int kFailed = 3;

    InputScriptRunner(std::vector<InputScript::Step> steps, engine::SDLEventPump* pump, engine::PlatformView* view);
    ~InputScriptRunner();

    // Runs the steps that are due; called before every frame.
    void onFrame();
    bool isDone() const { return _done; }
    // 0 once every step ran, kFailed after a failed step.
    int exitCode() const { return _exitCode; }

    // The first visible node of the class under root (itself included), depth first; a class
    // name matches with or without its namespaces.
    static engine::Node* findNode(engine::Node* root, const std::string& className);
    static std::string className(const engine::Node* node);

private:
    // Runs the current step; true when it is finished.
    bool runStep(const InputScript::Step& step);
    void fail(const InputScript::Step& step, const std::string& reason);
    void finish();
    void tapAt(const engine::Point& design);
    void pressKey(int sdlKey);
    void typeText(const std::string& text);
    void autoplay();
    bool hasLogLine(const std::string& text);

    std::vector<InputScript::Step> _steps;
    size_t _next = 0;
    long _stepFrames = 0; // frames the current step has waited
    double _timeout = 30;
    InputScript::Step::Autoplay _autoplay = InputScript::Step::Autoplay::Off;
    engine::SDLEventPump* _pump;
    engine::PlatformView* _view;
    bool _done = false;
    int _exitCode = 0;
};
