/*
 * Puts end-of-round screens over a play scene: a game-over layer holding the survived seconds, or
 * a countdown overlay started with no callback; the online result only logs its seconds.
 */
#include "game/RoundEnd.h"

#include "engine/base/Log.h"
#include "game/GameOverLayer.h"
#include "game/LoadingOverlay.h"

namespace RoundEnd {

void showResult(engine::Node* playScene, double seconds)
{
    if (GameOverLayer* layer = GameOverLayer::create()) {
        layer->initWithTime(seconds);
        // Added with 2 as its order and 998 as its tag.
        playScene->addChild(layer, 2, 998);
    }
}

void showMatchResult(engine::Node* playScene, double seconds)
{
    // The online match result is not part of this build yet.
    engine::log("RoundEnd: the online result (%.3f s) is not built yet", seconds);
}

void showCountdown(engine::Node* playScene)
{
    if (LoadingOverlay* overlay = LoadingOverlay::create()) {
        playScene->addChild(overlay, 999);
        overlay->show321(nullptr);
    }
}

} // namespace RoundEnd
