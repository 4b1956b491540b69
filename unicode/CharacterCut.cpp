#include "unicode/CharacterCut.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

namespace unicodetext {

size_t characterCut(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text.size();
    UErrorCode status = U_ZERO_ERROR;
    UText* utf8 = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    UBreakIterator* characters = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status))
        ubrk_setUText(characters, utf8, &status);
    size_t keep = 0;
    if (U_SUCCESS(status)) {
        // The last boundary at or before maxBytes (UTF-8 text is indexed by its bytes). Walked
        // to from the start: asked from an offset inside a code point, ICU looks before it.
        for (int32_t at = ubrk_first(characters); at != UBRK_DONE && static_cast<size_t>(at) <= maxBytes;
             at = ubrk_next(characters))
            keep = static_cast<size_t>(at);
    }
    ubrk_close(characters);
    utext_close(utf8);
    return keep;
}

} // namespace unicodetext
