#pragma once

#include <cstdarg>
#include <string>

namespace engine {
namespace StringUtils {

// Longest text `format` produces, terminator included; longer output is cut.
constexpr size_t kFormatBufferSize = 102400;

// printf-style formatting into a std::string; empty when the scratch buffer cannot be had.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string formatV(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

} // namespace StringUtils
} // namespace engine
