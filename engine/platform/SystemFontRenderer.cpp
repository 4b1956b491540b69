#include "engine/platform/SystemFontRenderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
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

// A glyph of a colour font (emoji), drawn once at its font's own size and scaled to the
// text's: premultiplied RGBA rows.
struct ColourBitmap
{
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
    int left = 0; // from the pen
    int top = 0;  // above the baseline
};

struct Glyph
{
    char32_t ch;
    FT_Face face;
    FT_UInt index;
    FT_Pos advance;     // 26.6
    // What it is drawn from is asked of the glyph cache again when drawn: a text of more glyphs
    // than the cache keeps empties it on its way.
    bool drawn;           // whether it has an outline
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
    std::shared_ptr<ColourBitmap> colour;
};

// The BGRA bitmap of a colour glyph scaled by `scale` (below 1: every target pixel averages
// the source pixels it covers), as premultiplied RGBA.
std::shared_ptr<ColourBitmap> scaledColour(const FT_Bitmap& bitmap, int left, int top, double scale)
{
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0 || !(scale > 0))
        return nullptr;
    auto out = std::make_shared<ColourBitmap>();
    out->width = std::max(1, static_cast<int>(std::lround(bitmap.width * scale)));
    out->height = std::max(1, static_cast<int>(std::lround(bitmap.rows * scale)));
    out->left = static_cast<int>(std::lround(left * scale));
    out->top = static_cast<int>(std::lround(top * scale));
    out->pixels.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 4, 0);
    const double step = 1.0 / scale;
    for (int y = 0; y < out->height; ++y) {
        const int y0 = static_cast<int>(y * step);
        const int y1 = std::min(static_cast<int>(bitmap.rows), std::max(y0 + 1, static_cast<int>((y + 1) * step)));
        for (int x = 0; x < out->width; ++x) {
            const int x0 = static_cast<int>(x * step);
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
            unsigned char* d = out->pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(out->width) + static_cast<size_t>(x)) * 4;
            for (int c = 0; c < 4; ++c)
                d[c] = static_cast<unsigned char>(count ? (sum[c] + count / 2) / count : 0);
        }
    }
    return out;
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
            const unsigned char* s = bitmap.pixels.data() + (static_cast<size_t>(row) * static_cast<size_t>(bitmap.width) + static_cast<size_t>(col)) * 4;
            if (s[3] == 0)
                continue;
            unsigned char* d = pixels + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            const unsigned int keep = 255 - s[3];
            for (int c = 0; c < 4; ++c)
                d[c] = static_cast<unsigned char>(std::min(255u, s[c] + (d[c] * keep + 127) / 255));
        }
    }
}

