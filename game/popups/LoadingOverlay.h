#pragma once

#include <string>

#include "engine/2d/Layer.h"

namespace engine {
class Label;
class LayerColor;
class MenuItemSprite;
class Sprite;
class Touch;
class Event;
namespace extension {
class Scale9Sprite;
} // namespace extension
} // namespace engine

// The modal overlay of online matches and of share pictures being prepared: a spinner on a dark
// backdrop, the waiting panel while a match is sought or a replay answered, or the 3-2-1
// countdown that opens an online round. It swallows every touch outside its cancel button.
class LoadingOverlay : public engine::Layer
{
public:
    static LoadingOverlay* create();
    bool init() override;
    void onExit() override;

    bool onTouchBegan(engine::Touch* touch, engine::Event* event) { return true; }
    void onTouchEnded(engine::Touch* touch, engine::Event* event) {}

    void showLoading();
    void showFindingPlayers(engine::Ref* sender);
    // One step of the countdown; null starts it.
    void show321(engine::Ref* countdownLabel);
    void cancelCallback(engine::Ref* sender);

    // The white ground under the countdown's text.
    static constexpr int kCountdownGroundTag = 302;
    // The localized "player ready" text: it takes the opponent's name and the seconds before
    // the round, and is always given both.
    static std::string playerReadyText(const std::string& opponentName, int seconds);
    // The whole seconds announced for a start that far away: at least 1.
    static int announcedSeconds(double secondsToStart);
    // Puts that text in the waiting panel's status label (when the panel is shown) and counts
    // its seconds down to 1, once a second, from the time the round is known to start in. A long
    // name is shortened to the line it stands on.
    void showPlayerReady(const std::string& opponentName, double secondsToStart);
    // The localized text of `key` with `name` put in for its "%s", shortened to the status
    // line it stands on.
    std::string statusWithName(const char* key, const std::string& name) const;
    // The status while the opponent decides to play again: "Waiting OtherPlayer" with its name.
    void showWaitingFor(const std::string& name);
    // The search is over without a match: the status says why, the spinner stops and goes, and
    // the cancel button stays the way back.
    void showFailure(const std::string& text);

    engine::Label* statusLabel = nullptr;
    bool isWaitingAgain = false;
    engine::MenuItemSprite* cancelItem = nullptr;
    engine::Sprite* spinner = nullptr;
    engine::LayerColor* dimLayer = nullptr;
    // The black band the status and the cancel button stand on.
    engine::extension::Scale9Sprite* panel = nullptr;

private:
    static constexpr const char* kStatusFont = "ArialRoundedMTBold";

    void finishCountdown();
    // Sets the status label's size (and, when even the smallest is too tall, the panel's height)
    // so that `text` is shown whole.
    void fitFailure(const std::string& text);
    void fitCountdownGround(engine::Label* label, float fadeDelay);
};
