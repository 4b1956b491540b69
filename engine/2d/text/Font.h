#pragma once

#include <string>

#include "engine/base/Ref.h"

namespace engine {

class FontAtlas;
class Texture2D;

enum class GlyphCollection
{
    DYNAMIC = 0,
    NEHE = 1,
    ASCII = 2,
    CUSTOM = 3,
};

// What a label draws its letters with: a font fills a font atlas with letter definitions and
// page textures and answers kerning. Bitmap fonts, character maps and TrueType fonts derive.
class Font : public Ref
{
public:
    ~Font() override;

    // A new atlas the caller owns; null when it cannot be built.
    virtual FontAtlas* createFontAtlas() = 0;
    // One int per letter (delete[] it), `count` set to the letters; null when there is nothing.
    virtual int* getHorizontalKerningForTextUTF16(const unsigned short* text, int& count) const = 0;
    // The custom glyphs when set, else the NEHE or ASCII text; null for DYNAMIC.
    virtual const char* getCurrentGlyphCollection() const;
    virtual int getFontMaxHeight() const { return 0; }
    virtual int getUTF16TextLength(const unsigned short* text) const;
    // A new UTF-16 copy (delete[] it) and its length; null when conversion fails.
    virtual unsigned short* getUTF16Text(const char* text, int& outNumLetters) const;
    // A new copy of units begin..end inclusive, zero-terminated; null for a bad range.
    virtual unsigned short* trimUTF16Text(const unsigned short* text, int newBegin, int newEnd) const;

    void setCurrentGlyphCollection(GlyphCollection glyphs, const char* customGlyphs = nullptr);
    GlyphCollection getGlyphCollection() const { return _usedGlyphs; }

protected:
    Font() = default;

    // The running context's content scale; 1 without a context.
    static float contentScale();
    // An image file's texture from the running context's cache; null without a context.
    static Texture2D* loadImage(const std::string& path);
    // A new array of one zero per letter of `text` (delete[] it), `count` set to the letters;
    // null with `count` 0 when there is no letter.
    static int* zeroKerning(const unsigned short* text, int& count);

    GlyphCollection _usedGlyphs = GlyphCollection::ASCII;
    char* _customGlyphs = nullptr; // owned; ends with two zero bytes
};

} // namespace engine
