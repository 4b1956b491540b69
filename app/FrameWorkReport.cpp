/*
 * Keeps the longest work seen since the last report and, on every `_frames`-th call, writes it
 * rounded to whole microseconds, then starts over.
 */
#include "app/FrameWorkReport.h"

#include <cmath>

bool FrameWorkReport::add(double workSeconds, long long nowNs, std::string* line)
{
    if (workSeconds > _longest)
        _longest = workSeconds;
    if (++_count < _frames)
        return false;
    *line = "frame-work-ns: " + std::to_string(nowNs) +
            " max-us: " + std::to_string(static_cast<long long>(std::llround(_longest * 1e6)));
    _count = 0;
    _longest = 0.0;
    return true;
}
