#pragma once

#include <string>

// What text draws nothing, by Unicode's character properties: the one rule the text renderer,
// the game's name places and the broker's sign-in share. Below every other library of ours, so
// each may use it.
namespace unicodetext {

// A code point that draws nothing on its own: white space, controls, characters ignored by
// default (joiners, variation selectors, fillers, tag letters, soft hyphens) and combining
// marks (drawn only on the letter before them, so nothing without one).
bool isBlankCodePoint(char32_t c);

// Text with nothing to draw: every code point blank, so no letter for a mark to sit on (empty
// text too). Malformed UTF-8 is not blank: it is drawn as replacement characters.
bool isBlank(const std::string& utf8);
bool isBlank(const std::u32string& text);

} // namespace unicodetext
