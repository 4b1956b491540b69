/*
 * Parses Unicode's break test files into cases and renders results for failure messages. Each line
 * has its # comment cut off, and blank remainders are skipped. What is left is split into break
 * signs and hexadecimal code points. utf8Of turns the code points into bytes for the code under
 * test, and describeBreaks writes a result in the files' own notation.
 */
#include "tests/support/UnicodeBreakTestFile.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace engine_test {

std::string unicodeTestFilePath(const std::string& name)
{
    return "/usr/share/unicode/auxiliary/" + name;
}

std::vector<UnicodeBreakCase> readUnicodeBreakTests(const std::string& path)
{
    std::vector<UnicodeBreakCase> cases;
    std::ifstream in(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const size_t hash = line.find('#');
        // With no '#', find returns npos and substr keeps the whole line. Skipped lines are still
        // counted, so line always holds the file's line number.
        const std::string body = line.substr(0, hash);
        if (body.find_first_not_of(" \t") == std::string::npos)
            continue;
        UnicodeBreakCase c;
        c.line = number;
        if (hash != std::string::npos)
            c.comment = line.substr(hash + 1);
        std::istringstream words(body);
        std::string word;
        // Each word is either one of the two break signs or a hex code point, e.g. "0020" gives
        // U+0020. A word that is neither makes std::stoul throw.
        while (words >> word) {
            if (word == "\xC3\xB7") // ÷
                c.breakBefore.push_back(true);
            else if (word == "\xC3\x97") // ×
                c.breakBefore.push_back(false);
            else
                c.text.push_back(static_cast<char32_t>(std::stoul(word, nullptr, 16)));
        }
        // A line is kept only when there is one sign before each code point and one at the end;
        // for example, 2 code points need 3 signs.
        if (c.breakBefore.size() == c.text.size() + 1)
            cases.push_back(std::move(c));
    }
    return cases;
}

std::string utf8Of(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Code points below 0x800 take two bytes: U+00E9 gives 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string describeBreaks(const std::u32string& text, const std::vector<bool>& breaks)
{
    std::string out;
    // The loop runs one step past the last code point so that the final sign, entry text.size(),
    // is written. A shorter breaks vector simply leaves the missing signs out.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < breaks.size())
            out += breaks[i] ? "\xC3\xB7 " : "\xC3\x97 ";
        if (i < text.size()) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(text[i]));
            out += hex;
        }
    }
    return out;
}

} // namespace engine_test
