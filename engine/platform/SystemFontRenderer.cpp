#include "engine/platform/SystemFontRenderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <hb-ft.h>
#include <hb.h>
#include <unicode/uchar.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/2d/text/LineBreaker.h"
#include "engine/base/Graphemes.h"
#include "engine/base/Log.h"
#include "unicode/BlankText.h"

namespace engine {

const char* const SystemFontRenderer::ROUNDED_BOLD_ALIAS = "ArialRoundedMTBold";
const char* const SystemFontRenderer::FALLBACK_FAMILY = "WenQuanYi Micro Hei";
const char* const SystemFontRenderer::SYSTEM_FAMILY = "DejaVu Sans";
const char* const SystemFontRenderer::EMOJI_FAMILY = "Noto Color Emoji";

namespace {

SystemFontRenderer* s_instance = nullptr;

struct AliasTarget
{
    const char* family;
    bool bold;
};

// Installed families standing in for names that only exist on the phone, best first.
const std::map<std::string, std::vector<AliasTarget>>& aliasTable()
{
    static const std::map<std::string, std::vector<AliasTarget>> table = {
        {SystemFontRenderer::ROUNDED_BOLD_ALIAS, {{"Comfortaa", true}, {"DejaVu Sans", true}}},
    };
    return table;
}

// Family names compare without case or spaces: "DejaVuSans" names "DejaVu Sans".
std::string squeeze(const std::string& name)
{
    std::string out;
    for (char c : name)
        if (c != ' ')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The last path component without its extension.
std::string baseFontName(const std::string& name)
{
    std::string base = name;
    const size_t slash = base.find_last_of('/');
    if (slash != std::string::npos)
        base = base.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        base = base.substr(0, dot);
    return base;
}

// UTF-8 to code points; a malformed sequence becomes U+FFFD and decoding goes on after it.
std::vector<char32_t> decodeUtf8(const char* text)
{
    std::vector<char32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const unsigned char c = *p;
        int extra;
        char32_t cp;
        if (c < 0x80) {
            extra = 0;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            out.push_back(0xFFFD);
            ++p;
            continue;
        }
        int i = 1;
        for (; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (i <= extra) {
            out.push_back(0xFFFD);
            p += i;
            continue;
        }
        out.push_back(cp);
        p += extra + 1;
    }
    return out;
}

// A glyph of a colour font (emoji), scaled from its font's own size to the text's:
// premultiplied RGBA rows.
struct ColourBitmap
{
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
    int left = 0; // from the pen
    int top = 0;  // above the baseline
};

// One glyph as shaped: which character it belongs to, where it goes.
struct Glyph
{
    size_t cluster; // the code point its character starts at
    FT_Face face;
    FT_UInt index;
    FT_Pos advance; // 26.6, as every position here
    FT_Pos xOffset = 0;
    FT_Pos yOffset = 0; // up
    // What it is drawn from is asked of the glyph cache again when drawn: a text of more glyphs
    // than the cache keeps empties it on its way.
    bool drawn = false;    // whether it has an outline
    bool coloured = false; // whether it is a colour picture
};

// One loaded glyph at one pixel size: loading runs the font's hinting program, by far the
// dearest step of drawing text, so each is loaded once and kept.
struct GlyphKey
{
    FT_Face face;
    FT_UInt index;
    int pixelSize;
    bool operator<(const GlyphKey& o) const
    {
        return std::tie(face, index, pixelSize) < std::tie(o.face, o.index, o.pixelSize);
    }
};

struct LoadedGlyph
{
    FT_Pos advance = 0;
    FT_Glyph outline = nullptr;
};

// The colour picture's size at `scale`.
int scaledSide(unsigned int side, double scale)
{
    return std::max(1, static_cast<int>(std::lround(side * scale)));
}

// One pixel of a BGRA bitmap scaled by `scale` (below 1: the average of the source pixels it
// covers), as premultiplied RGBA.
void sampleColour(const FT_Bitmap& bitmap, double scale, int x, int y, unsigned char out[4])
{
    const double step = 1.0 / scale;
    const int y0 = std::min(static_cast<int>(bitmap.rows) - 1, static_cast<int>(y * step));
    const int y1 = std::min(static_cast<int>(bitmap.rows), std::max(y0 + 1, static_cast<int>((y + 1) * step)));
    const int x0 = std::min(static_cast<int>(bitmap.width) - 1, static_cast<int>(x * step));
    const int x1 = std::min(static_cast<int>(bitmap.width), std::max(x0 + 1, static_cast<int>((x + 1) * step)));
    unsigned int sum[4] = {0, 0, 0, 0};
    unsigned int count = 0;
    for (int sy = y0; sy < y1; ++sy) {
        const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(sy) * bitmap.pitch;
        for (int sx = x0; sx < x1; ++sx) {
            const unsigned char* p = row + static_cast<ptrdiff_t>(sx) * 4;
            sum[0] += p[2]; // BGRA to RGBA
            sum[1] += p[1];
            sum[2] += p[0];
            sum[3] += p[3];
            ++count;
        }
    }
    for (int c = 0; c < 4; ++c)
        out[c] = static_cast<unsigned char>(count ? (sum[c] + count / 2) / count : 0);
}

bool isColourBitmap(const FT_Bitmap& bitmap)
{
    return bitmap.pixel_mode == FT_PIXEL_MODE_BGRA && bitmap.width > 0 && bitmap.rows > 0 && bitmap.buffer;
}

// The BGRA bitmap of a colour glyph scaled by `scale`, as premultiplied RGBA.
std::shared_ptr<ColourBitmap> scaledColour(const FT_Bitmap& bitmap, int left, int top, double scale)
{
    if (!isColourBitmap(bitmap) || !(scale > 0))
        return nullptr;
    auto out = std::make_shared<ColourBitmap>();
    out->width = scaledSide(bitmap.width, scale);
    out->height = scaledSide(bitmap.rows, scale);
    out->left = static_cast<int>(std::lround(left * scale));
    out->top = static_cast<int>(std::lround(top * scale));
    out->pixels.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 4, 0);
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x)
            sampleColour(bitmap, scale, x, y,
                         out->pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(out->width) + static_cast<size_t>(x)) * 4);
    return out;
}

