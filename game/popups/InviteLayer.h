#pragma once

#include <functional>
#include <string>

#include "engine/2d/Layer.h"

namespace engine {
class Event;
class Label;
class Sprite;
class Touch;
} // namespace engine

// Another player's invitation to a match, as an offer the player takes or turns down: the
// black panel sliding up from the bottom edge, as the exit confirmation's, with the inviter's
// name, the mode, and YES and NO. It swallows every touch while it is shown.
class InviteLayer : public engine::Layer
{
public:
    static constexpr int YES = 1;
    static constexpr int NO = 0;

    // `mode` is the inviter's online mode (0 classic, 100 survive); `answer` gets true for YES.
    static InviteLayer* create(const std::string& inviterName, int mode, std::function<void(bool)> answer);
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onTouchEnded(engine::Touch* touch, engine::Event* event);
    void menuCallback(engine::Ref* sender);
    // Says under the name whether the inviter is a player met before (known by id on this
    // device) or a new one: the name alone proves nothing.
    void showAcquaintance(bool playedBefore);
    // The offer went elsewhere (ran out, or a newer one replaces it): the popup may close
    // without answering.
    void forgetOffer() { _answer = nullptr; }
    // A popup closed without YES or NO (its screen replaced) answers NO: the inviter must not
    // wait for an answer no one can give.
    void onExit() override;

    engine::Sprite* panel = nullptr;
    engine::Label* nameLabel = nullptr;
    engine::Label* modeLabel = nullptr;
    engine::Label* acquaintanceLabel = nullptr;

private:
    bool initWithOffer(const std::string& inviterName, int mode, std::function<void(bool)> answer);

    std::function<void(bool)> _answer;
};
