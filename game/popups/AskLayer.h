#pragma once

#include <functional>

#include "engine/2d/Layer.h"

namespace engine {
class Event;
class Sprite;
class Touch;
} // namespace engine

// The exit confirmation: a black panel sliding up from the bottom edge with YES and NO. It
// swallows every touch, so nothing under it reacts while it is shown.
class AskLayer : public engine::Layer
{
public:
    static constexpr int YES = 1;
    static constexpr int NO = 0;

    static AskLayer* create();
    ~AskLayer() override;
    bool init() override;
    void onExit() override;

    void buildPanel();
    // YES ends the game and the process at once; NO closes the confirmation.
    void menuCallback(engine::Ref* sender);

    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onTouchEnded(engine::Touch* touch, engine::Event* event);

    // How the process is ended with its status; tests record the call instead.
    static std::function<void(int status)> exitProcess;

    engine::Sprite* panel = nullptr;
};
