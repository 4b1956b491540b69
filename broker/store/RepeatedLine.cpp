/*
 * Decides which lines to write for one log line that may repeat: note writes a new line at once
 * and counted repeats at most once per interval, and settle writes any count still held.
 */
#include "broker/store/RepeatedLine.h"

std::string RepeatedLine::counted() const
{
    return _last + " (" + std::to_string(_repeats) + (_repeats == 1 ? " more time)" : " more times)");
}

std::vector<std::string> RepeatedLine::note(const std::string& line, double now)
{
    if (_any && line == _last && now - _writtenAt < _every) {
        ++_repeats;
        return {};
    }
    std::vector<std::string> lines;
    // The same line after the interval has passed: after three quiet repeats, a fourth gives "x (4
    // more times)".
    if (_any && line == _last) {
        ++_repeats;
        lines.push_back(counted());
    } else {
        if (_any && _repeats > 0)
            lines.push_back(counted());
        lines.push_back(line);
    }
    _last = line;
    _any = true;
    _writtenAt = now;
    _repeats = 0;
    return lines;
}

std::vector<std::string> RepeatedLine::settle()
{
    std::vector<std::string> lines;
    if (_any && _repeats > 0)
        lines.push_back(counted());
    _any = false;
    _repeats = 0;
    return lines;
}
