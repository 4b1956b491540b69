#include "engine/2d/actions/TweenFunction.h"

#include <cmath>

namespace engine {
namespace tweenfunc {

namespace {

constexpr float kHalfPi = 1.5707964f;
// The usual back overshoot, widened for the in-out form.
constexpr float kBackOvershoot = 1.70158f * 1.525f;

} // namespace

float sineEaseIn(float t)
{
    return 1.0f - std::cos(t * kHalfPi);
}

float sineEaseOut(float t)
{
    return std::sin(t * kHalfPi);
}

float backEaseInOut(float t)
{
    const float s = kBackOvershoot;
    float u = t * 2.0f;
    if (u < 1.0f)
        return 0.5f * u * u * ((s + 1.0f) * u - s);
    u -= 2.0f;
    return 0.5f * u * u * ((s + 1.0f) * u + s) + 1.0f;
}

} // namespace tweenfunc
} // namespace engine
