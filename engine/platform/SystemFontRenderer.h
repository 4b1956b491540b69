#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "engine/base/Data.h"
#include "engine/renderer/FontDefinition.h"

namespace engine {

// Draws text in installed fonts into premultiplied RGBA bitmaps: fonts found through
// fontconfig, text shaped by HarfBuzz (so a joined emoji, a skin tone, a flag or a letter with
// its marks is what the font draws for the sequence), glyphs drawn by FreeType, words wrapped
// to a width, lines aligned, an optional outline stroked with FreeType's stroker. A character
// the chosen font lacks (Chinese, mostly) is taken from the fallback font, an emoji from the
// colour emoji font (scaled to the text's size); a character no font has is one box. Main
// thread only.
class SystemFontRenderer
{
public:
    // The rounded bold face the game's labels ask for, which no Linux desktop has: it is drawn
    // in Comfortaa Bold, else DejaVu Sans Bold.
    static const char* const ROUNDED_BOLD_ALIAS;
    // Where glyphs missing from the chosen font come from.
    static const char* const FALLBACK_FAMILY;
    // The font of names that match nothing installed.
    static const char* const SYSTEM_FAMILY;
    // Where emoji no other font has come from, in colour, when it is installed.
    static const char* const EMOJI_FAMILY;

    struct FontFile
    {
        std::string path;
        int index = 0;
        bool operator<(const FontFile& o) const { return std::tie(path, index) < std::tie(o.path, o.index); }
    };

    // What the glyph cache keeps of drawn glyphs, in bytes: coverage bitmaps of outlines, and
    // colour pictures at their texts' sizes. A single one larger than its "kept" bound is drawn
    // and let go; the cache makes room before it grows past its bound, and is brought back
    // under it when a call ends.
    static constexpr size_t MAX_BITMAP_BYTES = 4 * 1024 * 1024;
    static constexpr size_t MAX_KEPT_BITMAP_BYTES = 256 * 1024;
    static constexpr size_t MAX_COLOUR_BYTES = 8 * 1024 * 1024;
    static constexpr size_t MAX_KEPT_PICTURE_BYTES = 1024 * 1024;
    // The sizes a colour font's pictures may honestly be drawn at; a font outside them, or
    // whose pictures do not load or are far larger than that size, is left out.
    static constexpr unsigned int MIN_PICTURE_PPEM = 8;
    static constexpr unsigned int MAX_PICTURE_PPEM = 512;

    static SystemFontRenderer* getInstance();
    static void destroyInstance();

    ~SystemFontRenderer();

    // The file drawn for a font name: the name's last path component without its extension,
    // through the alias table, as a PostScript or family name; else the system font. An empty
    // path when fontconfig finds nothing at all.
    FontFile fontFileFor(const std::string& fontName);
    FontFile fallbackFontFile();
    // How many questions fontconfig was asked: answers are kept, so tests can see a name
    // looked up once.
    size_t fontconfigQueries() const;

    // See Device::getTextureDataForText. Bitmaps wider or taller than `maxSide` are refused.
    Data render(const char* text, const FontDefinition& definition, uint8_t align, int maxSide, int& width,
                int& height);
    // The size of the bitmap render would draw, without drawing it: false where render fails for
    // the text or font (not for the size).
    bool measure(const char* text, const FontDefinition& definition, int& width, int& height);
    // How many glyphs were loaded from their fonts: each glyph of a font at a pixel size is
    // loaded once and kept (a bounded number of them), so tests can see it drawn again for free.
    size_t glyphLoads() const;
    // The most glyphs ever kept at once: the bound holds within one text too.
    size_t mostKeptGlyphs() const;
    // The bytes of drawn glyphs kept now, and the most ever kept at once.
    size_t keptBitmapBytes() const;
    size_t mostKeptBitmapBytes() const;
    size_t keptColourBytes() const;
    size_t mostKeptColourBytes() const;

private:
    SystemFontRenderer();
    struct Impl;
    struct Layout;
    bool layOut(const char* text, const FontDefinition& definition, Layout& out);
    std::unique_ptr<Impl> _impl;
};

} // namespace engine
