/*
 * Computes a value from start to end at fraction t along a linear, smoothstep or exponential
 * curve.
 */
#include "engine/audio/FloatInterpolator.h"

#include <cmath>

namespace audio {

FloatInterpolator::FloatInterpolator(int type, float startValue, float endValue)
    : start(startValue)
    , end(endValue)
    , interpolationType(type)
{
}

float FloatInterpolator::interpolate(float t) const
{
    if (std::isnan(t) || t >= 1.0f)
        return end;
    switch (interpolationType) {
    case kInterpolationLinear:
        return start + (end - start) * t;
    case kInterpolationSmoothStep:
        return start + (end - start) * (t * t * (3.0f - 2.0f * t));
    case kInterpolationExponential:
        // Rising values ease in and falling values ease out. The zero case is needed because 2^-10
        // minus 0.001 is not quite zero, so the formula would start just off start.
        if (end > start) {
            if (t == 0.0f)
                return start;
            return start + (std::pow(2.0f, 10.0f * (t - 1.0f)) - 0.001f) * (end - start);
        }
        return start + (end - start) * (1.0f - std::pow(2.0f, -10.0f * t));
    default:
        return 0.0f;
    }
}

} // namespace audio
