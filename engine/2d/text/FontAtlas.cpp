/*
 * Holds letter definitions and page textures for labels. For a FreeType font the constructor reads
 * its metrics, allocates a CPU page buffer and starts page 0; prepareLetterDefinitions then
 * renders missing glyphs into that buffer, packing them left to right in rows. It uploads only the
 * rows it touched to the current page's texture. When a glyph does not fit, the rows used so far
 * are uploaded, the buffer is cleared and a new page begins. The font and every page texture are
 * retained and released in the destructor.
 */
#include "engine/2d/text/FontAtlas.h"

#include <algorithm>
#include <cstring>

#include "engine/2d/text/Font.h"
#include "engine/2d/text/FontFreeType.h"
#include "engine/base/EngineContext.h"
#include "engine/base/Log.h"
#include "engine/renderer/Texture2D.h"

namespace engine {

namespace {

float contentScale()
{
    EngineContext* context = EngineContext::get();
    return context ? context->getContentScaleFactor() : 1.0f;
}

// 1024 x 1024 = 1,048,576 pixels; buffer sizes multiply this by the bytes per pixel.
constexpr size_t kPagePixels = static_cast<size_t>(FontAtlas::kPageSize) * FontAtlas::kPageSize;

} // namespace

FontAtlas::FontAtlas(Font& font)
    : _font(&font)
{
    _font->retain();
    // Other fonts get no page buffer, so prepareLetterDefinitions returns false for them.
    auto* ttf = dynamic_cast<FontFreeType*>(_font);
    if (!ttf)
        return;
    _commonLineHeight = static_cast<float>(ttf->getFontMaxHeight());
    _fontAscender = ttf->getFontAscender();
    if (ttf->isDistanceFieldEnabled())
        _letterPadding = 2 * FontFreeType::DistanceMapSpread;
    // Outlined fonts store two bytes per pixel, which startNewPage maps to AI88 instead of A8.
    _bytesPerPixel = ttf->getOutlineSize() > 0 ? 2 : 1;
    _currentPageData = new unsigned char[kPagePixels * static_cast<size_t>(_bytesPerPixel)]();
    // startNewPage increments first, so the first page becomes page 0.
    _currentPage = -1;
    startNewPage();
}

FontAtlas::~FontAtlas()
{
    _font->release();
    for (auto& page : _atlasTextures)
        page.second->release();
    delete[] _currentPageData;
}

void FontAtlas::addLetterDefinition(const FontLetterDefinition& letterDefinition)
{
    // A later definition for the same letter replaces the earlier one.
    _fontLetterDefinitions[letterDefinition.letteCharUTF16] = letterDefinition;
}

bool FontAtlas::getLetterDefinitionForChar(unsigned short letterCharUTF16,
                                           FontLetterDefinition& letterDefinition) const
{
    auto it = _fontLetterDefinitions.find(letterCharUTF16);
    if (it == _fontLetterDefinitions.end()) {
        // Only the flag is set; the other fields of the caller's struct keep whatever they held.
        letterDefinition.validDefinition = false;
        return false;
    }
    letterDefinition = it->second;
    return true;
}

void FontAtlas::addTexture(Texture2D* texture, int slot)
{
    // Retaining before releasing the old entry keeps a texture alive when it is passed again for
    // its own slot.
    texture->retain();
    auto it = _atlasTextures.find(slot);
    if (it != _atlasTextures.end()) {
        it->second->release();
        it->second = texture;
    } else {
        _atlasTextures[slot] = texture;
    }
}

Texture2D* FontAtlas::getTexture(int slot) const
{
    auto it = _atlasTextures.find(slot);
    return it == _atlasTextures.end() ? nullptr : it->second;
}

bool FontAtlas::startNewPage()
{
    const PixelFormat format = _bytesPerPixel == 2 ? PixelFormat::AI88 : PixelFormat::A8;
    // The previous page's pixels have already been uploaded by the caller, so clearing only
    // affects the new page.
    std::memset(_currentPageData, 0, kPagePixels * static_cast<size_t>(_bytesPerPixel));
    ++_currentPage;
    _currentPageOrigX = 0;
    _currentPageOrigY = 0;
    _currentRowHeight = 0;
    _currentPageUsedRows = 0;
    auto* texture = new Texture2D();
    const bool made = texture->initWithData(_currentPageData,
                                            static_cast<ssize_t>(kPagePixels) * _bytesPerPixel, format, kPageSize,
                                            kPageSize, Size(kPageSize, kPageSize));
    if (made) {
        if (_antialiasEnabled)
            texture->setAntiAliasTexParameters();
        else
            texture->setAliasTexParameters();
        addTexture(texture, _currentPage);
    }
    // Drops the creation reference; on success the page map holds the one that remains.
    texture->release();
    return made;
}

void FontAtlas::uploadRows(int firstRow, int endRow)
{
    // Clamped to the page height: an end of 1030 becomes 1024.
    endRow = std::min(endRow, kPageSize);
    if (endRow <= firstRow)
        return;
    Texture2D* texture = getTexture(_currentPage);
    if (!texture)
        return;
    // Pages are full width, so rows are contiguous: row 10 at two bytes per pixel starts 10 x 2048
    // = 20480 bytes in.
    const size_t rowBytes = static_cast<size_t>(kPageSize) * static_cast<size_t>(_bytesPerPixel);
    texture->updateWithData(_currentPageData + static_cast<size_t>(firstRow) * rowBytes, 0, firstRow, kPageSize,
                            endRow - firstRow);
}

bool FontAtlas::prepareLetterDefinitions(const unsigned short* utf16String)
{
    auto* ttf = dynamic_cast<FontFreeType*>(_font);
    if (!ttf || !utf16String || !_currentPageData)
        return false;

    const float scale = contentScale();
    const int adjust = _letterPadding / 2;
    // The first row this call can change; only rows from here on are uploaded.
    int startRow = _currentPageOrigY;
    bool added = false;

    for (const unsigned short* p = utf16String; *p; ++p) {
        const unsigned short letter = *p;
        // Already-defined letters are skipped, including invalid ones, so each letter is rendered
        // at most once.
        if (_fontLetterDefinitions.count(letter))
            continue;

        FontLetterDefinition def;
        def.letteCharUTF16 = letter;
        long bitmapWidth = 0;
        long bitmapHeight = 0;
        Rect rect;
        int xAdvance = 0;
        unsigned char* bitmap = ttf->getGlyphBitmap(letter, bitmapWidth, bitmapHeight, rect, xAdvance);
        def.xAdvance = xAdvance;
        // Set even for letters that draw nothing, so the final upload call still runs.
        added = true;

        if (!bitmap) {
            // No image: a blank letter that still moves the pen, or none at all.
            def.validDefinition = xAdvance != 0;
            _currentPageOrigX += 1;
            addLetterDefinition(def);
            continue;
        }

        // The padded glyph rectangle; the cell packed on the page is the larger of it and the
        // padded bitmap.
        const int width = static_cast<int>(rect.size.width) + _letterPadding;
        const int height = static_cast<int>(rect.size.height) + _letterPadding;
        // The cell holds both what is written and what the definition shows.
        const int cellWidth = std::max(width, static_cast<int>(bitmapWidth) + _letterPadding);
        const int cellHeight = std::max(height, static_cast<int>(bitmapHeight) + _letterPadding);
        // A glyph that can never fit keeps an invalid definition that still carries its advance.
        if (cellWidth > kPageSize || cellHeight > kPageSize) {
            log("FontAtlas: glyph %u (%d x %d) is larger than a page", letter, cellWidth, cellHeight);
            if (ttf->getOutlineSize() > 0)
                delete[] bitmap; // ours to free when it is not rendered
            addLetterDefinition(def);
            continue;
        }
        // Row wrap: at x 1000 a 40-pixel cell would end at 1040, so it moves to x 0 below the
        // tallest cell of the row.
        if (_currentPageOrigX + cellWidth > kPageSize) {
            _currentPageOrigY += _currentRowHeight;
            _currentPageOrigX = 0;
            _currentRowHeight = 0;
        }
        // The page is full: upload what this call wrote, start a new page, and upload from its row
        // 0 afterwards.
        if (_currentPageOrigY + cellHeight > kPageSize) {
            uploadRows(startRow, _currentPageUsedRows);
            if (!startNewPage()) {
                if (ttf->getOutlineSize() > 0)
                    delete[] bitmap;
                addLetterDefinition(def);
                continue;
            }
            startRow = 0;
        }
        ttf->renderCharAt(_currentPageData, _currentPageOrigX, _currentPageOrigY, bitmap, bitmapWidth, bitmapHeight);

        // Texture coordinates are in points: x 200 at content scale 2 gives U 100.
        def.U = static_cast<float>(_currentPageOrigX) / scale;
        def.V = static_cast<float>(_currentPageOrigY) / scale;
        def.width = static_cast<float>(width) / scale;
        def.height = static_cast<float>(height) / scale;
        // Offsets are shifted by half the padding, to match the padding around the rendered glyph.
        def.offsetX = rect.origin.x + static_cast<float>(adjust);
        def.offsetY = static_cast<float>(_fontAscender) + rect.origin.y - static_cast<float>(adjust);
        def.textureID = _currentPage;
        def.validDefinition = true;
        addLetterDefinition(def);

        // A one-pixel gap separates neighbouring cells in a row.
        _currentPageOrigX += cellWidth + 1;
        _currentRowHeight = std::max(_currentRowHeight, cellHeight);
        // Tracks the lowest pixel row holding any glyph, which bounds the final upload.
        _currentPageUsedRows = std::max(_currentPageUsedRows, _currentPageOrigY + cellHeight);
    }

    if (added)
        uploadRows(startRow, _currentPageUsedRows);
    // True even when some letters could not be placed; those keep invalid definitions.
    return true;
}

} // namespace engine
