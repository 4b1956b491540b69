/*
 * Renders TrueType and OpenType glyphs through one lazily started FreeType library. create reads
 * the file's bytes into a per-name cache shared by every size of that font, opens a memory face
 * over them and sets the pixel size. getGlyphBitmap then loads and renders one glyph, optionally
 * stroking an outline into a two-channel bitmap. renderCharAt copies the result into an atlas
 * page, first turning it into a distance field when that mode is on. A count of live faces and
 * strokers lets shutdownFreeType wait until the last font is destroyed, and the cached bytes
 * outlive the faces that read from them.
 */
#include "engine/2d/text/FontFreeType.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "engine/2d/text/FontAtlas.h"
#include "engine/2d/text/TextUtils.h"
#include "engine/base/Data.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"

namespace engine {

namespace {

// Started by the first call to library() and reset to null on shutdown, so a later font starts it
// again.
FT_Library s_library = nullptr;
bool s_freeTypeInitialized = false;
// Faces and strokers made from the library and not yet done: the library outlives them all,
// so a shutdown asked for while some live waits for the last of them.
int s_libraryObjects = 0;
bool s_shutdownPending = false;

// One file's bytes and how many fonts refer to them; a destructor erases the entry when the count
// drops to 0.
struct FontData
{
    Data bytes;
    int useCount = 0;
};

// A function-local static, built on first use.
std::unordered_map<std::string, FontData>& fontDataCache()
{
    static std::unordered_map<std::string, FontData> cache;
    return cache;
}

FT_Library library()
{
    if (!s_freeTypeInitialized) {
        if (FT_Init_FreeType(&s_library) != 0)
            return nullptr;
        s_freeTypeInitialized = true;
    }
    return s_library;
}

// Frees the library only when a shutdown was asked for and no face or stroker remains. It is
// called from shutdownFreeType and from every font's destructor, so whichever of them comes last
// does the work.
void doneFreeTypeIfIdle()
{
    if (!s_shutdownPending || s_libraryObjects > 0)
        return;
    s_shutdownPending = false;
    if (s_freeTypeInitialized) {
        FT_Done_FreeType(s_library);
        s_library = nullptr;
        s_freeTypeInitialized = false;
    }
}

// ---- anti-aliased Euclidean distance transform (gradient-assisted, eight neighbours) ----

constexpr double kSqrt2 = 1.4142136;
constexpr double kNotSet = 1000000.0;
constexpr double kEpsilon = 1e-3;

// A Sobel-like gradient, with weight sqrt(2) on the direct neighbours, normalised to unit length.
// The one-pixel border and pixels fully in or out keep zero.
void computeGradient(const std::vector<double>& img, int w, int h, std::vector<double>& gx,
                     std::vector<double>& gy)
{
    std::fill(gx.begin(), gx.end(), 0.0);
    std::fill(gy.begin(), gy.end(), 0.0);
    for (int i = 1; i < h - 1; ++i) {
        for (int j = 1; j < w - 1; ++j) {
            const int k = i * w + j;
            if (img[k] <= 0.0 || img[k] >= 1.0)
                continue; // only edge pixels need a gradient
            double x = -img[k - w - 1] - kSqrt2 * img[k - 1] - img[k + w - 1] + img[k - w + 1]
                       + kSqrt2 * img[k + 1] + img[k + w + 1];
            double y = -img[k - w - 1] - kSqrt2 * img[k - w] - img[k - w + 1] + img[k + w - 1]
                       + kSqrt2 * img[k + w] + img[k + w + 1];
            const double length = x * x + y * y;
            if (length > 0.0) {
                const double l = std::sqrt(length);
                x /= l;
                y /= l;
            }
            gx[k] = x;
            gy[k] = y;
        }
    }
}

// Distance from a pixel's centre to the edge through it, from its coverage and gradient.
double edgeDistance(double gx, double gy, double a)
{
    // With an axis-aligned or unknown gradient the edge runs straight through the pixel: coverage
    // 0.25 puts it 0.25 from the centre.
    if (gx == 0.0 || gy == 0.0)
        return 0.5 - a;
    const double length = std::sqrt(gx * gx + gy * gy);
    gx = std::fabs(gx / length);
    gy = std::fabs(gy / length);
    // Folding into the octant where gx >= gy lets one set of formulas cover all eight directions.
    if (gx < gy)
        std::swap(gx, gy);
    // Below a1 the covered area is a corner triangle, between a1 and 1 - a1 a straight band, and
    // above that the complementary triangle. For a diagonal gradient (gx = gy = 0.707), a1 is 0.5,
    // and coverage 0.25 gives 0.707 - 0.5 = 0.207.
    const double a1 = 0.5 * gy / gx;
    if (a < a1)
        return 0.5 * (gx + gy) - std::sqrt(2.0 * gx * gy * a);
    if (a < 1.0 - a1)
        return (0.5 - a) * gx;
    return -0.5 * (gx + gy) + std::sqrt(2.0 * gx * gy * (1.0 - a));
}

// Holds references to the image and its gradients, which must outlive it, plus per-pixel results.
// distx and disty hold the offset from the nearest edge pixel found so far to the pixel, and dist
// the distance through it. Fully covered pixels keep distance 0 and are never updated.
struct DistanceField
{
    const std::vector<double>& img;
    const std::vector<double>& gx;
    const std::vector<double>& gy;
    int w;
    int h;
    std::vector<int> distx;
    std::vector<int> disty;
    std::vector<double> dist;