// Draws one premultiplied pixel over another.
void blendPixel(unsigned char* d, const unsigned char* s)
{
    if (s[3] == 0)
        return;
    const unsigned int keep = 255 - s[3];
    for (int c = 0; c < 4; ++c)
        d[c] = static_cast<unsigned char>(std::min(255u, s[c] + (d[c] * keep + 127) / 255));
}

// Draws a premultiplied colour bitmap over premultiplied RGBA pixels.
void blendColour(unsigned char* pixels, int width, int height, const ColourBitmap& bitmap, int left, int top)
{
    for (int row = 0; row < bitmap.height; ++row) {
        const int y = top + row;
        if (y < 0 || y >= height)
            continue;
        for (int col = 0; col < bitmap.width; ++col) {
            const int x = left + col;
            if (x < 0 || x >= width)
                continue;
            blendPixel(pixels + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4,
                       bitmap.pixels.data() + (static_cast<size_t>(row) * static_cast<size_t>(bitmap.width) + static_cast<size_t>(col)) * 4);
        }
    }
}

// Draws a colour glyph too large to keep straight from its font's bitmap, scaling as it goes:
// only the pixels inside the text's bitmap are ever made.
void blendScaledColour(unsigned char* pixels, int width, int height, const FT_Bitmap& bitmap, double scale, int left,
                       int top)
{
    const int outW = scaledSide(bitmap.width, scale);
    const int outH = scaledSide(bitmap.rows, scale);
    const int rowBegin = std::max(0, -top);
    const int rowEnd = std::min(outH, height - top);
    const int colBegin = std::max(0, -left);
    const int colEnd = std::min(outW, width - left);
    unsigned char s[4];
    for (int row = rowBegin; row < rowEnd; ++row)
        for (int col = colBegin; col < colEnd; ++col) {
            sampleColour(bitmap, scale, col, row, s);
            blendPixel(pixels + (static_cast<size_t>(top + row) * static_cast<size_t>(width) + static_cast<size_t>(left + col)) * 4, s);
        }
}

// Code points a font may leave out of its map yet still shape (it hides them): joiners,
// variation selectors, tag letters.
bool isDefaultIgnorable(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Whether a character (its code points from `begin` to `end`) is drawn as a picture where a
// colour font has it: one shown as a picture by default (unless U+FE0E asks for text), one
// U+FE0F asks for, a flag, a keycap, a skin-toned one, a joined sequence of pictures.
bool wantsPicture(const std::vector<char32_t>& chars, size_t begin, size_t end)
{
    const auto first = static_cast<UChar32>(chars[begin]);
    bool keycap = false;
    bool joined = false;
    for (size_t i = begin + 1; i < end; ++i) {
        keycap = keycap || chars[i] == 0x20E3;
        joined = joined || chars[i] == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(chars[i]), UCHAR_EMOJI_MODIFIER);
    }
    const bool flag = u_hasBinaryProperty(first, UCHAR_REGIONAL_INDICATOR);
    if (!keycap && !flag && !Graphemes::isPictographic(chars[begin]))
        return false;
    const char32_t next = end - begin > 1 ? chars[begin + 1] : 0;
    if (next == 0xFE0E)
        return false;
    return next == 0xFE0F || keycap || flag || joined || u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION);
}

// A glyph drawn at one fraction of a pixel: the same letters come back at the same fractions
// often enough that drawing each once pays.
struct BitmapKey
{
    FT_Glyph outline;
    long shift; // 26.6, 0..63
    bool operator<(const BitmapKey& o) const { return std::tie(outline, shift) < std::tie(o.outline, o.shift); }
};

struct Line
{
    size_t begin;
    size_t end; // past the last glyph drawn
    double width;
    double ascent;
    double height;
};

// Draws one coverage bitmap in a colour over premultiplied RGBA pixels.
void blendCoverage(unsigned char* pixels, int width, int height, const FT_Bitmap& bitmap, int left, int top,
                   const Color3B& colour)
{
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return;
    for (unsigned int row = 0; row < bitmap.rows; ++row) {
        const int y = top + static_cast<int>(row);
        if (y < 0 || y >= height)
            continue;
        const unsigned char* src = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        for (unsigned int col = 0; col < bitmap.width; ++col) {
            const int x = left + static_cast<int>(col);
            const unsigned int c = src[col];
            if (x < 0 || x >= width || c == 0)
                continue;
            unsigned char* d = pixels + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            const unsigned int keep = 255 - c;
            d[0] = static_cast<unsigned char>((colour.r * c + d[0] * keep + 127) / 255);
            d[1] = static_cast<unsigned char>((colour.g * c + d[1] * keep + 127) / 255);
            d[2] = static_cast<unsigned char>((colour.b * c + d[2] * keep + 127) / 255);
            d[3] = static_cast<unsigned char>((255 * c + d[3] * keep + 127) / 255);
        }
    }
}

// A constraint side: the float truncated to whole pixels, nothing for non-positive or absurd
// values.
long long constraintSide(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 2147483648.0f)
        return 2147483648LL;
    return static_cast<long long>(value);
}

} // namespace

