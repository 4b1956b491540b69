/*
 * Decodes UTF-8 into code points, asks UnicodeBreaks for character boundaries over them and maps
 * those boundaries back to byte offsets, which cut uses to truncate between characters. Because
 * decode turns any bad byte into a one-byte U+FFFD, ends records exactly one offset per code point
 * and the two indexings stay aligned.
 */
#include "engine/base/Graphemes.h"

#include <unicode/uchar.h>

#include "engine/base/UnicodeBreaks.h"

namespace engine {
namespace Graphemes {

char32_t decode(const std::string& text, size_t at, size_t* length)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t extra = 0;
    char32_t c = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        *length = 1;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
        // smallest is the least value this length may encode, and a smaller result is overlong.
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
        smallest = 0x10000;
    } else {
        *length = 1;
        return 0xFFFD;
    }
    if (at + extra >= text.size()) {
        *length = 1;
        return 0xFFFD;
    }
    for (size_t i = 1; i <= extra; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            *length = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, values past U+10FFFF and surrogates are refused one byte at a time: C0 80
    // decodes to 0, below 0x80, so it gives U+FFFD, and then the lone 0x80 gives a second one.
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        *length = 1;
        return 0xFFFD;
    }
    *length = extra + 1;
    return c;
}

std::vector<bool> starts(const std::u32string& text)
{
    const std::vector<UnicodeBreaks::Boundary> breaks = UnicodeBreaks::of(UnicodeBreaks::Kind::Character, text);
    std::vector<bool> out(text.size(), false);
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = breaks[i] != UnicodeBreaks::None;
    return out;
}

std::vector<size_t> ends(const std::string& text)
{
    std::u32string codePoints;
    std::vector<size_t> offsets; // where each code point starts
    for (size_t at = 0; at < text.size();) {
        size_t length = 1;
        codePoints.push_back(decode(text, at, &length));
        offsets.push_back(at);
        at += length;
    }
    const std::vector<bool> begins = starts(codePoints);
    std::vector<size_t> out;
    // Index 0 is skipped because a boundary before the first code point would be offset 0, which
    // ends nothing. The final end is appended below instead.
    for (size_t i = 1; i < begins.size(); ++i) {
        if (begins[i])
            out.push_back(offsets[i]);
    }
    if (!text.empty())
        out.push_back(text.size());
    return out;
}

std::string cut(const std::string& text, size_t maxBytes)
{
    // By the same boundaries as ends(), so a cut and a count never disagree (malformed bytes
    // included).
    if (text.size() <= maxBytes)
        return text;
    // keep stays 0 when even the first character exceeds maxBytes, which gives an empty string.
    // With ends {1, 2, 5} and maxBytes 4 it stops at 2.
    size_t keep = 0;
    for (size_t end : ends(text)) {
        if (end > maxBytes)
            break;
        keep = end;
    }
    return text.substr(0, keep);
}

bool isPictographic(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC);
}

} // namespace Graphemes
} // namespace engine
