#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace engine {

// Characters as a reader sees them in UTF-8 text: a letter with its combining marks, an emoji
// with its skin tone, variation selector or joined people, a flag's pair of letters. Text is
// cut, counted and drawn missing by these units, never inside one.
namespace Graphemes {

// One code point of `text` at byte `at`: its value and its length in bytes. A malformed or
// cut sequence reads as U+FFFD of one byte, so decoding always moves on.
char32_t decode(const std::string& text, size_t at, size_t* length);

// The byte offset just past each character of `text`, in order (the last is text.size()).
std::vector<size_t> ends(const std::string& text);

// The same over code points: for each code point, whether a new character starts at it.
std::vector<bool> starts(const std::u32string& codePoints);

// The longest start of `text` of at most `maxBytes` bytes that ends between two characters.
std::string cut(const std::string& text, size_t maxBytes);

// A code point drawn as a picture (emoji) where a font has it.
bool isPictographic(char32_t c);

} // namespace Graphemes
} // namespace engine