struct SystemFontRenderer::Impl
{
    // Names a program draws in are few; the bound only guards against one that makes up new
    // names forever.
    static constexpr size_t MAX_CACHED_NAMES = 64;

    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    std::map<FontFile, FT_Face> faces;
    // Every label render asks for its font: fontconfig's answer, including "nothing", is
    // kept per requested name, as the configuration never changes under us.
    std::map<std::string, FontFile> filesByName;
    FontFile fallbackFile;
    bool fallbackResolved = false;
    FontFile emojiFile;
    bool emojiResolved = false;
    size_t queries = 0;
    // Bounded: a text of new characters at ever new sizes empties it rather than grows it.
    static constexpr size_t MAX_CACHED_GLYPHS = 4096;
    std::map<GlyphKey, LoadedGlyph> glyphs;
    size_t glyphLoads = 0;
    size_t mostKeptGlyphs = 0;
    // The colour pictures scaled to their texts' sizes, bounded by their pixels; a picture
    // larger than a kept one may be is drawn straight from its font and not kept.
    std::map<GlyphKey, std::shared_ptr<ColourBitmap>> pictures;
    size_t colourBytes = 0;
    size_t mostColourBytes = 0;
    // Drawn glyphs of the kept outlines (so emptied with them), bounded by their pixels.
    std::map<BitmapKey, FT_Glyph> bitmaps;
    size_t bitmapBytes = 0;
    size_t mostBitmapBytes = 0;
    // Each face's shaper, at the size it was last asked for.
    std::map<FT_Face, hb_font_t*> shapers;
    hb_buffer_t* buffer = nullptr;
    bool emojiFaceResolved = false;
    FT_Face emojiFaceValue = nullptr;

    ~Impl()
    {
        dropGlyphs();
        if (buffer)
            hb_buffer_destroy(buffer);
        for (auto& entry : shapers)
            hb_font_destroy(entry.second); // before the faces it refers to
        for (auto& entry : faces)
            if (entry.second)
                FT_Done_Face(entry.second);
        if (library)
            FT_Done_FreeType(library);
        if (config)
            FcConfigDestroy(config);
    }

    hb_font_t* shaper(FT_Face face, int pixelSize)
    {
        auto it = shapers.find(face);
        if (it == shapers.end()) {
            hb_face_t* hbFace = hb_ft_face_create_referenced(face);
            hb_font_t* font = hb_font_create(hbFace);
            hb_face_destroy(hbFace);
            it = shapers.emplace(face, font).first;
        }
        // Positions come back in 26.6 pixels, as FreeType's.
        const int scale = pixelSize * 64;
        int x = 0, y = 0;
        hb_font_get_scale(it->second, &x, &y);
        if (x != scale || y != scale)
            hb_font_set_scale(it->second, scale, scale);
        return it->second;
    }

    // The best installed face of a family; with `exact` only when its family really is that
    // one (fontconfig otherwise answers every question with something).
    bool matchFamily(const std::string& family, bool bold, bool exact, FontFile* out)
    {
        if (!config)
            return false;
        ++queries;
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match)
            return false;

        bool ok = !exact;
        FcChar8* name = nullptr;
        for (int i = 0; exact && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
            ok = ok || squeeze(reinterpret_cast<const char*>(name)) == squeeze(family);
        int weight = 0;
        if (ok && exact && bold && FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch)
            ok = weight >= FC_WEIGHT_BOLD;
        FcChar8* file = nullptr;
        int index = 0;
        if (ok && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            out->path = reinterpret_cast<const char*>(file);
            out->index = index;
        } else {
            ok = false;
        }
        FcPatternDestroy(match);
        return ok;
    }

