/*
 * Fires one fireworks burst on a result layer by playing a numbered sound and placing one or two
 * particle systems around the visible center, at a height taken from Heights by the burst's index.
 * The first two bursts sit left and right of center. The third is a mirrored pair, and every other
 * index is centered.
 */
#include "game/results/ResultFireworks.h"

#include <string>

#include "engine/2d/particles/ParticleSystemQuad.h"
#include "engine/base/StringUtils.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"

using engine::Point;

namespace ResultFireworks {

void burst(engine::Node* layer, int count, int z, const Heights& heights)
{
    SingletonState* state = SingletonState::getInstance();
    const engine::Size visible = VisibleRect::getVisibleRect().size;
    const float W = visible.width;
    const float H = visible.height;
    const Point center = VisibleRect::center();
    const Point bottom = VisibleRect::bottom();
    // The index is 1-based in the file name: count 0 plays "fireworks_01.mp3" and count 12 plays
    // "fireworks_13.mp3", with no cap on the number.
    const std::string sound = engine::StringUtils::format("fireworks_%02d.mp3", count + 1);
    state->playEffect(sound.c_str());
    // A system that fails to load is skipped. Auto-remove takes each one off the layer once its
    // emission finishes.
    auto fire = [layer, z](const Point& at) {
        if (auto* fireworks = engine::ParticleSystemQuad::create("bomb.plist")) {
            fireworks->setAutoRemoveOnFinish(true);
            fireworks->setPosition(at);
            layer->addChild(fireworks, z);
        }
    };
    switch (count) {
    case 0:
        fire(Point(center.x - 0.11f * W, bottom.y + heights.first * H));
        break;
    case 1:
        fire(Point(center.x + 0.11f * W, bottom.y + heights.second * H));
        break;
    case 2:
        fire(Point(center.x + 0.05f * W, bottom.y + heights.third * H));
        // The pair plays the sound a second time, and its left system sits 9 points above the
        // right one.
        state->playEffect(sound.c_str());
        fire(Point(center.x - 0.05f * W, bottom.y + heights.third * H + 9));
        break;
    // Any count from 3 up lands here, and so does a negative one.
    default:
        fire(Point(center.x, bottom.y + heights.later * H));
        break;
    }
}

} // namespace ResultFireworks
