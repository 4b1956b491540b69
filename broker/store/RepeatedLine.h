#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A log line that may come again and again (a full disk fails every batch): written the first
// time, then only counted, and written again with its count at most once in `everySeconds`, and
// when it stops coming.
class RepeatedLine
{
public:
    explicit RepeatedLine(double everySeconds = 60) : _every(everySeconds) {}

    // The lines to write now that `line` came at `now` (none while it is only counted).
    std::vector<std::string> note(const std::string& line, double now);
    // The lines to write now that it stopped coming: how often it came since last written.
    std::vector<std::string> settle();

private:
    std::string counted() const;

    double _every;
    std::string _last;
    bool _any = false;
    double _writtenAt = 0;
    size_t _repeats = 0;
};
