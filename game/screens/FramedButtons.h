#pragma once

#include <functional>
#include <vector>

#include "engine/base/Geometry.h"

namespace engine {
class Layer;
class Ref;
} // namespace engine

// The labelled buttons of the game's screens (BACK, START, RETRY, SHARE...): black system-font
// labels in one menu at the origin, each over a "btnFrame.png" frame of its own size.
namespace FramedButtons {

struct Button
{
    const char* textKey; // localized
    float size, sizeChinese;
    int tag;
    engine::Point position;
    engine::Size frame;
};

// The menu goes on the layer at `menuZ`, the frames at z order 0.
void add(engine::Layer* layer, const std::vector<Button>& buttons, bool chinese,
         const std::function<void(engine::Ref*)>& callback, int menuZ = 0);

} // namespace FramedButtons