    // A face whose PostScript name is exactly `name` ("DejaVuSans-Bold").
    bool matchPostScriptName(const std::string& name, FontFile* out)
    {
        if (!config)
            return false;
        ++queries;
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
        FcFontSet* set = FcFontList(config, pattern, objects);
        bool ok = false;
        if (set && set->nfont > 0) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(set->fonts[0], FC_FILE, 0, &file) == FcResultMatch) {
                FcPatternGetInteger(set->fonts[0], FC_INDEX, 0, &index);
                out->path = reinterpret_cast<const char*>(file);
                out->index = index;
                ok = true;
            }
        }
        if (set)
            FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        return ok;
    }

    // The file for a name, asked of fontconfig; see fontFileFor.
    FontFile resolve(const std::string& fontName)
    {
        FontFile file;
        const std::string name = baseFontName(fontName);
        if (!name.empty()) {
            auto alias = aliasTable().find(name);
            if (alias != aliasTable().end()) {
                for (const AliasTarget& target : alias->second)
                    if (matchFamily(target.family, target.bold, true, &file))
                        return file;
            }
            if (matchPostScriptName(name, &file) || matchFamily(name, false, true, &file))
                return file;
        }
        if (matchFamily(SYSTEM_FAMILY, false, true, &file) || matchFamily("sans-serif", false, false, &file))
            return file;
        return FontFile();
    }

    // The kept answer for a name; the reference holds until the next call.
    const FontFile& fileFor(const std::string& fontName)
    {
        auto it = filesByName.find(fontName);
        if (it != filesByName.end())
            return it->second;
        if (filesByName.size() >= MAX_CACHED_NAMES)
            filesByName.clear();
        return filesByName.emplace(fontName, resolve(fontName)).first->second;
    }

    // The colour font emoji are drawn in: the usual one by name, else any colour font.
    const FontFile& emoji()
    {
        if (!emojiResolved) {
            emojiResolved = true;
            if (!matchFamily(EMOJI_FAMILY, false, true, &emojiFile) && config) {
                ++queries;
                emojiFile = FontFile();
                FcPattern* pattern = FcPatternCreate();
                FcPatternAddBool(pattern, FC_COLOR, FcTrue);
                FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
                FcFontSet* set = FcFontList(config, pattern, objects);
                FcChar8* file = nullptr;
                int index = 0;
                if (set && set->nfont > 0 && FcPatternGetString(set->fonts[0], FC_FILE, 0, &file) == FcResultMatch) {
                    FcPatternGetInteger(set->fonts[0], FC_INDEX, 0, &index);
                    emojiFile.path = reinterpret_cast<const char*>(file);
                    emojiFile.index = index;
                }
                if (set)
                    FcFontSetDestroy(set);
                FcObjectSetDestroy(objects);
                FcPatternDestroy(pattern);
            }
        }
        return emojiFile;
    }

    const FontFile& fallback()
    {
        if (!fallbackResolved) {
            if (!matchFamily(FALLBACK_FAMILY, false, true, &fallbackFile))
                fallbackFile = FontFile();
            fallbackResolved = true;
        }
        return fallbackFile;
    }

    // The colour face emoji are drawn from, at its own (largest) size, or null: none is
    // installed, or its sizes cannot be trusted (a damaged file), which is said once.
    FT_Face emojiFace()
    {
        if (emojiFaceResolved)
            return emojiFaceValue;
        emojiFaceResolved = true;
        const FontFile& file = emoji();
        FT_Face candidate = face(file);
        if (!candidate)
            return nullptr;
        const char* fault = nullptr;
        if (!FT_HAS_COLOR(candidate) || candidate->num_fixed_sizes <= 0 ||
            FT_Select_Size(candidate, candidate->num_fixed_sizes - 1) != 0)
            fault = "it has no colour pictures at a size";
        else if (candidate->size->metrics.y_ppem < MIN_PICTURE_PPEM || candidate->size->metrics.y_ppem > MAX_PICTURE_PPEM)
            fault = "its pictures' size is out of range";
        else {
            // One picture as a sample: it must load, and be about as large as its size says.
            const FT_UInt sample = FT_Get_Char_Index(candidate, 0x1F642);
            if (sample == 0 || FT_Load_Glyph(candidate, sample, FT_LOAD_COLOR) != 0 ||
                !isColourBitmap(candidate->glyph->bitmap))
                fault = "its pictures cannot be read";
            else if (!pictureFits(candidate, candidate->glyph->bitmap))
                fault = "its pictures are larger than its size";
        }
        if (fault) {
            log("emoji font %s is left out: %s", file.path.c_str(), fault);
            return nullptr;
        }
        emojiFaceValue = candidate;
        return emojiFaceValue;
    }

    // Whether a colour bitmap is no more than a few times its strike's size (wide pictures,
    // such as a family, are wider than tall).
    static bool pictureFits(FT_Face face, const FT_Bitmap& bitmap)
    {
        const unsigned int ppem = face->size->metrics.y_ppem;
        return bitmap.rows <= 2 * ppem && bitmap.width <= 4 * ppem;
    }

    void dropBitmaps()
    {
        for (auto& entry : bitmaps)
            if (entry.second)
                FT_Done_Glyph(entry.second);
        bitmaps.clear();
        bitmapBytes = 0;
    }

    void dropPictures()
    {
        pictures.clear();
        colourBytes = 0;
    }

    // What one call took beyond the bounds is given back when it ends.
    void trim()
    {
        if (bitmapBytes > MAX_BITMAP_BYTES)
            dropBitmaps();
        if (colourBytes > MAX_COLOUR_BYTES)
            dropPictures();
    }

    // The outline drawn at `shift` (26.6) right of a whole pixel; null when it cannot be drawn.
    // A bitmap larger than a kept one may be is handed to the caller (`owned`) to free.
    FT_BitmapGlyph bitmap(FT_Glyph outline, FT_Pos shift, bool* owned)
    {
        *owned = false;
        const BitmapKey key{outline, static_cast<long>(shift)};
        auto it = bitmaps.find(key);
        if (it != bitmaps.end())
            return reinterpret_cast<FT_BitmapGlyph>(it->second);
        FT_Glyph glyph = nullptr;
        if (FT_Glyph_Copy(outline, &glyph) == 0) {
            FT_Vector offset{shift, 0};
            FT_Glyph_Transform(glyph, nullptr, &offset);
            if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
                FT_Done_Glyph(glyph);
                glyph = nullptr;
            }
        }
        size_t bytes = 64;
        if (glyph) {
            const FT_Bitmap& b = reinterpret_cast<FT_BitmapGlyph>(glyph)->bitmap;
            bytes += static_cast<size_t>(b.rows) * static_cast<size_t>(b.pitch < 0 ? -b.pitch : b.pitch);
        }
        if (bytes > MAX_KEPT_BITMAP_BYTES) {
            *owned = glyph != nullptr;
            return reinterpret_cast<FT_BitmapGlyph>(glyph);
        }
        // Room is made before it is kept, so the bound holds within a text.
        if (bitmapBytes + bytes > MAX_BITMAP_BYTES)
            dropBitmaps();
        bitmapBytes += bytes;
        mostBitmapBytes = std::max(mostBitmapBytes, bitmapBytes);
        bitmaps.emplace(key, glyph);
        return reinterpret_cast<FT_BitmapGlyph>(glyph);
    }

    // The colour picture of a glyph at a pixel size, scaled from the face's own size. Null
    // when it cannot be drawn, or (`direct`) when it is too large to keep: the face's glyph
    // slot then holds the picture at its own size, `scale` away from the text's, for the
    // caller to draw straight away.
    const ColourBitmap* picture(FT_Face face, FT_UInt index, int pixelSize, bool* direct, double* scale)
    {
        *direct = false;
        const GlyphKey key{face, index, pixelSize};
        auto it = pictures.find(key);
        if (it != pictures.end())
            return it->second.get();
        const double strike = face->size->metrics.y_ppem;
        if (!(strike > 0) || FT_Load_Glyph(face, index, FT_LOAD_COLOR) != 0 || !isColourBitmap(face->glyph->bitmap) ||
            !pictureFits(face, face->glyph->bitmap))
            return nullptr;
        *scale = pixelSize / strike;
        const FT_Bitmap& source = face->glyph->bitmap;
        const size_t bytes = static_cast<size_t>(scaledSide(source.width, *scale)) *
                             static_cast<size_t>(scaledSide(source.rows, *scale)) * 4;
        if (bytes > MAX_KEPT_PICTURE_BYTES) {
            *direct = true;
            return nullptr;
        }
        std::shared_ptr<ColourBitmap> made =
            scaledColour(source, face->glyph->bitmap_left, face->glyph->bitmap_top, *scale);
        if (!made)
            return nullptr;
        // Room is made before it is kept, so the bound holds within a text.
        if (colourBytes + made->pixels.size() > MAX_COLOUR_BYTES)
            dropPictures();
        colourBytes += made->pixels.size();
        mostColourBytes = std::max(mostColourBytes, colourBytes);
        return pictures.emplace(key, std::move(made)).first->second.get();
    }

    void dropGlyphs()
    {
        dropBitmaps();
        dropPictures();
        for (auto& entry : glyphs)
            if (entry.second.outline)
                FT_Done_Glyph(entry.second.outline);
        glyphs.clear();
    }

    // The outline glyph as drawn at the face's current pixel size, loaded on first use. Valid
    // until the next call, which may empty the cache to keep it bounded.
    const LoadedGlyph& glyph(FT_Face face, FT_UInt index, int pixelSize)
    {
        const GlyphKey key{face, index, pixelSize};
        auto it = glyphs.find(key);
        if (it != glyphs.end())
            return it->second;
        if (glyphs.size() >= MAX_CACHED_GLYPHS)
            dropGlyphs();
        mostKeptGlyphs = std::max(mostKeptGlyphs, glyphs.size() + 1);
        LoadedGlyph loaded;
        ++glyphLoads;
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) == 0) {
            loaded.advance = face->glyph->advance.x;
            if (FT_Get_Glyph(face->glyph, &loaded.outline) != 0)
                loaded.outline = nullptr;
        }
        return glyphs.emplace(key, loaded).first->second;
    }

    FT_Face face(const FontFile& file)
    {
        if (file.path.empty() || !library)
            return nullptr;
        auto it = faces.find(file);
        if (it != faces.end())
            return it->second;
        FT_Face face = nullptr;
        if (FT_New_Face(library, file.path.c_str(), file.index, &face) != 0)
            face = nullptr;
        faces.emplace(file, face); // a file that fails is not tried again
        return face;
    }
};

