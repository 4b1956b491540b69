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
#include <string>
#include <tuple>
#include <vector>

#include "engine/2d/text/LineBreaker.h"

namespace engine {

const char* const SystemFontRenderer::ROUNDED_BOLD_ALIAS = "ArialRoundedMTBold";
const char* const SystemFontRenderer::FALLBACK_FAMILY = "WenQuanYi Micro Hei";
const char* const SystemFontRenderer::SYSTEM_FAMILY = "DejaVu Sans";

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

struct Glyph
{
    char32_t ch;
    FT_Face face;
    FT_UInt index;
    FT_Pos advance;     // 26.6
    // The outline is asked of the glyph cache again when drawn: a text of more glyphs than the
    // cache keeps empties it on its way.
    bool drawn;         // whether it has an outline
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
    size_t queries = 0;
    // Bounded: a text of new characters at ever new sizes empties it rather than grows it.
    static constexpr size_t MAX_CACHED_GLYPHS = 4096;
    std::map<GlyphKey, LoadedGlyph> glyphs;
    size_t glyphLoads = 0;
    size_t mostKeptGlyphs = 0;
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
    }

    // The glyph as drawn at the face's current pixel size, loaded on first use. Valid until the
    // next call, which may empty the cache to keep it bounded.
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
    std::vector<Glyph>& glyphs = out.glyphs;
    glyphs.reserve(chars.size());
    for (char32_t ch : chars) {
        if (ch == '\n') {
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
        const LoadedGlyph& loaded = _impl->glyph(face, index, pixelSize);
        glyphs.push_back({ch, face, index, loaded.advance, loaded.outline != nullptr});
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
            if (f == primary)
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
                const FT_Glyph outline = g.drawn ? _impl->glyph(g.face, g.index, layout.pixelSize).outline : nullptr;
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
