#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Vector.h"

namespace engine {
class Event;
class Label;
class Layer;
class Node;
class Ref;
class Sprite;
class Touch;
class __String;
namespace extension {
class Scale9Sprite;
}
} // namespace engine

// The pieces both play scenes (the classic and the survive run) are built from: the time
// display, the bars, heroes and blocks, the per-frame slide and the jump.
namespace PlayField {

constexpr int kStandingTag = 99;
constexpr int kJumpingTag = 101;
constexpr int kJumpActionTag = 100;
constexpr int kResultTag = 998;
constexpr int kCountdownTag = 997;
// Blocks slide this far each frame, whatever the frame's length.
constexpr float kStep = 8.3f;

// A payload value of the match protocol, or null when the peer left it out.
engine::__String* payloadValue(engine::Ref* payload, const char* key);
// A received number, only when present and finite.
bool payloadNumber(engine::Ref* payload, const char* key, double& value);

// The bitmap-font time display in the top right corner, added to the layer.
engine::Label* addTimeLabel(engine::Layer* layer);
// The time as the display shows it: three decimals and two primes ("12.346''").
std::string timeText(double seconds);
void showTime(engine::Label* label, double seconds);
// The layer's all-at-once touch listener.
void listenForTouches(engine::Layer* layer,
                      const std::function<void(const std::vector<engine::Touch*>&, engine::Event*)>& began);
// A full-width black bar, 10 high, centred at y.
void addBar(engine::Layer* layer, float y);

// A hero running in place: the first frame of hero id + 1 and its run cycle. With a name, the
// name stands above its head, at most kLongestName wide.
engine::Sprite* createHero(int heroId, const std::string* name);
// The widest a player's name is drawn over a hero: centred over a hero 80 from the screen's edge,
// it keeps 10 clear of it.
constexpr float kLongestName = 140.0f;
// The size of the first hero's first frame, which sizes the blocks.
engine::Size firstHeroSize();
// A black block of random size, at least half the first hero and at most `limit`.
engine::extension::Scale9Sprite* createBlock(const engine::Size& limit);
// Slides every block of the lines by `step`; those past the far edge leave the layer.
void moveBlocks(engine::Vector<engine::Node*>* lines, int lineCount, float step);
// Whether the block's bounding box holds one of the points, edges included.
bool blockHolds(engine::Node* block, const engine::Point* points, int count);

// Up by `height` and back down; the hero is tagged as jumping until it lands.
void runJump(engine::Sprite* hero, float height, float upTime, float downTime);
} // namespace PlayField