SystemFontRenderer* SystemFontRenderer::getInstance()
{
    if (!s_instance)
        s_instance = new SystemFontRenderer();
    return s_instance;
}

void SystemFontRenderer::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

SystemFontRenderer::SystemFontRenderer()
    : _impl(std::make_unique<Impl>())
{
    if (FT_Init_FreeType(&_impl->library) != 0)
        _impl->library = nullptr;
    // A configuration of our own, read now: FONTCONFIG_FILE decides which fonts exist.
    _impl->config = FcInitLoadConfigAndFonts();
}

SystemFontRenderer::~SystemFontRenderer() = default;

SystemFontRenderer::FontFile SystemFontRenderer::fontFileFor(const std::string& fontName)
{
    return _impl->fileFor(fontName);
}

SystemFontRenderer::FontFile SystemFontRenderer::fallbackFontFile()
{
    return _impl->fallback();
}

size_t SystemFontRenderer::fontconfigQueries() const
{
    return _impl->queries;
}

// A run of characters drawn from one face, shaped together: its code points and its glyphs.
struct Run
{
    size_t begin;
    size_t end;
    size_t firstGlyph;
    size_t endGlyph;
};

// The text's glyphs and lines as drawn at the definition's size and constraint.
struct SystemFontRenderer::Layout
{
    std::vector<Glyph> glyphs;
    std::vector<Run> runs;
    std::vector<Line> lines; // over code points
    int pixelSize = 0;
    long long constraintW = 0;
    long long constraintH = 0;
    long long textW = 0;
    long long textH = 0;
};

