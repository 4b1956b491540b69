#include "engine/2d/text/TextUtils.h"

#include <cstddef>

namespace engine {

namespace {

// Bytes of the character a lead byte starts; malformed leads count as one byte.
int leadLength(unsigned char b)
{
    if (b < 0xC0)
        return 1;
    if (b < 0xE0)
        return 2;
    if (b < 0xF0)
        return 3;
    if (b < 0xF8)
        return 4;
    if (b < 0xFC)
        return 5;
    if (b < 0xFE)
        return 6;
    return 1;
}

constexpr unsigned short kInvalid = 0xFFFF;

// Decodes the character at `p` (at most `avail` bytes before the end). Sets `used` to the
// bytes consumed; `cut` when the character runs into the end of the text.
unsigned short decodeOne(const unsigned char* p, long avail, int& used, bool& cut)
{
    const unsigned char lead = p[0];
    const int n = leadLength(lead);
    cut = false;
    if (n == 1) {
        used = 1;
        if (lead < 0x80)
            return lead;
        return kInvalid; // a continuation byte, 0xFE or 0xFF as lead
    }
    unsigned int cp = lead & (0x7Fu >> n);
    for (int k = 1; k < n; ++k) {
        if (k >= avail) {
            // The end of the text inside the character: the text ends here.
            used = k;
            cut = true;
            return kInvalid;
        }
        if ((p[k] & 0xC0) != 0x80) {
            // Only the broken start is replaced: the byte that broke it begins the next
            // character, so "caf\xE9 au" keeps its " au".
            used = k;
            return kInvalid;
        }
        cp = (cp << 6) | (p[k] & 0x3Fu);
    }
    used = n;
    return static_cast<unsigned short>(cp & 0xFFFFu);
}

} // namespace

unsigned short* utf8ToUtf16(const char* text, int length, int* count)
{
    if (count)
        *count = 0;
    if (!text)
        return nullptr;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    long end = 0;
    if (length < 0) {
        while (bytes[end])
            ++end;
    } else {
        while (end < length && bytes[end])
            ++end;
    }

    // First pass counts, second decodes; both stop at the same place.
    int units = 0;
    for (long i = 0; i < end;) {
        int used = 0;
        bool cut = false;
        decodeOne(bytes + i, end - i, used, cut);
        ++units;
        if (cut)
            break;
        i += used;
    }
    auto* out = new unsigned short[static_cast<size_t>(units) + 1];
    int u = 0;
    for (long i = 0; i < end && u < units;) {
        int used = 0;
        bool cut = false;
        out[u++] = decodeOne(bytes + i, end - i, used, cut);
        if (cut)
            break;
        i += used;
    }
    out[units] = 0;
    if (count)
        *count = units;
    return out;
}

int unicharToUtf8(unsigned int c, char* out)
{
    int n;
    unsigned char first;
    if (c < 0x80) {
        n = 1;
        first = 0;
    } else if (c < 0x800) {
        n = 2;
        first = 0xC0;
    } else if (c < 0x10000) {
        n = 3;
        first = 0xE0;
    } else if (c < 0x200000) {
        n = 4;
        first = 0xF0;
    } else if (c < 0x4000000) {
        n = 5;
        first = 0xF8;
    } else {
        n = 6;
        first = 0xFC;
    }
    if (out) {
        for (int i = n - 1; i > 0; --i) {
            out[i] = static_cast<char>((c & 0x3F) | 0x80);
            c >>= 6;
        }
        out[0] = static_cast<char>(c | first);
    }
    return n;
}

char* utf16ToUtf8(const unsigned short* text, int length, int* itemsRead, int* itemsWritten)
{
    if (itemsRead)
        *itemsRead = 0;
    if (itemsWritten)
        *itemsWritten = 0;
    if (!text)
        return nullptr;

    auto inRange = [&](int i) { return length < 0 ? text[i] != 0 : (i < length && text[i] != 0); };

    // Scan: validate pairs and size the output.
    int bytes = 0;
    int i = 0;
    while (inRange(i)) {
        const unsigned short c = text[i];
        unsigned int cp = c;
        if (c >= 0xDC00 && c <= 0xDFFF)
            return nullptr;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (!inRange(i + 1)) {
                // A high surrogate at the very end: only a caller counting what was read
                // gets the text before it.
                if (!itemsRead)
                    return nullptr;
                break;
            }
            const unsigned short low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF)
                return nullptr;
            cp = (static_cast<unsigned int>(c - 0xD800) << 10) + (low - 0xDC00u) + 0x10000u;
            ++i;
        }
        bytes += unicharToUtf8(cp, nullptr);
        ++i;
    }
    const int read = i;

    char* out = new char[static_cast<size_t>(bytes) + 1];
    char* p = out;
    for (int k = 0; k < read; ++k) {
        unsigned int cp = text[k];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            cp = ((cp - 0xD800u) << 10) + (text[k + 1] - 0xDC00u) + 0x10000u;
            ++k;
        }
        p += unicharToUtf8(cp, p);
    }
    *p = 0;
    if (itemsRead)
        *itemsRead = read;
    if (itemsWritten)
        *itemsWritten = bytes;
    return out;
}

int utf16Length(const unsigned short* text)
{
    if (!text)
        return 0;
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

bool isUnicodeSpace(unsigned short c)
{
    return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
           || c == 0x3000;
}

bool isCJKUnicode(unsigned short c)
{
    return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x2FF0 && c <= 0x30FF) || (c >= 0x3100 && c <= 0x31BF)
           || (c >= 0x31C0 && c <= 0x4DFF) || (c >= 0x4E00 && c <= 0x9FBF) || (c >= 0xAC00 && c <= 0xD7AF)
           || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F);
}

void trimUTF16Vector(std::vector<unsigned short>& text)
{
    while (!text.empty() && isUnicodeSpace(text.back()))
        text.pop_back();
}

int findLastNotChar(const std::vector<unsigned short>& text, unsigned short c)
{
    for (int i = static_cast<int>(text.size()) - 1; i >= 0; --i) {
        if (text[static_cast<size_t>(i)] != c)
            return i;
    }
    return -1;
}

} // namespace engine
