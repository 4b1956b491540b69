#pragma once

#include <functional>
#include <vector>

#include "engine/base/Geometry.h"

namespace engine {
class Layer;
class Ref;
} // namespace engine

// The labelled buttons of the result layers (SHARE, RETRY, BACK): black system-font labels in
// one menu at the origin, each over a "btnFrame.png" frame of its own size.
namespace ResultButtons {

struct Button
{
    const char* textKey; // localized
    float size, sizeChinese;
    int tag;
    engine::Point position;
    engine::Size frame;
};

void add(engine::Layer* layer, const std::vector<Button>& buttons, bool chinese,
         const std::function<void(engine::Ref*)>& callback);

} // namespace ResultButtons
