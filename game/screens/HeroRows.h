#pragma once

#include <functional>
#include <limits>

namespace engine {
class Node;
class Scene;
class Sprite;
} // namespace engine

// The hero rows both hero choices show: heroes 1..4 on the left, 5..8 on the right (flipped),
// a black square in the middle of a row whose right hero is locked, and the chosen hero
// jumping on its row.
namespace HeroRows {

constexpr int kJumpActionTag = 100;

// Whether a hero number (1..8) can be chosen now.
bool isAvailable(int number);
// The hero's first frame running its cycle forever; null when the frame is missing.
engine::Sprite* runningHero(int number);
// The row's line: a full-width bar at y.
void addBar(engine::Node* layer, float y);
// The row's two heroes (leftNumber and leftNumber + 4, tagged with their numbers) standing on
// y, and the lock mark when the right one is not available.
void addPair(engine::Node* layer, int leftNumber, float y);
// Jumps by `height` and back, forever.
void jump(engine::Node* hero, float height);
// Makes hero `number` of the layer jump (by jumpShare of its height) and shown unflipped;
// every other jumping hero stops and goes back on its row. rowY[rowCount - leftNumber] is the
// row of a pair. A number with no hero stops them all. The jump stays under `ceiling` (a title's
// separator above the top row, say).
void choose(engine::Node* layer, int number, const float* rowY, int rowCount, float jumpShare,
            float ceiling = std::numeric_limits<float>::max());
// When a reward is pending, takes it and shows the screen `make` builds half a second later,
// so that the hero it unlocked appears on the rows. Nothing happens without one.
void reloadForReward(engine::Node* layer, const std::function<engine::Scene*()>& make);

} // namespace HeroRows