bool SystemFontRenderer::layOut(const char* text, const FontDefinition& definition, Layout& out)
{
    if (!text)
        return false;
    FT_Face primary = _impl->face(_impl->fileFor(definition._fontName));
    // A size past what a face can be set to would be drawn at another.
    if (!primary || definition._fontSize <= 0 || definition._fontSize > 0xFFFF)
        return false;
    FT_Face fallback = _impl->face(_impl->fallback());
    if (FT_Set_Pixel_Sizes(primary, 0, static_cast<FT_UInt>(definition._fontSize)) != 0)
        return false;
    if (fallback && fallback != primary && FT_Set_Pixel_Sizes(fallback, 0, static_cast<FT_UInt>(definition._fontSize)) != 0)
        fallback = nullptr;
    const int pixelSize = definition._fontSize;
    out.pixelSize = pixelSize;

    const std::vector<char32_t> chars = decodeUtf8(text);
    const size_t count = chars.size();
    // Characters as a reader sees them: each is drawn from one font, and one that no font has
    // is one box, however many code points make it.
    const std::vector<bool> starts = Graphemes::starts(std::u32string(chars.begin(), chars.end()));
    std::vector<size_t> characterStart(count, 0);
    for (size_t i = 0; i < count; ++i)
        characterStart[i] = starts[i] || i == 0 ? i : characterStart[i - 1];
    // A character made only of what draws nothing (a lone mark, a filler, tag letters) keeps its
    // advance but no ink, so text the names' blank rule calls empty is empty on screen too.
    std::vector<bool> inkless(count, true);
    for (size_t i = 0; i < count; ++i)
        if (!unicodetext::isBlankCodePoint(chars[i]))
            inkless[characterStart[i]] = false;

    FT_Face emoji = nullptr;
    bool emojiAsked = false;
    auto emojiFace = [&]() -> FT_Face {
        if (!emojiAsked) {
            emojiAsked = true;
            emoji = _impl->emojiFace();
            if (emoji == primary || emoji == fallback)
                emoji = nullptr;
        }
        return emoji;
    };
    auto has = [](FT_Face face, char32_t c) { return FT_Get_Char_Index(face, c) != 0; };
    // Whether a face has every code point of a character (those it may hide aside).
    auto covers = [&](FT_Face face, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            if (!has(face, chars[i]) && !isDefaultIgnorable(chars[i]))
                return false;
        return true;
    };
    hb_buffer_t* buffer = _impl->buffer ? _impl->buffer : (_impl->buffer = hb_buffer_create());
    // Kerning is left to the font's plain advances, as labels have always been set.
    static const hb_feature_t features[] = {{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END}};
    auto shape = [&](FT_Face face, size_t begin, size_t end) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_codepoints(buffer, reinterpret_cast<const hb_codepoint_t*>(chars.data()), static_cast<int>(count),
                                 static_cast<unsigned int>(begin), static_cast<int>(end - begin));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(_impl->shaper(face, pixelSize), buffer, features, 1);
    };
    // A character the face's cmap misses in part may still be shaped whole (a letter and its
    // mark composed into one glyph).
    auto shapesWhole = [&](FT_Face face, size_t begin, size_t end) {
        shape(face, begin, end);
        unsigned int n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
        for (unsigned int k = 0; k < n; ++k)
            if (info[k].codepoint == 0)
                return false;
        return n > 0;
    };
    // The face a character is drawn from: the text's, then the fallback, then the colour font
    // for pictures (first when U+FE0F asks for one); null when none has it.
    auto faceFor = [&](size_t begin, size_t end) -> FT_Face {
        const char32_t first = chars[begin];
        const bool picture = wantsPicture(chars, begin, end);
        FT_Face order[3] = {primary, fallback, nullptr};
        if ((picture || Graphemes::isPictographic(first)) && emojiFace()) {
            if (picture)
                order[0] = emoji, order[1] = primary, order[2] = fallback;
            else
                order[2] = emoji;
        }
        for (FT_Face f : order)
            if (f && covers(f, begin, end))
                return f;
        if (end - begin > 1)
            for (FT_Face f : order)
                if (f && shapesWhole(f, begin, end))
                    return f;
        for (FT_Face f : order)
            if (f && has(f, first))
                return f;
        return nullptr;
    };

    // ---- glyphs: characters grouped into runs of one face, each run shaped ----
    std::vector<Glyph>& glyphs = out.glyphs;
    glyphs.reserve(count);
    std::vector<FT_Pos> advances(count, 0); // each character's on its first code point
    auto addBox = [&](size_t at) {
        const LoadedGlyph& loaded = _impl->glyph(primary, 0, pixelSize);
        Glyph g{at, primary, 0, loaded.advance};
        g.drawn = loaded.outline != nullptr && !inkless[at];
        glyphs.push_back(g);
        advances[at] += loaded.advance;
        out.runs.push_back({at, at + 1, glyphs.size() - 1, glyphs.size()});
    };
    auto addRun = [&](FT_Face face, size_t begin, size_t end) {
        shape(face, begin, end);
        unsigned int n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
        const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &n);
        hb_font_t* font = _impl->shaper(face, pixelSize);
        const size_t firstGlyph = glyphs.size();
        for (unsigned int k = 0; k < n; ++k) {
            const size_t cluster = characterStart[std::min<size_t>(info[k].cluster, count - 1)];
            Glyph g{cluster, face, info[k].codepoint, position[k].x_advance};
            g.xOffset = position[k].x_offset;
            g.yOffset = position[k].y_offset;
            if (face == emoji) {
                g.coloured = g.index != 0;
            } else {
                const LoadedGlyph& loaded = _impl->glyph(face, g.index, pixelSize);
                g.drawn = loaded.outline != nullptr;
                // A glyph the shaper left where the font puts it takes the hinted advance, as
                // an unshaped one would.
                if (position[k].x_advance == hb_font_get_glyph_h_advance(font, g.index) && g.xOffset == 0 &&
                    g.yOffset == 0)
                    g.advance = loaded.advance;
            }
            if (inkless[cluster])
                g.coloured = g.drawn = false;
            advances[cluster] += g.advance;
            glyphs.push_back(g);
        }
        out.runs.push_back({begin, end, firstGlyph, glyphs.size()});
    };
    size_t runBegin = 0;
    FT_Face runFace = nullptr;
    auto closeRun = [&](size_t at) {
        if (runFace && at > runBegin)
            addRun(runFace, runBegin, at);
        runFace = nullptr;
    };
    for (size_t i = 0; i < count;) {
        size_t end = i + 1;
        while (end < count && !starts[end] && chars[end] != '\n')
            ++end;
        if (chars[i] == '\n') {
            closeRun(i);
        } else if (FT_Face face = faceFor(i, end)) {
            if (face != runFace) {
                closeRun(i);
                runFace = face;
                runBegin = i;
            }
        } else {
            closeRun(i);
            addBox(i);
        }
        i = end;
    }
    closeRun(count);

    // ---- measure: wrap each paragraph to the constraint ----
    const long long constraintW = constraintSide(definition._dimensions.width);
    const long long constraintH = constraintSide(definition._dimensions.height);
    const double maxLineWidth = constraintW > 0 ? static_cast<double>(constraintW) : 2147483648.0;
    const double maxParagraphHeight = constraintH > 0 ? static_cast<double>(constraintH) : 2147483648.0;

    // Lines are as tall as their fonts say, the tallest when a fallback glyph is on it; a colour
    // picture is scaled to the text's size and keeps the line's.
    const double primaryAscent = primary->size->metrics.ascender / 64.0;
    const double primaryHeight = primary->size->metrics.height / 64.0;
    std::vector<bool> fromFallback(count, false);
    for (const Glyph& g : glyphs)
        if (g.face != primary && g.face != emoji)
            fromFallback[g.cluster] = true;
    auto lineMetrics = [&](Line& line) {
        line.ascent = primaryAscent;
        line.height = primaryHeight;
        for (size_t i = line.begin; i < line.end; ++i)
            if (fromFallback[i]) {
                line.ascent = std::max(line.ascent, fallback->size->metrics.ascender / 64.0);
                line.height = std::max(line.height, fallback->size->metrics.height / 64.0);
                break;
            }
    };
    auto widthOf = [&](size_t begin, size_t end) {
        FT_Pos sum = 0;
        for (size_t i = begin; i < end; ++i)
            sum += advances[i];
        return sum / 64.0;
    };
    std::vector<Line>& lines = out.lines;
    size_t paragraphStart = 0;
    while (paragraphStart <= count) {
        size_t paragraphEnd = paragraphStart;
        while (paragraphEnd < count && chars[paragraphEnd] != '\n')
            ++paragraphEnd;

        std::u32string paragraphText(chars.begin() + static_cast<ptrdiff_t>(paragraphStart),
                                     chars.begin() + static_cast<ptrdiff_t>(paragraphEnd));
        std::vector<double> paragraphAdvances;
        paragraphAdvances.reserve(paragraphEnd - paragraphStart);
        for (size_t i = paragraphStart; i < paragraphEnd; ++i)
            paragraphAdvances.push_back(advances[i] / 64.0);
        std::vector<Line> paragraph;
        for (const LineBreaker::Line& span : LineBreaker::wrap(paragraphText, paragraphAdvances, maxLineWidth)) {
            Line line{paragraphStart + span.begin, paragraphStart + span.end, 0.0, 0.0, 0.0};
            line.width = widthOf(line.begin, line.end);
            lineMetrics(line);
            paragraph.push_back(line);
        }

        // Like any layout constrained in height, lines that do not fit are not measured (the
        // first always is).
        double used = 0.0;
        for (size_t k = 0; k < paragraph.size(); ++k) {
            if (k > 0 && used + paragraph[k].height > maxParagraphHeight)
                break;
            used += paragraph[k].height;
            lines.push_back(paragraph[k]);
        }
        paragraphStart = paragraphEnd + 1;
    }

    double widest = 0.0;
    double total = 0.0;
    for (const Line& line : lines) {
        widest = std::max(widest, line.width);
        total += line.height;
    }
    out.constraintW = constraintW;
    out.constraintH = constraintH;
    out.textW = static_cast<long long>(std::ceil(widest));
    out.textH = static_cast<long long>(std::ceil(total));
    return true;
}

