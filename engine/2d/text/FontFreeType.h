#pragma once

#include <string>
#include <vector>

#include "engine/2d/text/Font.h"
#include "engine/base/Geometry.h"

struct FT_FaceRec_;
struct FT_StrokerRec_;

namespace engine {

// A TrueType or OpenType font opened with FreeType: renders single glyphs into 8-bit coverage
// bitmaps on demand, optionally as outlined two-channel bitmaps or as distance fields, and
// answers kerning, line height and ascender. A file's bytes are read once and shared by every
// size of it.
class FontFreeType : public Font
{
public:
    // The spread of a distance field on each side, in pixels.
    static constexpr int DistanceMapSpread = 3;

    // A new font (reference count 1, not autoreleased); null when the face cannot be opened.
    static FontFreeType* create(const std::string& fontName, int fontSize, GlyphCollection glyphs,
                                const char* customGlyphs, bool distanceFieldEnabled = false, int outline = 0);
    // Releases FreeType (the director's purge) once no font made from it is left; the next font
    // starts it again.
    static void shutdownFreeType();

    ~FontFreeType() override;

    // A new atlas over this font; the font's creation reference passes to the atlas.
    FontAtlas* createFontAtlas() override;
    int* getHorizontalKerningForTextUTF16(const unsigned short* text, int& outNumLetters) const override;
    // The face's line height in pixels.
    int getFontMaxHeight() const override;
    virtual int getFontAscender() const;

    // The glyph's coverage bitmap (outWidth x outHeight bytes, or two bytes a pixel with an
    // outline), its rectangle relative to the pen (origin y up from the baseline negated) and
    // advance; null when the letter has no image. Without an outline the bitmap stays valid
    // until the next call; with one the caller owns it and renderCharAt frees it.
    unsigned char* getGlyphBitmap(unsigned short theChar, long& outWidth, long& outHeight, Rect& outRect,
                                  int& xAdvance);
    // Writes a bitmap from getGlyphBitmap into a page of FontAtlas::kPageSize pixels a row at
    // (posX, posY), clipped to the page.
    void renderCharAt(unsigned char* dest, int posX, int posY, unsigned char* bitmap, long bitmapWidth,
                      long bitmapHeight);

    bool isDistanceFieldEnabled() const { return _distanceFieldEnabled; }
    int getOutlineSize() const { return _outlineSize; }
    const std::string& getFontName() const { return _fontName; }

    // A (width + 6) x (height + 6) distance field of a coverage bitmap (delete[] it).
    static unsigned char* makeDistanceMap(const unsigned char* img, long width, long height);

    // How many fonts share the bytes of a file; 0 when none are cached.
    static int getFontDataUseCount(const std::string& fontName);

protected:
    FontFreeType(bool distanceFieldEnabled, int outline);

    bool createFontObject(const std::string& fontName, int fontSize);

private:
    FT_FaceRec_* _fontRef = nullptr;
    FT_StrokerRec_* _stroker = nullptr;
    std::string _fontName;
    bool _distanceFieldEnabled = false;
    int _outlineSize = 0;
    bool _holdsFontData = false;
    std::vector<unsigned char> _glyphBuffer; // the last plain glyph, rows packed
};

} // namespace engine
