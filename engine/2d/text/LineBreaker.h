#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace engine {

// Where a paragraph of text breaks into lines of a given width: after spaces, and between
// characters of scripts that put no spaces between words (Chinese, Japanese, Korean), but
// never before closing punctuation, which must not start a line.
namespace LineBreaker {

struct Line
{
    size_t begin;
    size_t end; // past the last character drawn: the spaces that ended the line are left out
};

// Spaces a line may break after (and that are dropped at a break).
bool isBreakingSpace(char32_t c);
// Characters a line may break before or after.
bool isCJK(char32_t c);
// Closing punctuation (。，、！？）」 and the like): a line never starts with it.
bool isClosingPunctuation(char32_t c);

// The lines of one paragraph (no line feeds in it), each character as wide as its advance.
// A run wider than the line with no place to break breaks where it must, still keeping
// closing punctuation off the start of the next line where it can. Always at least one line.
std::vector<Line> wrap(const std::u32string& text, const std::vector<double>& advances, double maxWidth);

// UTF-8 text with a line feed wherever a line of `columns` would end, for places that show text
// unwrapped (a system message box): a wide character takes two columns, the rest one. Line feeds
// already in the text stay; bytes that are not UTF-8 pass through as one column each.
std::string wrapToColumns(const std::string& utf8, int columns);

} // namespace LineBreaker

} // namespace engine
