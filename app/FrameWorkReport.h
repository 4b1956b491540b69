#pragma once

#include <string>

// For benchmarks: the longest frame's own work over each run of `frames` frames, as one line
// "frame-work-ns: T max-us: W" (T the monotonic clock in nanoseconds when the run closed), so
// that a watcher can pick the runs that fall in a window of its own.
class FrameWorkReport
{
public:
    explicit FrameWorkReport(int frames = 60) : _frames(frames > 0 ? frames : 1) {}

    // One frame's work in seconds; true with `line` filled when it closed a run.
    bool add(double workSeconds, long long nowNs, std::string* line);

private:
    int _frames;
    int _count = 0;
    double _longest = 0.0;
};
