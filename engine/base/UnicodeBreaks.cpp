#include "engine/base/UnicodeBreaks.h"

#include <unicode/ubrk.h>

namespace engine::UnicodeBreaks {

namespace {

// One iterator of each kind per thread, opened once: opening one loads ICU's rules, which costs
// far more than a label's text takes to walk.
struct Iterator
{
    UBreakIterator* iterator = nullptr;
    explicit Iterator(UBreakIteratorType type)
    {
        UErrorCode status = U_ZERO_ERROR;
        iterator = ubrk_open(type, "", nullptr, 0, &status);
        if (U_FAILURE(status))
            iterator = nullptr;
    }
    ~Iterator()
    {
        if (iterator)
            ubrk_close(iterator);
    }
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;
};

UBreakIterator* iteratorFor(Kind kind)
{
    thread_local Iterator characters(UBRK_CHARACTER);
    thread_local Iterator lines(UBRK_LINE);
    return kind == Kind::Character ? characters.iterator : lines.iterator;
}

} // namespace

std::vector<Boundary> of(Kind kind, const std::u32string& text)
{
    std::vector<Boundary> out(text.size() + 1, None);
    if (text.empty())
        return out;
    // ICU walks UTF-16: each unit's code point, to map its answers back.
    std::u16string units;
    units.reserve(text.size() + text.size() / 4);
    std::vector<uint32_t> codePointAt;
    codePointAt.reserve(text.size() + text.size() / 4 + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
            codePointAt.push_back(static_cast<uint32_t>(i));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
        codePointAt.push_back(static_cast<uint32_t>(i));
    }
    codePointAt.push_back(static_cast<uint32_t>(text.size()));

    UBreakIterator* iterator = iteratorFor(kind);
    UErrorCode status = U_ZERO_ERROR;
    if (iterator)
        ubrk_setText(iterator, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), &status);
    if (!iterator || U_FAILURE(status)) {
        // Without ICU's data, every code point stands alone, so text is still cut where it is valid.
        for (Boundary& b : out)
            b = Allowed;
        return out;
    }
    for (int32_t at = ubrk_first(iterator); at != UBRK_DONE; at = ubrk_next(iterator)) {
        const size_t unit = static_cast<size_t>(at);
        if (unit > units.size())
            break;
        const bool hard = kind == Kind::Line && ubrk_getRuleStatus(iterator) >= UBRK_LINE_HARD &&
                          ubrk_getRuleStatus(iterator) < UBRK_LINE_HARD_LIMIT;
        out[codePointAt[unit]] = hard ? Mandatory : Allowed;
    }
    out.front() = Allowed;
    if (out.back() == None)
        out.back() = Allowed;
    // The iterator must not keep a pointer into this call's text.
    static const UChar kNothing = 0;
    ubrk_setText(iterator, &kNothing, 0, &status);
    return out;
}

} // namespace engine::UnicodeBreaks
