/*
 * Shared groundwork for every font kind: the running context's content scale, image loading
 * through its texture cache, zero-filled kerning arrays, the choice of glyph collection, and
 * UTF-16 length, conversion and trimming. The custom glyph text is an owned heap copy, freed by
 * the next setCurrentGlyphCollection call or the destructor, and getCurrentGlyphCollection prefers
 * it over the built-in collections.
 */
#include "engine/2d/text/Font.h"

#include <cstring>
#include <string>

#include "engine/2d/text/TextUtils.h"
#include "engine/base/EngineContext.h"
#include "engine/renderer/TextureCache.h"

namespace engine {

namespace {

const char* const kGlyphNEHE =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~ ";

// U+0022, U+0021, U+0023..U+007E, U+00A1..U+00FE, U+0020, as UTF-8.
const char* glyphASCII()
{
    // Built once on the first call and kept for the program's lifetime, so the returned pointer
    // stays valid between calls.
    static const std::string text = [] {
        std::string s = "\"!";
        for (unsigned c = 0x23; c <= 0x7E; ++c)
            s += static_cast<char>(c);
        for (unsigned c = 0xA1; c <= 0xFE; ++c) {
            char bytes[6];
            // Each of these code points takes two bytes in UTF-8, so `n` is the byte count written
            // into the buffer.
            const int n = unicharToUtf8(c, bytes);
            s.append(bytes, static_cast<size_t>(n));
        }
        s += ' ';
        return s;
    }();
    return text.c_str();
}

} // namespace

float Font::contentScale()
{
    EngineContext* context = EngineContext::get();
    return context ? context->getContentScaleFactor() : 1.0f;
}

Texture2D* Font::loadImage(const std::string& path)
{
    EngineContext* context = EngineContext::get();
    TextureCache* cache = context ? context->getTextureCache() : nullptr;
    return cache ? cache->addImage(path) : nullptr;
}

int* Font::zeroKerning(const unsigned short* text, int& count)
{
    // A null text counts as zero letters. For a three-letter text, `()` value-initialises the
    // array to three zeros.
    count = text ? utf16Length(text) : 0;
    return count > 0 ? new int[static_cast<size_t>(count)]() : nullptr;
}

Font::~Font()
{
    delete[] _customGlyphs;
}

const char* Font::getCurrentGlyphCollection() const
{
    // A custom copy wins over `_usedGlyphs`; CUSTOM or DYNAMIC without one falls to the default
    // case and returns null.
    if (_customGlyphs)
        return _customGlyphs;
    switch (_usedGlyphs) {
    case GlyphCollection::NEHE:
        return kGlyphNEHE;
    case GlyphCollection::ASCII:
        return glyphASCII();
    default:
        return nullptr;
    }
}

void Font::setCurrentGlyphCollection(GlyphCollection glyphs, const char* customGlyphs)
{
    // The old copy is always dropped first, so switching to NEHE or ASCII also discards any
    // earlier custom glyphs.
    delete[] _customGlyphs;
    _customGlyphs = nullptr;
    _usedGlyphs = glyphs;
    if (glyphs == GlyphCollection::NEHE || glyphs == GlyphCollection::ASCII)
        return;
    if (customGlyphs) {
        const size_t length = std::strlen(customGlyphs);
        // Two extra bytes for the two closing zeros: "abc" takes 5 bytes.
        _customGlyphs = new char[length + 2];
        std::memcpy(_customGlyphs, customGlyphs, length);
        _customGlyphs[length] = 0;
        _customGlyphs[length + 1] = 0;
    }
}

int Font::getUTF16TextLength(const unsigned short* text) const
{
    return utf16Length(text);
}

unsigned short* Font::getUTF16Text(const char* text, int& outNumLetters) const
{
    outNumLetters = 0;
    return utf8ToUtf16(text, -1, &outNumLetters);
}

unsigned short* Font::trimUTF16Text(const unsigned short* text, int newBegin, int newEnd) const
{
    // Requires 0 <= begin < end < length, so at least two units are kept; for a 5-unit text, begin
    // 1 and end 3 give a copy of 3 units plus a terminator.
    if (!text || newEnd < 1 || newBegin < 0 || newBegin >= newEnd || newEnd >= utf16Length(text))
        return nullptr;
    const int length = newEnd - newBegin + 1;
    auto* out = new unsigned short[static_cast<size_t>(length) + 1];
    std::memcpy(out, text + newBegin, static_cast<size_t>(length) * sizeof(unsigned short));
    out[length] = 0;
    return out;
}

} // namespace engine
