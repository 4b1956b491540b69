#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/base/UnicodeBreaks.h"

namespace engine {

// Where a paragraph of text breaks into lines of a given width: where Unicode's line breaking
// rules (UAX #14) let a line end, so words stay whole, Chinese, Japanese and Korean break
// between characters, and closing punctuation (。，、！？）」 and the like), even after spaces,
// never starts a line.
namespace LineBreaker {

struct Line
{
    size_t begin;
    size_t end; // past the last character drawn: the spaces that ended the line are left out
};

// Spaces that are dropped where a line breaks at them.
bool isBreakingSpace(char32_t c);
// Characters shown twice as wide as a letter (East Asian wide and full-width ones).
bool isCJK(char32_t c);
// Punctuation that must not start a line (closing brackets and quotes, full stops, commas,
// exclamation and question marks, ellipses, small kana and iteration marks).
bool isClosingPunctuation(char32_t c);

// For each position 0..text.size(), whether a line may end before it, and where it must.
std::vector<UnicodeBreaks::Boundary> opportunities(const std::u32string& text);

// The lines of one paragraph, each code point as wide as its advance (a code point that
// continues a character usually has none). A line ends at the last place the rules allow that
// keeps it within maxWidth, and wherever the rules demand a break. A stretch the rules give no
// place to break in that is wider than the line is broken all the same, between whole
// characters: between its words where it has spaces (keeping each word whole, even if closing
// punctuation then starts the next line), else inside the word, not before closing
// punctuation where that can be helped. Always at least one line; a line holds at least one
// character.
std::vector<Line> wrap(const std::u32string& text, const std::vector<double>& advances, double maxWidth);

// UTF-8 text with a line feed wherever a line of `columns` would end, for places that show text
// unwrapped (a system message box): a wide character takes two columns, the rest one. Line feeds
// already in the text stay; bytes that are not UTF-8 pass through as one column each.
std::string wrapToColumns(const std::string& utf8, int columns);

} // namespace LineBreaker

} // namespace engine
