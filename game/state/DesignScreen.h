#pragma once

#include "engine/base/Geometry.h"

namespace engine {
class Director;
} // namespace engine

// The screen the game is laid out for, and how it is shown on a window of any shape.
namespace DesignScreen {

// In points: every layout and the play field are made for this size.
constexpr float kWidth = 680;
constexpr float kHeight = 1136;

// Shows the whole design on the director's view at its own aspect, scaled to fit and centred,
// with bars in the field's white beside or above it: a window's shape changes neither the
// layout nor how far blocks travel. Applied again by the view whenever the window resizes.
void apply(engine::Director* director);

// Design units of one device pixel, and never less than one unit: a line this thick is seen
// at any scale.
float hairline();

} // namespace DesignScreen