    // Distance of pixel i through the edge pixel its neighbour c points at.
    double through(int c, int cdx, int cdy, int ndx, int ndy) const
    {
        // This is the edge pixel that c points at. Since c = i + ox + oy*w and ndx = cdx - ox,
        // (ndx, ndy) is the offset from that edge pixel to pixel i.
        const int closest = c - cdx - cdy * w;
        double a = std::clamp(img[closest], 0.0, 1.0);
        // An empty pixel carries no edge, so the candidate is rejected with kNotSet.
        if (a == 0.0)
            return kNotSet;
        const double di = std::sqrt(static_cast<double>(ndx) * ndx + static_cast<double>(ndy) * ndy);
        // When i is the edge pixel itself, its own gradient gives the sub-pixel part; otherwise
        // the direction from the edge pixel to i stands in for the gradient.
        const double df = di == 0.0 ? edgeDistance(gx[closest], gy[closest], a) : edgeDistance(ndx, ndy, a);
        return di + df;
    }

    // Tries the neighbour at pixel offset (ox, oy) of pixel i; true when i improved.
    bool relax(int i, int ox, int oy)
    {
        const int c = i + ox + oy * w;
        const int ndx = distx[c] - ox;
        const int ndy = disty[c] - oy;
        const double candidate = through(c, distx[c], disty[c], ndx, ndy);
        // The epsilon keeps rounding noise from counting as a change, which lets the do-while loop
        // end.
        if (candidate < dist[i] - kEpsilon) {
            distx[i] = ndx;
            disty[i] = ndy;
            dist[i] = candidate;
            return true;
        }
        return false;
    }

