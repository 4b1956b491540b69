#pragma once

#include <string>
#include <vector>

namespace engine_test {

// One line of one of Unicode's break test files (GraphemeBreakTest.txt, LineBreakTest.txt):
// code points with, before each and at the end, whether the rules divide the text there.
struct UnicodeBreakCase
{
    int line = 0;
    std::u32string text;
    std::vector<bool> breakBefore; // text.size() + 1 entries
    std::string comment;           // the rules the file names, for a failure's message
};

// Where Debian's unicode-data package keeps the files.
std::string unicodeTestFilePath(const std::string& name);

// The cases of one file; empty when it cannot be read.
std::vector<UnicodeBreakCase> readUnicodeBreakTests(const std::string& path);

// Code points as UTF-8.
std::string utf8Of(const std::u32string& text);

// The text's code points as U+XXXX, with a "÷" or "×" between them as `breaks` says.
std::string describeBreaks(const std::u32string& text, const std::vector<bool>& breaks);

} // namespace engine_test
