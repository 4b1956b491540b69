#pragma once

#include "engine/base/Ref.h"

namespace audio {

enum InterpolationType
{
    kInterpolationLinear = 0,
    kInterpolationSmoothStep = 1,
    kInterpolationExponential = 2,
};

// A value between `start` and `end` at a fraction t of the way, along one of three curves.
class FloatInterpolator : public engine::Ref
{
public:
    FloatInterpolator(int type, float startValue, float endValue);

    // t of 1 or more, or not a number, answers `end`; an unknown type answers 0.
    float interpolate(float t) const;

    float start = 0.0f;
    float end = 0.0f;
    int interpolationType = kInterpolationLinear;
};

} // namespace audio