    void run()
    {
        const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
        distx.assign(n, 0);
        disty.assign(n, 0);
        dist.assign(n, 0.0);
        for (size_t i = 0; i < n; ++i) {
            if (img[i] <= 0.0)
                dist[i] = kNotSet;
            else if (img[i] < 1.0)
                dist[i] = edgeDistance(gx[i], gy[i], img[i]);
        }
        // Too small for any neighbour pass, so the edge distances set above are the whole result.
        if (w < 2 || h < 2)
            return;

        bool changed;
        // Forward and backward sweeps repeat until a whole round improves no pixel; each pass
        // relaxes only pixels with a positive distance.
        do {
            changed = false;
            // Down the rows, from above and the left, then back from the right.
            for (int y = 1; y < h; ++y) {
                int i = y * w;
                // The first and last columns try only neighbours that exist, so no index wraps
                // into another row.
                if (dist[i] > 0.0) {
                    changed |= relax(i, 0, -1);
                    changed |= relax(i, 1, -1);
                }
                for (int x = 1; x < w - 1; ++x) {
                    i = y * w + x;
                    if (dist[i] <= 0.0)
                        continue;
                    changed |= relax(i, -1, 0);
                    changed |= relax(i, -1, -1);
                    changed |= relax(i, 0, -1);
                    changed |= relax(i, 1, -1);
                }
                i = y * w + w - 1;
                if (dist[i] > 0.0) {
                    changed |= relax(i, -1, 0);
                    changed |= relax(i, -1, -1);
                    changed |= relax(i, 0, -1);
                }
                // The backward run along the same row lets a pixel take an edge found to its right
                // in this pass.
                for (int x = w - 2; x >= 0; --x) {
                    i = y * w + x;
                    if (dist[i] > 0.0)
                        changed |= relax(i, 1, 0);
                }
            }
            // Up the rows, from below and the right, then back from the left.
            for (int y = h - 2; y >= 0; --y) {
                int i = y * w + w - 1;
                if (dist[i] > 0.0) {
                    changed |= relax(i, 0, 1);
                    changed |= relax(i, -1, 1);
                }
                for (int x = w - 2; x > 0; --x) {
                    i = y * w + x;
                    if (dist[i] <= 0.0)
                        continue;
                    changed |= relax(i, 1, 0);
                    changed |= relax(i, 1, 1);
                    changed |= relax(i, 0, 1);
                    changed |= relax(i, -1, 1);
                }
                i = y * w;
                if (dist[i] > 0.0) {
                    changed |= relax(i, 1, 0);
                    changed |= relax(i, 1, 1);
                    changed |= relax(i, 0, 1);
                }
                for (int x = 1; x < w; ++x) {
                    i = y * w + x;
                    if (dist[i] > 0.0)
                        changed |= relax(i, -1, 0);
                }
            }
        } while (changed);
    }
};

// Gives each pixel that is not fully covered its distance to the covered region, in pixels.
// Negative edge distances, from coverage over one half, are clamped to 0.
std::vector<double> distanceTransform(const std::vector<double>& img, int w, int h)
{
    std::vector<double> gx(img.size());
    std::vector<double> gy(img.size());
    computeGradient(img, w, h, gx, gy);
    // The field's references point at img, gx and gy, which stay alive until the field is done
    // here.
    DistanceField field{img, gx, gy, w, h, {}, {}, {}};
    field.run();
    for (double& d : field.dist)
        d = std::max(d, 0.0);
    // Moves the result out rather than copying the large vector.
    return std::move(field.dist);
}

} // namespace

// ---- creation ----

FontFreeType* FontFreeType::create(const std::string& fontName, int fontSize, GlyphCollection glyphs,
                                   const char* customGlyphs, bool distanceFieldEnabled, int outline)
{
    // The glyph collection is set before the face is opened. On any failure, release() runs the
    // destructor, which undoes whatever createFontObject managed.
    auto* font = new FontFreeType(distanceFieldEnabled, outline);
    font->setCurrentGlyphCollection(glyphs, customGlyphs);
    if (!font->createFontObject(fontName, fontSize)) {
        font->release();
        return nullptr;
    }
    return font;
}

FontFreeType::FontFreeType(bool distanceFieldEnabled, int outline)
    : _distanceFieldEnabled(distanceFieldEnabled)
    , _outlineSize(outline)
{
    // The stroker radius is in 26.6 fixed point, so an outline of 2 becomes 128, which is two
    // pixels. If the stroker cannot be made, _stroker stays null and outlined glyphs later fail.
    if (_outlineSize > 0) {
        FT_Library lib = library();
        if (lib && FT_Stroker_New(lib, &_stroker) == 0) {
            ++s_libraryObjects;
            FT_Stroker_Set(_stroker, static_cast<FT_Fixed>(_outlineSize) * 64, FT_STROKER_LINECAP_ROUND,
                           FT_STROKER_LINEJOIN_ROUND, 0);
        } else {
            _stroker = nullptr;
        }
    }
}

FontFreeType::~FontFreeType()
{
    if (_stroker) {
        FT_Stroker_Done(_stroker);
        --s_libraryObjects;
    }
    // The face and stroker are done before the library may be freed and before the cached bytes
    // the face reads from are erased.
    if (_fontRef) {
        FT_Done_Face(_fontRef);
        --s_libraryObjects;
    }
    doneFreeTypeIfIdle();
    // Only a font that counted itself in createFontObject gives its count back, so a font that
    // never got that far leaves the cache alone.
    if (_holdsFontData) {
        auto& cache = fontDataCache();
        auto it = cache.find(_fontName);
        if (it != cache.end() && --it->second.useCount <= 0)
            cache.erase(it);
    }
}

void FontFreeType::shutdownFreeType()
{
    s_shutdownPending = true;
    doneFreeTypeIfIdle();
}

int FontFreeType::getFontDataUseCount(const std::string& fontName)
{
    auto it = fontDataCache().find(fontName);
    return it == fontDataCache().end() ? 0 : it->second.useCount;
}

bool FontFreeType::createFontObject(const std::string& fontName, int fontSize)
{
    _fontName = fontName;
    auto& cache = fontDataCache();
    auto it = cache.find(fontName);
    // The entry is made before the file is read, so an unreadable file is still cached with null
    // bytes and counted; the destructor removes it once the count reaches 0.
    if (it == cache.end()) {
        it = cache.emplace(fontName, FontData{}).first;
        it->second.bytes = FileUtils::getInstance()->getDataFromFile(fontName);
    }
    // Counted before any failure, so the destructor's decrement always has a matching increment.
    ++it->second.useCount;
    _holdsFontData = true;
    const Data& bytes = it->second.bytes;
    if (bytes.isNull())
        return false;

    FT_Library lib = library();
    if (!lib)
        return false;
    FT_Face face = nullptr;
    // FreeType reads the face straight from the cached bytes, which is why the cache entry must
    // outlive the face.
    if (FT_New_Memory_Face(lib, bytes.getBytes(), bytes.getSize(), 0, &face) != 0)
        return false;
    // Stored and counted at once, so after every later return of false the destructor still closes
    // the face.
    _fontRef = face;
    ++s_libraryObjects;
    // Glyph lookups pass UTF-16 code units, so a face without a Unicode charmap is rejected.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)
        return false;
    // 26.6 fixed point at 72 dpi makes one point one pixel: size 24 becomes 1536, a 24-pixel em.
    if (FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(fontSize) * 64, static_cast<FT_F26Dot6>(fontSize) * 64, 72,
                         72)
        != 0)
        return false;
    return true;
}

