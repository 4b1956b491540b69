#include "engine/2d/text/LineBreaker.h"

namespace engine::LineBreaker {

bool isBreakingSpace(char32_t c)
{
    return c == ' ' || c == '\t' || c == 0x3000;
}

bool isCJK(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FA1F);
}

bool isClosingPunctuation(char32_t c)
{
    switch (c) {
    case ')': case ']': case '}': case ',': case '.': case '!': case '?': case ':': case ';':
    case 0x2026: // …
    case 0x3001: // 、
    case 0x3002: // 。
    case 0x3009: // 〉
    case 0x300B: // 》
    case 0x300D: // 」
    case 0x300F: // 』
    case 0x3011: // 】
    case 0x3015: // 〕
    case 0x3017: // 〗
    case 0xFF01: // ！
    case 0xFF09: // ）
    case 0xFF0C: // ，
    case 0xFF0E: // ．
    case 0xFF1A: // ：
    case 0xFF1B: // ；
    case 0xFF1F: // ？
    case 0xFF3D: // ］
    case 0xFF5D: // ｝
        return true;
    default:
        return false;
    }
}

std::vector<Line> wrap(const std::u32string& text, const std::vector<double>& advances, double maxWidth)
{
    const size_t n = text.size();
    // The spaces at a break are dropped, so the next line starts at the first character after
    // them: nextVisible[i] is that character's index (n when only spaces follow).
    std::vector<size_t> nextVisible(n + 1, n);
    for (size_t i = n; i-- > 0;)
        nextVisible[i] = isBreakingSpace(text[i]) ? nextVisible[i + 1] : i;
    auto startsWithClosing = [&](size_t i) { return nextVisible[i] < n && isClosingPunctuation(text[nextVisible[i]]); };
    // A break may go before character i (0 < i <= n).
    auto mayBreakBefore = [&](size_t i) {
        if (startsWithClosing(i))
            return false;
        return isBreakingSpace(text[i - 1]) || isCJK(text[i - 1]) || (i < n && isCJK(text[i]));
    };
    auto trimmedEnd = [&](size_t begin, size_t end) {
        while (end > begin && isBreakingSpace(text[end - 1]))
            --end;
        return end;
    };

    std::vector<Line> lines;
    size_t lineStart = 0;
    do {
        // Take characters while they fit; remember the last place a break may go.
        size_t i = lineStart;
        size_t lastBreak = lineStart;
        double lineWidth = 0.0;
        while (i < n) {
            const double advance = i < advances.size() ? advances[i] : 0.0;
            if (lineWidth + advance > maxWidth && !isBreakingSpace(text[i]) && i > lineStart)
                break;
            lineWidth += advance;
            ++i;
            if (mayBreakBefore(i))
                lastBreak = i;
        }
        size_t end = i;
        if (i < n) {
            if (lastBreak > lineStart) {
                end = lastBreak; // between words
            } else {
                // A word wider than the line breaks anywhere, but not before closing punctuation.
                while (end > lineStart + 1 && startsWithClosing(end))
                    --end;
            }
        }
        lines.push_back({lineStart, trimmedEnd(lineStart, end)});
        lineStart = end;
        while (lineStart < n && isBreakingSpace(text[lineStart]))
            ++lineStart;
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
