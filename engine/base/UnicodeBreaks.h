#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// Where text may be divided, by Unicode's own rules as ICU implements them: between characters
// as a reader sees them (UAX #29) and between places a line may end (UAX #14).
namespace UnicodeBreaks {

enum class Kind { Character, Line };

enum Boundary : uint8_t {
    None = 0,
    Allowed = 1,
    Mandatory = 2, // a line must end here (after a line separator, a carriage return, ...)
};

// One entry per position 0..text.size(): whether `text` may be divided before that code point
// (the last entry is the end of the text). Position 0 and the end are always Allowed for a
// non-empty text. A value that is not a Unicode scalar value counts as U+FFFD.
std::vector<Boundary> of(Kind kind, const std::u32string& text);

} // namespace UnicodeBreaks
} // namespace engine
