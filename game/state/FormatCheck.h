#pragma once

#include <string>

// The conversions of a printf format, one letter each in order: 'd' for an int, 'f' for a
// double, 's' for a string. Anything else a caller could not have meant ("%n", "%x", a '*'
// width, a dangling '%') makes the whole format unusable: the answer is then "?".
std::string formatPlaceholders(const std::string& format);