FontAtlas* FontFreeType::createFontAtlas()
{
    auto* atlas = new FontAtlas(*this);
    // Fixed collections have every letter rendered up front; a dynamic collection prepares nothing
    // here.
    if (_usedGlyphs != GlyphCollection::DYNAMIC) {
        unsigned short* utf16 = utf8ToUtf16(getCurrentGlyphCollection());
        atlas->prepareLetterDefinitions(utf16);
        delete[] utf16;
    }
    // The atlas holds the font from here on.
    release();
    return atlas;
}

int* FontFreeType::getHorizontalKerningForTextUTF16(const unsigned short* text, int& outNumLetters) const
{
    // Cleared first, so a font without a face reports no letters along with its null array.
    outNumLetters = 0;
    if (!_fontRef)
        return nullptr;
    int* sizes = zeroKerning(text, outNumLetters);
    if (sizes && FT_HAS_KERNING(_fontRef)) {
        // Each pair's kerning goes to its right letter, and a letter the face lacks (index 0)
        // keeps zero. FreeType's 26.6 value is shifted to whole pixels, so -128 becomes -2.
        for (int c = 0; c + 1 < outNumLetters; ++c) {
            const FT_UInt left = FT_Get_Char_Index(_fontRef, text[c]);
            const FT_UInt right = FT_Get_Char_Index(_fontRef, text[c + 1]);
            if (!left || !right)
                continue;
            FT_Vector kerning;
            if (FT_Get_Kerning(_fontRef, left, right, FT_KERNING_DEFAULT, &kerning) == 0)
                sizes[c + 1] = static_cast<int>(kerning.x >> 6);
        }
    }
    return sizes;
}

int FontFreeType::getFontMaxHeight() const
{
    // Shifts 26.6 to pixels, so a height of 1856 gives 29.
    return _fontRef ? static_cast<int>(_fontRef->size->metrics.height >> 6) : 0;
}

int FontFreeType::getFontAscender() const
{
    return _fontRef ? static_cast<int>(_fontRef->size->metrics.ascender >> 6) : 0;
}

// ---- glyphs ----