// Code points that only modify the picture before them: joiners, variation selectors, skin
// tones and tag letters. Drawn without shaping, an emoji is shown without them.
bool isEmojiModifier(char32_t c)
{
    return c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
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
    // The colour glyphs' pixels among them, bounded too.
    static constexpr size_t MAX_COLOUR_BYTES = 8 * 1024 * 1024;
    size_t colourBytes = 0;
    // Drawn glyphs of the kept outlines (so emptied with them), bounded by their pixels.
    static constexpr size_t MAX_BITMAP_BYTES = 4 * 1024 * 1024;
    std::map<BitmapKey, FT_Glyph> bitmaps;
    size_t bitmapBytes = 0;

    ~Impl()
    {
        dropGlyphs();
        for (auto& entry : faces)
            FT_Done_Face(entry.second);
        if (library)
            FT_Done_FreeType(library);
        if (config)
            FcConfigDestroy(config);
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

    void dropBitmaps()
    {
        for (auto& entry : bitmaps)
            if (entry.second)
                FT_Done_Glyph(entry.second);
        bitmaps.clear();
        bitmapBytes = 0;
    }

    // The outline drawn at `shift` (26.6) right of a whole pixel; null when it cannot be drawn.
    FT_BitmapGlyph bitmap(FT_Glyph outline, FT_Pos shift)
    {
        const BitmapKey key{outline, static_cast<long>(shift)};
        auto it = bitmaps.find(key);
        if (it != bitmaps.end())
            return reinterpret_cast<FT_BitmapGlyph>(it->second);
        // Each bitmap is drawn before the next is asked for, so the bound holds within a text.
        if (bitmapBytes > MAX_BITMAP_BYTES)
            dropBitmaps();
        FT_Glyph glyph = nullptr;
        if (FT_Glyph_Copy(outline, &glyph) == 0) {
            FT_Vector offset{shift, 0};
            FT_Glyph_Transform(glyph, nullptr, &offset);
            if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
                FT_Done_Glyph(glyph);
                glyph = nullptr;
            }
        }
        if (glyph) {
            const FT_Bitmap& b = reinterpret_cast<FT_BitmapGlyph>(glyph)->bitmap;
            bitmapBytes += static_cast<size_t>(b.rows) * static_cast<size_t>(b.pitch < 0 ? -b.pitch : b.pitch) + 64;
        }
        bitmaps.emplace(key, glyph);
        return reinterpret_cast<FT_BitmapGlyph>(glyph);
    }

    void dropGlyphs()
    {
        dropBitmaps();
        for (auto& entry : glyphs)
            if (entry.second.outline)
                FT_Done_Glyph(entry.second.outline);
        glyphs.clear();
        colourBytes = 0;
    }

    // The glyph as drawn at the face's current pixel size, loaded on first use. Valid until the
    // next call, which may empty the cache to keep it bounded.
    const LoadedGlyph& glyph(FT_Face face, FT_UInt index, int pixelSize)
    {
        const GlyphKey key{face, index, pixelSize};
        auto it = glyphs.find(key);
        if (it != glyphs.end())
            return it->second;
        if (glyphs.size() >= MAX_CACHED_GLYPHS || colourBytes > MAX_COLOUR_BYTES)
            dropGlyphs();
        mostKeptGlyphs = std::max(mostKeptGlyphs, glyphs.size() + 1);
        LoadedGlyph loaded;
        ++glyphLoads;
        if (FT_HAS_COLOR(face) && face->num_fixed_sizes > 0) {
            // A bitmap colour font has its pictures at one size: drawn at that size and scaled.
            const double strike = face->size->metrics.y_ppem;
            if (strike > 0 && FT_Load_Glyph(face, index, FT_LOAD_COLOR) == 0) {
                const double scale = pixelSize / strike;
                loaded.advance = static_cast<FT_Pos>(std::lround(face->glyph->advance.x * scale));
                loaded.colour = scaledColour(face->glyph->bitmap, face->glyph->bitmap_left, face->glyph->bitmap_top, scale);
                if (loaded.colour)
                    colourBytes += loaded.colour->pixels.size();
            }
        } else if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) == 0) {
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

// The text's glyphs and lines as drawn at the definition's size and constraint.
struct SystemFontRenderer::Layout
{
    std::vector<Glyph> glyphs;
    std::vector<Line> lines;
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
    if (!primary || definition._fontSize <= 0)
        return false;
    FT_Face fallback = _impl->face(_impl->fallback());
    if (FT_Set_Pixel_Sizes(primary, 0, static_cast<FT_UInt>(definition._fontSize)) != 0)
        return false;
    if (fallback && fallback != primary && FT_Set_Pixel_Sizes(fallback, 0, static_cast<FT_UInt>(definition._fontSize)) != 0)
        fallback = nullptr;
    const int pixelSize = definition._fontSize;

    // ---- glyphs, per paragraph ----
    const std::vector<char32_t> chars = decodeUtf8(text);
    out.pixelSize = pixelSize;
    // Characters as a reader sees them: one that no font has is one box, however many code
    // points make it.
    const std::vector<bool> starts = Graphemes::starts(std::u32string(chars.begin(), chars.end()));
    FT_Face emoji = nullptr;
    bool emojiAsked = false;
    auto emojiFace = [&]() -> FT_Face {
        if (!emojiAsked) {
            emojiAsked = true;
            emoji = _impl->face(_impl->emoji());
            // A bitmap colour font is drawn at its own size (the largest) and scaled.
            if (emoji && (!FT_HAS_COLOR(emoji) || emoji->num_fixed_sizes <= 0 ||
                          FT_Select_Size(emoji, emoji->num_fixed_sizes - 1) != 0))
                emoji = nullptr;
        }
        return emoji;
    };
    std::vector<Glyph>& glyphs = out.glyphs;
    glyphs.reserve(chars.size());
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t ch = chars[i];
        if (ch == '\n') {
            glyphs.push_back({ch, primary, 0, 0, false});
            continue;
        }
        const bool continues = !starts[i];
        const bool afterEmoji = continues && !glyphs.empty() && glyphs.back().face == emoji && emoji;
        if (continues && isEmojiModifier(ch) && (afterEmoji || !FT_Get_Char_Index(primary, ch))) {
            glyphs.push_back({ch, primary, 0, 0, false});
            continue;
        }
        FT_Face face = primary;
        FT_UInt index = FT_Get_Char_Index(primary, ch);
        if (index == 0 && fallback) {
            const FT_UInt other = FT_Get_Char_Index(fallback, ch);
            if (other != 0) {
                face = fallback;
                index = other;
            }
        }
        // A picture asked for as one (U+FE0F after it), or one no text font has, in colour.
        const bool asPicture = i + 1 < chars.size() && chars[i + 1] == 0xFE0F;
        // A flag's letters are drawn as letters in tiles (without shaping, not as the flag).
        const bool flagLetter = ch >= 0x1F1E6 && ch <= 0x1F1FF;
        if ((index == 0 || asPicture) && (Graphemes::isPictographic(ch) || flagLetter) && emojiFace()) {
            if (const FT_UInt picture = FT_Get_Char_Index(emoji, ch)) {
                face = emoji;
                index = picture;
            }
        }
        if (index == 0 && continues) {
            // The rest of a character already shown as one box.
            glyphs.push_back({ch, primary, 0, 0, false});
            continue;
        }
        const LoadedGlyph& loaded = _impl->glyph(face, index, pixelSize);
        glyphs.push_back({ch, face, index, loaded.advance, loaded.outline != nullptr, loaded.colour != nullptr});
    }

    // ---- measure: wrap each paragraph to the constraint ----
    const long long constraintW = constraintSide(definition._dimensions.width);
    const long long constraintH = constraintSide(definition._dimensions.height);
    const double maxLineWidth = constraintW > 0 ? static_cast<double>(constraintW) : 2147483648.0;
    const double maxParagraphHeight = constraintH > 0 ? static_cast<double>(constraintH) : 2147483648.0;

    auto lineMetrics = [&](Line& line) {
        // Lines are as tall as their fonts say, the tallest when a fallback glyph is on it.
        double ascent = primary->size->metrics.ascender / 64.0;
        double lineHeight = primary->size->metrics.height / 64.0;
        for (size_t i = line.begin; i < line.end; ++i) {
            FT_Face f = glyphs[i].face;
            // A colour picture is scaled to the text's size: it keeps the line's.
            if (f == primary || glyphs[i].coloured)
                continue;
            ascent = std::max(ascent, f->size->metrics.ascender / 64.0);
            lineHeight = std::max(lineHeight, f->size->metrics.height / 64.0);
        }
        line.ascent = ascent;
        line.height = lineHeight;
    };
    auto widthOf = [&](size_t begin, size_t end) {
        FT_Pos sum = 0;
        for (size_t i = begin; i < end; ++i)
            sum += glyphs[i].advance;
        return sum / 64.0;
    };
    std::vector<Line>& lines = out.lines;
    size_t paragraphStart = 0;
    while (paragraphStart <= glyphs.size()) {
        size_t paragraphEnd = paragraphStart;
        while (paragraphEnd < glyphs.size() && glyphs[paragraphEnd].ch != '\n')
            ++paragraphEnd;

        std::u32string text;
        std::vector<double> advances;
        for (size_t i = paragraphStart; i < paragraphEnd; ++i) {
            text.push_back(glyphs[i].ch);
            advances.push_back(glyphs[i].advance / 64.0);
        }
        std::vector<Line> paragraph;
        for (const LineBreaker::Line& span : LineBreaker::wrap(text, advances, maxLineWidth)) {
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
    const long long textW = static_cast<long long>(std::ceil(widest));
    const long long textH = static_cast<long long>(std::ceil(total));
    out.constraintW = constraintW;
    out.constraintH = constraintH;
    out.textW = textW;
    out.textH = textH;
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
            for (size_t i = line.begin; i < line.end; ++i) {
                const Glyph& g = glyphs[i];
                // The faces are still at the layout's size, should the glyph have to load again.
                const LoadedGlyph* loaded =
                    g.drawn || g.coloured ? &_impl->glyph(g.face, g.index, layout.pixelSize) : nullptr;
                if (loaded && loaded->colour && pass == 1)
                    blendColour(pixels, w, h, *loaded->colour, static_cast<int>(pen >> 6) + loaded->colour->left,
                                baseline - loaded->colour->top);
                const FT_Glyph outline = loaded ? loaded->outline : nullptr;
                if (!outline) {
                    pen += g.advance;
                    continue;
                }
                if (pass == 1) {
                    if (FT_BitmapGlyph bitmap = _impl->bitmap(outline, pen & 63))
                        blendCoverage(pixels, w, h, bitmap->bitmap, static_cast<int>(pen >> 6) + bitmap->left,
                                      baseline - bitmap->top, colour);
                    pen += g.advance;
                    continue;
                }
                FT_Glyph glyph = nullptr;
                if (FT_Glyph_Copy(outline, &glyph) == 0) {
                    FT_Vector shift{pen & 63, 0};
                    FT_Glyph_Transform(glyph, nullptr, &shift);
                    if (pass == 0)
                        FT_Glyph_Stroke(&glyph, stroker, 1);
                    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
                        auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph);
                        blendCoverage(pixels, w, h, bitmap->bitmap, static_cast<int>(pen >> 6) + bitmap->left,
                                      baseline - bitmap->top, colour);
                    }
                    FT_Done_Glyph(glyph);
                }
                pen += g.advance;
            }
            top += line.height;
        }
    }
    if (stroker)
        FT_Stroker_Done(stroker);

    width = w;
    height = h;
    Data data;
    data.fastSet(pixels, static_cast<ssize_t>(bytes));
    return data;
}

} // namespace engine
