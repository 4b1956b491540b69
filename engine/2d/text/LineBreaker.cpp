#include "engine/2d/text/LineBreaker.h"

#include <unicode/uchar.h>

namespace engine::LineBreaker {

namespace {

bool isMandatoryBreak(char32_t c)
{
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK)) {
    case U_LB_MANDATORY_BREAK:
    case U_LB_CARRIAGE_RETURN:
    case U_LB_LINE_FEED:
    case U_LB_NEXT_LINE:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isBreakingSpace(char32_t c)
{
    // White space a line may end in, but not the no-break spaces (they hold words together) nor
    // the characters that end a line themselves.
    if (!u_isUWhiteSpace(static_cast<UChar32>(c)) || isMandatoryBreak(c))
        return false;
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK) != U_LB_GLUE;
}

bool isCJK(char32_t c)
{
    const int width = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

bool isClosingPunctuation(char32_t c)
{
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK)) {
    case U_LB_CLOSE_PUNCTUATION:
    case U_LB_CLOSE_PARENTHESIS:
    case U_LB_EXCLAMATION:
    case U_LB_INFIX_NUMERIC:
    case U_LB_INSEPARABLE:
    case U_LB_NONSTARTER:
    case U_LB_CONDITIONAL_JAPANESE_STARTER:
        return true;
    default:
        return false;
    }
}

std::vector<UnicodeBreaks::Boundary> opportunities(const std::u32string& text)
{
    return UnicodeBreaks::of(UnicodeBreaks::Kind::Line, text);
}

std::vector<Line> wrap(const std::u32string& text, const std::vector<double>& advances, double maxWidth)
{
    using UnicodeBreaks::Boundary;
    const size_t n = text.size();
    const std::vector<Boundary> breaks = opportunities(text);
    std::vector<Boundary> characters; // asked for only when a stretch must be broken by force
    auto advance = [&](size_t i) { return i < advances.size() ? advances[i] : 0.0; };
    auto isSpace = [&](size_t i) { return i < n && isBreakingSpace(text[i]); };
    auto skipSpaces = [&](size_t i) {
        while (isSpace(i))
            ++i;
        return i;
    };
    // What a line [begin, end) shows: without the spaces and line separators that end it.
    auto trimmedEnd = [&](size_t begin, size_t end) {
        while (end > begin && (isBreakingSpace(text[end - 1]) || isMandatoryBreak(text[end - 1])))
            --end;
        return end;
    };

    std::vector<Line> lines;
    size_t lineStart = 0;
    do {
        // Take characters while what the line shows fits; remember the last place it may end.
        double width = 0.0;
        double shown = 0.0;
        size_t lastAllowed = lineStart;
        size_t end = n;
        size_t p = lineStart;
        bool forced = false;
        while (p < n) {
            width += advance(p);
            if (!isSpace(p))
                shown = width;
            ++p;
            if (shown > maxWidth) {
                forced = true;
                break;
            }
            if (breaks[p] == UnicodeBreaks::Mandatory && p < n) {
                lastAllowed = p;
                break;
            }
            if (breaks[p] != UnicodeBreaks::None)
                lastAllowed = p;
        }
        size_t next; // where the next line starts
        if (!forced) {
            end = p;
            next = p;
        } else if (lastAllowed > lineStart) {
            end = lastAllowed;
            next = lastAllowed;
        } else {
            // The characters up to p - 1 fit and the one before p does not: end the line between
            // two whole characters before it, in the best place there is.
            if (characters.empty())
                characters = UnicodeBreaks::of(UnicodeBreaks::Kind::Character, text);
            // The last place of each kind: between words; between words, closing punctuation
            // after; inside a word; and the first inside a word, closing punctuation after.
            size_t best[4] = {0, 0, 0, 0};
            for (size_t q = lineStart + 1; q < p; ++q) {
                if (characters[q] == UnicodeBreaks::None || isSpace(q - 1))
                    continue;
                const size_t after = skipSpaces(q);
                const bool closing = after < n && isClosingPunctuation(text[after]);
                if (isSpace(q))
                    best[closing ? 1 : 0] = q;
                else if (!closing)
                    best[2] = q;
                else if (best[3] == 0)
                    best[3] = q; // where all that follows closes, as little as may be goes first
            }
            end = 0;
            for (size_t tier : {0, 1, 2, 3}) {
                if (best[tier] != 0) {
                    end = best[tier];
                    break;
                }
            }
            if (end == 0) {
                // Not even the first character fits: it takes the line alone.
                end = lineStart + 1;
                while (end < n && characters[end] == UnicodeBreaks::None)
                    ++end;
            }
            next = skipSpaces(end);
        }
        lines.push_back({lineStart, trimmedEnd(lineStart, end)});
        lineStart = next;
    } while (lineStart < n);
    return lines;
}

std::string wrapToColumns(const std::string& utf8, int columns)
{
    std::string out;
    size_t paragraphStart = 0;
    while (paragraphStart <= utf8.size()) {
        size_t paragraphEnd = utf8.find('\n', paragraphStart);
        if (paragraphEnd == std::string::npos)
            paragraphEnd = utf8.size();
        // Each character with the byte it starts at, so the lines are cut from the bytes as they are.
        std::u32string text;
        std::vector<size_t> starts;
        for (size_t i = paragraphStart; i < paragraphEnd;) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            const size_t extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC0 && c < 0xE0 ? 1 : 0;
            char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
            bool whole = i + extra < paragraphEnd;
            for (size_t k = 1; whole && k <= extra; ++k) {
                const auto next = static_cast<unsigned char>(utf8[i + k]);
                whole = (next & 0xC0) == 0x80;
                cp = (cp << 6) | (next & 0x3F);
            }
            const size_t length = whole ? extra + 1 : 1;
            text.push_back(whole ? cp : c);
            starts.push_back(i);
            i += length;
        }
        starts.push_back(paragraphEnd);
        std::vector<double> advances;
        for (char32_t c : text)
            advances.push_back(isCJK(c) ? 2.0 : 1.0);
        bool first = true;
        for (const Line& line : wrap(text, advances, columns)) {
            if (!first)
                out += '\n';
            first = false;
            out.append(utf8, starts[line.begin], starts[line.end] - starts[line.begin]);
        }
        if (paragraphEnd == utf8.size())
            break;
        out += '\n';
        paragraphStart = paragraphEnd + 1;
    }
    return out;
}

} // namespace engine::LineBreaker