unsigned char* FontFreeType::getGlyphBitmap(unsigned short theChar, long& outWidth, long& outHeight, Rect& outRect,
                                            int& xAdvance)
{
    // All outputs are zeroed first, so every null return leaves them empty.
    outWidth = 0;
    outHeight = 0;
    outRect = Rect(0, 0, 0, 0);
    xAdvance = 0;
    if (!_fontRef)
        return nullptr;
    const FT_UInt index = FT_Get_Char_Index(_fontRef, theChar);
    if (!index)
        return nullptr;
    FT_Int32 flags = FT_LOAD_RENDER;
    // Hinting is turned off for distance fields, so glyph shapes are not grid-fitted before the
    // field is built.
    if (_distanceFieldEnabled)
        flags |= FT_LOAD_NO_HINTING | FT_LOAD_NO_AUTOHINT;
    if (FT_Load_Glyph(_fontRef, index, flags) != 0)
        return nullptr;

    const FT_GlyphSlot slot = _fontRef->glyph;
    const FT_Glyph_Metrics& metrics = slot->metrics;
    // Metrics are 26.6, and the bearing's y is negated so the origin counts down from the
    // baseline: a bearing of 704 (11 px) gives -11.
    outRect.origin.x = static_cast<float>(metrics.horiBearingX >> 6);
    outRect.origin.y = static_cast<float>(-(metrics.horiBearingY >> 6));
    outRect.size.width = static_cast<float>(metrics.width >> 6);
    outRect.size.height = static_cast<float>(metrics.height >> 6);
    xAdvance = static_cast<int>(slot->metrics.horiAdvance >> 6);

    // Rows packed without FreeType's pitch, top row first.
    const FT_Bitmap& bitmap = slot->bitmap;
    const long width = bitmap.width;
    const long rows = bitmap.rows;
    if (width <= 0 || rows <= 0 || !bitmap.buffer || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return nullptr;
    // The buffer is reused between calls, which is why a plain glyph's bitmap stays valid only
    // until the next call.
    _glyphBuffer.resize(static_cast<size_t>(width * rows));
    for (long y = 0; y < rows; ++y) {
        // A negative pitch means FreeType stored the rows bottom-up, so they are read from the end
        // to put the top row first.
        const long srcRow = bitmap.pitch >= 0 ? y : rows - 1 - y;
        std::memcpy(&_glyphBuffer[static_cast<size_t>(y * width)],
                    bitmap.buffer + srcRow * std::labs(static_cast<long>(bitmap.pitch)), static_cast<size_t>(width));
    }

    if (_outlineSize <= 0) {
        outWidth = width;
        outHeight = rows;
        return _glyphBuffer.data();
    }

    // The stroked border, rendered on its own, then the fill inside it.
    const float glyphWidth = outRect.size.width;
    auto failOutline = [&]() -> unsigned char* {
        outRect = Rect(0, 0, 0, 0);
        xAdvance = 0;
        return nullptr;
    };
    // The glyph is loaded again as an outline to stroke; the plain bitmap already copied into
    // _glyphBuffer becomes the fill.
    if (!_stroker || FT_Load_Glyph(_fontRef, index, FT_LOAD_NO_BITMAP) != 0
        || _fontRef->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return failOutline();
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(_fontRef->glyph, &glyph) != 0)
        return failOutline();
    // Strokes the outer border only and destroys the original glyph, replacing it in glyph.
    if (FT_Glyph_StrokeBorder(&glyph, _stroker, 0, 1) != 0 || glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        FT_Done_Glyph(glyph);
        return failOutline();
    }
    FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
    FT_BBox bbox;
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_GRIDFIT, &bbox);
    const long outlineWidth = (bbox.xMax - bbox.xMin) >> 6;
    const long outlineHeight = (bbox.yMax - bbox.yMin) >> 6;
    // A box that is empty, or larger than four atlas pages in either direction, is refused before
    // anything is allocated.
    if (outlineWidth <= 0 || outlineHeight <= 0 || outlineWidth > 4 * FontAtlas::kPageSize
        || outlineHeight > 4 * FontAtlas::kPageSize) {
        FT_Done_Glyph(glyph);
        return failOutline();
    }
    std::vector<unsigned char> border(static_cast<size_t>(outlineWidth * outlineHeight), 0);
    FT_Bitmap target{};
    target.width = static_cast<unsigned int>(outlineWidth);
    target.rows = static_cast<unsigned int>(outlineHeight);
    target.pitch = static_cast<int>(outlineWidth);
    target.buffer = border.data();
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    target.num_grays = 256;
    // Moving the box's corner to the origin makes the border fill the target bitmap exactly.
    FT_Outline_Translate(outline, -bbox.xMin, -bbox.yMin);
    const FT_Error rendered = FT_Outline_Get_Bitmap(library(), outline, &target);
    FT_Done_Glyph(glyph);
    if (rendered != 0)
        return failOutline();

    // Two bytes a pixel, zero-initialised: border coverage goes in the even byte and fill in the
    // odd one.
    auto* out = new unsigned char[static_cast<size_t>(outlineWidth * outlineHeight * 2)]();
    for (long i = 0; i < outlineWidth * outlineHeight; ++i)
        out[i * 2] = border[static_cast<size_t>(i)];
    // The fill sits one stroke in from the top-left; whatever would fall outside the border's
    // bitmap is cut off.
    for (long y = 0; y < rows; ++y) {
        // With an outline of 2, fill pixel (0, 0) lands at (2, 2) in the border bitmap.
        const long ty = y + _outlineSize;
        if (ty >= outlineHeight)
            break;
        for (long x = 0; x < width; ++x) {
            const long tx = x + _outlineSize;
            if (tx >= outlineWidth)
                break;
            out[(ty * outlineWidth + tx) * 2 + 1] = _glyphBuffer[static_cast<size_t>(y * width + x)];
        }
    }
    // The rectangle now describes the border box in pixels, with y again negated.
    outRect.origin.x = static_cast<float>(bbox.xMin >> 6);
    outRect.origin.y = static_cast<float>(-(bbox.yMax >> 6));
    outRect.size.width = static_cast<float>(outlineWidth);
    outRect.size.height = static_cast<float>(outlineHeight);
    // The advance grows by how much wider the border is than the glyph: a 10-pixel glyph with a
    // 14-pixel border adds 4.
    xAdvance += static_cast<int>(outlineWidth - static_cast<long>(glyphWidth));
    outWidth = outlineWidth;
    outHeight = outlineHeight;
    return out;
}

