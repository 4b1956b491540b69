#pragma once

#include "engine/2d/Layer.h"

namespace engine {
class Event;
class Touch;
} // namespace engine

// A modal message: one text on a white card with a hero picture and an "I See" button. It
// swallows every touch, so nothing under it reacts while it is shown.
class MessageLayer : public engine::Layer
{
public:
    static MessageLayer* create();
    ~MessageLayer() override;
    bool init() override;
    void onExit() override;

    // Builds the card; call once after adding the layer.
    void showMessage(const char* text);
    // The "I See" button: closes the message.
    void menuCallback(engine::Ref* sender);

    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onTouchEnded(engine::Touch* touch, engine::Event* event);
};
