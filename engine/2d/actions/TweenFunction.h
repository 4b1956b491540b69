#pragma once

namespace engine {
namespace tweenfunc {

// Progress curves: t from 0 to 1 in, bent progress out.
float sineEaseIn(float t);
float sineEaseOut(float t);
// Overshoots below 0 early and above 1 late.
float backEaseInOut(float t);

} // namespace tweenfunc
} // namespace engine