void FontFreeType::renderCharAt(unsigned char* dest, int posX, int posY, unsigned char* bitmap, long bitmapWidth,
                                long bitmapHeight)
{
    constexpr long page = FontAtlas::kPageSize;
    // Nothing is written for a missing buffer or a negative position.
    if (!dest || !bitmap || posX < 0 || posY < 0) {
        if (_outlineSize > 0 && !_distanceFieldEnabled)
            delete[] bitmap;
        return;
    }
    if (_distanceFieldEnabled) {
        unsigned char* field = makeDistanceMap(bitmap, bitmapWidth, bitmapHeight);
        // The field is wider by the spread on each side, so a 10 x 12 glyph gives 16 x 18.
        const long w = bitmapWidth + 2 * DistanceMapSpread;
        const long h = bitmapHeight + 2 * DistanceMapSpread;
        // Clips at the page's right edge: at posX = kPageSize - 5, only 5 bytes of each row are
        // copied, and rows stop at the bottom edge.
        const long copyW = std::min(w, page - posX);
        for (long y = 0; y < h && posY + y < page; ++y)
            std::memcpy(dest + (posY + y) * page + posX, field + y * w, static_cast<size_t>(std::max(copyW, 0L)));
        delete[] field;
    } else if (_outlineSize > 0) {
        // Offsets and widths count pixels and are doubled to bytes for the two-channel layout.
        const long copyW = std::min(bitmapWidth, page - posX);
        for (long y = 0; y < bitmapHeight && posY + y < page; ++y)
            std::memcpy(dest + ((posY + y) * page + posX) * 2, bitmap + y * bitmapWidth * 2,
                        static_cast<size_t>(std::max(copyW, 0L) * 2));
        // Frees the two-channel buffer that getGlyphBitmap allocated for an outlined glyph.
        delete[] bitmap;
    } else {
        const long copyW = std::min(bitmapWidth, page - posX);
        for (long y = 0; y < bitmapHeight && posY + y < page; ++y)
            std::memcpy(dest + (posY + y) * page + posX, bitmap + y * bitmapWidth,
                        static_cast<size_t>(std::max(copyW, 0L)));
    }
}

unsigned char* FontFreeType::makeDistanceMap(const unsigned char* img, long width, long height)
{
    const int w = static_cast<int>(width) + 2 * DistanceMapSpread;
    const int h = static_cast<int>(height) + 2 * DistanceMapSpread;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<double> data(n, 0.0);
    // Coverage is scaled to 0..1 and placed inside a border of DistanceMapSpread empty pixels.
    for (long j = 0; j < height; ++j)
        for (long i = 0; i < width; ++i)
            data[static_cast<size_t>((j + DistanceMapSpread) * w + i + DistanceMapSpread)] =
                img[j * width + i] / 255.0;

    // The first pass measures how far outside pixels are from the glyph. Inverting the coverage
    // turns the second pass into the distance of inside pixels from the background.
    const std::vector<double> outside = distanceTransform(data, w, h);
    for (double& v : data)
        v = 1.0 - v;
    const std::vector<double> inside = distanceTransform(data, w, h);

    auto* out = new unsigned char[n];
    for (size_t i = 0; i < n; ++i) {
        // Inside raises the value above 128 and outside lowers it, 16 levels a pixel: 3 pixels
        // inside gives 176, 3 outside gives 80, and anything 8 or more outside is clamped to 0.
        const double value = 128.0 - 16.0 * (outside[i] - inside[i]);
        out[i] = static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
    }
    return out;
}

} // namespace engine