bool SystemFontRenderer::measure(const char* text, const FontDefinition& definition, int& width, int& height)
{
    width = 0;
    height = 0;
    Layout layout;
    if (!layOut(text, definition, layout))
        return false;
    const bool stroke = definition._stroke._strokeEnabled && definition._stroke._strokeSize > 0.0f;
    if (stroke && !(definition._stroke._strokeSize <= 2147483647.0f))
        return false;
    const long long margin = stroke ? static_cast<long long>(std::ceil(definition._stroke._strokeSize)) : 0;
    const long long w = std::max(layout.constraintW, layout.textW) + 2 * margin;
    const long long h = std::max(layout.constraintH, layout.textH) + 2 * margin;
    if (w > 2147483647LL || h > 2147483647LL)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

size_t SystemFontRenderer::glyphLoads() const
{
    return _impl->glyphLoads;
}

size_t SystemFontRenderer::mostKeptGlyphs() const
{
    return _impl->mostKeptGlyphs;
}

size_t SystemFontRenderer::keptBitmapBytes() const
{
    return _impl->bitmapBytes;
}

size_t SystemFontRenderer::mostKeptBitmapBytes() const
{
    return _impl->mostBitmapBytes;
}

size_t SystemFontRenderer::keptColourBytes() const
{
    return _impl->colourBytes;
}

size_t SystemFontRenderer::mostKeptColourBytes() const
{
    return _impl->mostColourBytes;
}

Data SystemFontRenderer::render(const char* text, const FontDefinition& definition, uint8_t align, int maxSide,
                                int& width, int& height)
{
    width = 0;
    height = 0;
    Layout layout;
    if (!layOut(text, definition, layout))
        return Data();
    const std::vector<Glyph>& glyphs = layout.glyphs;
    const std::vector<Line>& lines = layout.lines;
    const long long constraintW = layout.constraintW;
    const long long constraintH = layout.constraintH;
    const long long textW = layout.textW;
    const long long textH = layout.textH;

    // ---- bitmap size ----
    const int vertical = (align >> 4) & 0x0F;
    const int horizontal = align & 0x0F;
    long long startV = 0;
    if (constraintH > textH) {
        if (vertical == 1)
            startV = 0;
        else if (vertical == 3)
            startV = (constraintH - textH) / 2;
        else
            startV = constraintH - textH;
    }
    const bool stroke = definition._stroke._strokeEnabled && definition._stroke._strokeSize > 0.0f;
    // Compared as a float first: a huge or infinite stroke has no integer to round to.
    if (stroke && !(definition._stroke._strokeSize <= static_cast<float>(maxSide)))
        return Data();
    const long long strokeCeil = stroke ? static_cast<long long>(std::ceil(definition._stroke._strokeSize)) : 0;
    const long long margin = strokeCeil;
    const long long bitmapW = (constraintW > textW ? constraintW : textW) + 2 * margin;
    const long long bitmapH = (constraintH > textH ? constraintH : textH) + 2 * margin;
    // Checked before anything is allocated: a texture larger than the GPU takes is useless.
    if (bitmapW <= 0 || bitmapH <= 0 || bitmapW > maxSide || bitmapH > maxSide)
        return Data();
    const size_t bytes = static_cast<size_t>(bitmapW) * static_cast<size_t>(bitmapH) * 4;
    auto* pixels = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (!pixels)
        return Data();

    // ---- draw: the whole outline first, then the whole fill over it ----
    FT_Stroker stroker = nullptr;
    if (stroke && FT_Stroker_New(_impl->library, &stroker) == 0)
        FT_Stroker_Set(stroker, static_cast<FT_Fixed>(definition._stroke._strokeSize * 32.0f), FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
    const double contentW = static_cast<double>(bitmapW - 2 * margin);
    const int w = static_cast<int>(bitmapW);
    const int h = static_cast<int>(bitmapH);

    // One glyph with its pen on the baseline: in pass 0 its outline's stroke, in pass 1 its
    // fill or its colour picture.
    auto drawGlyph = [&](const Glyph& g, FT_Pos pen, int baseline, int pass, const Color3B& colour) {
        const FT_Pos at = pen + g.xOffset;
        const int penX = static_cast<int>(at >> 6);
        const int penY = baseline - static_cast<int>((g.yOffset + 32) >> 6);
        if (g.coloured) {
            if (pass != 1)
                return;
            bool direct = false;
            double scale = 1.0;
            if (const ColourBitmap* picture = _impl->picture(g.face, g.index, layout.pixelSize, &direct, &scale))
                blendColour(pixels, w, h, *picture, penX + picture->left, penY - picture->top);
            else if (direct)
                blendScaledColour(pixels, w, h, g.face->glyph->bitmap, scale,
                                  penX + static_cast<int>(std::lround(g.face->glyph->bitmap_left * scale)),
                                  penY - static_cast<int>(std::lround(g.face->glyph->bitmap_top * scale)));
            return;
        }
        if (!g.drawn)
            return;
        // The faces are still at the layout's size, should the glyph have to load again.
        const FT_Glyph outline = _impl->glyph(g.face, g.index, layout.pixelSize).outline;
        if (!outline)
            return;
        if (pass == 1) {
            bool owned = false;
            if (FT_BitmapGlyph bitmap = _impl->bitmap(outline, at & 63, &owned)) {
                blendCoverage(pixels, w, h, bitmap->bitmap, penX + bitmap->left, penY - bitmap->top, colour);
                if (owned)
                    FT_Done_Glyph(reinterpret_cast<FT_Glyph>(bitmap));
            }
            return;
        }
        FT_Glyph glyph = nullptr;
        if (FT_Glyph_Copy(outline, &glyph) == 0) {
            FT_Vector shift{at & 63, 0};
            FT_Glyph_Transform(glyph, nullptr, &shift);
            FT_Glyph_Stroke(&glyph, stroker, 1);
            if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
                auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph);
                blendCoverage(pixels, w, h, bitmap->bitmap, penX + bitmap->left, penY - bitmap->top, colour);
            }
            FT_Done_Glyph(glyph);
        }
    };
    for (int pass = stroker ? 0 : 1; pass < 2; ++pass) {
        const Color3B colour = pass == 0 ? definition._stroke._strokeColor : definition._fontFillColor;
        double top = static_cast<double>(margin + startV);
        for (const Line& line : lines) {
            double x = static_cast<double>(margin);
            if (horizontal == 2)
                x += contentW - line.width;
            else if (horizontal == 3)
                x += (contentW - line.width) / 2.0;
            // Pen positions keep their fractions; each glyph is drawn at its own.
            FT_Pos pen = static_cast<FT_Pos>(std::lround(x * 64.0));
            const int baseline = static_cast<int>(std::lround(top + line.ascent));
            // Runs are in the text's order; a run's glyphs in the order they are set.
            for (const Run& run : layout.runs) {
                if (run.end <= line.begin || run.begin >= line.end)
                    continue;
                for (size_t k = run.firstGlyph; k < run.endGlyph; ++k) {
                    const Glyph& g = glyphs[k];
                    if (g.cluster < line.begin || g.cluster >= line.end)
                        continue;
                    drawGlyph(g, pen, baseline, pass, colour);
                    pen += g.advance;
                }
            }
            top += line.height;
        }
    }
    if (stroker)
        FT_Stroker_Done(stroker);
    _impl->trim();

    width = w;
    height = h;
    Data data;
    data.fastSet(pixels, static_cast<ssize_t>(bytes));
    return data;
}

} // namespace engine
