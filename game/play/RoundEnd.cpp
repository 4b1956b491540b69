#include "game/play/RoundEnd.h"

#include "engine/base/Log.h"
#include "game/play/PlayField.h"
#include "game/popups/LoadingOverlay.h"
#include "game/results/GameOverLayer.h"
#include "game/results/MatchOverLayer.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"

namespace RoundEnd {

void showResult(engine::Node* playScene, double seconds)
{
    if (GameOverLayer* layer = GameOverLayer::create()) {
        layer->initWithTime(seconds);
        playScene->addChild(layer, 2, PlayField::kResultTag);
    }
}

void showMatchResult(engine::Node* playScene, double seconds)
{
    // One result per round: a second one would count the match twice and send the counts again.
    if (playScene->getChildByTag(PlayField::kResultTag)) {
        engine::log("RoundEnd: the match result is already shown");
        return;
    }
    stopCountdown(playScene);
    if (MatchOverLayer* layer = MatchOverLayer::create()) {
        layer->initWithTime(seconds);
        playScene->addChild(layer, 2, PlayField::kResultTag);
    }
}

void showNoResult(engine::Node* playScene)
{
    if (playScene->getChildByTag(PlayField::kResultTag))
        return;
    stopCountdown(playScene);
    if (MatchOverLayer* layer = MatchOverLayer::create()) {
        layer->initWithoutResult();
        playScene->addChild(layer, 2, PlayField::kResultTag);
        // The layer's title says what the notice of the lost connection said: once is enough.
        SingletonState::dropBubbles(playScene, LocalizedStrings::getInstance()->getString("Connection Lost"));
    }
}

void showCountdown(engine::Node* playScene)
{
    if (LoadingOverlay* overlay = LoadingOverlay::create()) {
        playScene->addChild(overlay, 999, PlayField::kCountdownTag);
        overlay->show321(nullptr);
    }
}

void stopCountdown(engine::Node* playScene)
{
    playScene->removeChildByTag(PlayField::kCountdownTag, true);
}

} // namespace RoundEnd
