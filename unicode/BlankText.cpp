/*
 * Decides whether text draws nothing, judged per code point by ICU's Unicode properties; both
 * string forms call isBlankCodePoint on each code point and stop at the first one that draws.
 */
#include "unicode/BlankText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace unicodetext {

bool isBlankCodePoint(char32_t c)
{
    const auto cp = static_cast<UChar32>(c);
    // Values above 0x10FFFF are not code points at all, so they count as drawn.
    if (c > 0x10FFFF)
        return false;
    if (u_isUWhiteSpace(cp) || u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return true;
    const uint32_t category = U_GET_GC_MASK(cp);
    // The M mask covers every mark category (spacing, non-spacing and enclosing), and Cc is the
    // controls.
    return (category & (U_GC_CC_MASK | U_GC_M_MASK)) != 0;
}

bool isBlank(const std::u32string& text)
{
    for (char32_t c : text) {
        if (!isBlankCodePoint(c))
            return false;
    }
    return true;
}

bool isBlank(const std::string& utf8)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    if (utf8.size() > static_cast<size_t>(INT32_MAX))
        return false;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT moves i past one sequence and gives a negative c for malformed bytes, which
        // makes the text not blank.
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !isBlankCodePoint(static_cast<char32_t>(c)))
            return false;
    }
    return true;
}

} // namespace unicodetext
