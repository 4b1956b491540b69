/*
 * Builds the quads of a character-map label. initWithString checks that the texture holds whole
 * cells and passes the text to setString. setString grows the texture atlas to one quad per byte,
 * rebuilds every quad through updateAtlasValues and sizes the node to one cell per byte.
 * updateColor later rewrites only the vertex colours of those quads, so positions and texture
 * coordinates stay as updateAtlasValues left them.
 */
#include "engine/2d/text/LabelAtlas.h"

#include <algorithm>

#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/EngineContext.h"
#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"

namespace engine {

LabelAtlas* LabelAtlas::create()
{
    auto* label = new LabelAtlas();
    return autoreleaseIfInitialised(label, label->init());
}

bool LabelAtlas::initWithString(const std::string& string, Texture2D* texture, int itemWidth, int itemHeight,
                                int startCharMap)
{
    // The byte count is the starting capacity, so a multibyte UTF-8 character takes one cell per
    // byte.
    if (!initWithTexture(texture, itemWidth, itemHeight, static_cast<ssize_t>(string.size())))
        return false;
    // Characters are found by dividing by the cells per row: a texture narrower (or lower)
    // than one cell has none.
    if (_itemsPerRow <= 0 || _itemsPerColumn <= 0) {
        log("LabelAtlas: cells of %d x %d do not fit the texture", itemWidth, itemHeight);
        // With the atlas gone, updateColor returns at once and setString skips growing it.
        setTextureAtlas(nullptr);
        _quadsToDraw = 0;
        return false;
    }
    _mapStartChar = startCharMap;
    setString(string);
    return true;
}

void LabelAtlas::setString(const std::string& label)
{
    const auto length = static_cast<ssize_t>(label.size());
    if (_textureAtlas && length > _textureAtlas->getCapacity())
        _textureAtlas->resizeCapacity(length);
    _string = label;
    updateAtlasValues();
    // Content size is in points: 5 bytes of 16-point cells give a width of 80, whatever the
    // content scale.
    setContentSize(Size(static_cast<float>(length * _itemWidth), static_cast<float>(_itemHeight)));
    _quadsToDraw = length;
}

void LabelAtlas::updateAtlasValues()
{
    Texture2D* texture = getTexture();
    // Never initialised with a texture that holds a whole cell: nothing to cut.
    if (!texture || _itemsPerRow <= 0)
        return;

    const auto length = static_cast<ssize_t>(_string.size());
    if (length > _textureAtlas->getCapacity())
        return; // the atlas could not grow; the old quads stay

    // Texture coordinates are measured in texture pixels, so a cell given in points is scaled
    // first; a 16-point cell at scale 2 spans 32 pixels.
    const float scale = _ignoreContentScaleFactor ? 1.0f : EngineContext::get()->getContentScaleFactor();
    const float itemWidthInPixels = _itemWidth * scale;
    const float itemHeightInPixels = _itemHeight * scale;
    const auto textureWide = static_cast<float>(texture->getPixelsWide());
    const auto textureHigh = static_cast<float>(texture->getPixelsHigh());
    const float itemWidth = static_cast<float>(_itemWidth);
    const float itemHeight = static_cast<float>(_itemHeight);
    const Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);

    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    for (ssize_t i = 0; i < length; ++i) {
        // Bytes below the first character wrap around and land past the grid's last row.
        const int a = (static_cast<unsigned char>(_string[static_cast<size_t>(i)]) - _mapStartChar) & 0xff;
        // Example: with 8 cells per row, a = 5 lands in column 5 of row 0, and a = 255 lands in
        // column 7 of row 31.
        const int column = a % _itemsPerRow;
        const int row = a / _itemsPerRow;

        // With 16-pixel cells in a 128-pixel-wide texture, column 5 spans u from 0.625 to 0.75; v
        // grows downward, so the cell's top edge gets the smaller v.
        const float left = column * itemWidthInPixels / textureWide;
        const float right = left + itemWidthInPixels / textureWide;
        const float top = row * itemHeightInPixels / textureHigh;
        const float bottom = top + itemHeightInPixels / textureHigh;

        // Vertices are in points, each cell placed after the previous one along x on a single line
        // from the origin.
        const float x = static_cast<float>(i) * itemWidth;
        V3F_C4B_T2F_Quad& quad = quads[i];
        quad.tl = {{x, itemHeight, 0.0f}, color, {left, top}};
        quad.bl = {{x, 0.0f, 0.0f}, color, {left, bottom}};
        quad.tr = {{x + itemWidth, itemHeight, 0.0f}, color, {right, top}};
        quad.br = {{x + itemWidth, 0.0f, 0.0f}, color, {right, bottom}};
    }
    // The total only grows, so a shorter string leaves its old quads counted; setString's
    // _quadsToDraw limits how many are drawn.
    if (length > _textureAtlas->getTotalQuads())
        _textureAtlas->increaseTotalQuadsWith(length - _textureAtlas->getTotalQuads());
}

void LabelAtlas::updateColor()
{
    if (!_textureAtlas)
        return;
    const Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    // Capped at the capacity so that no index past the quad array is written when the string
    // outgrew the atlas.
    const ssize_t length = std::min(static_cast<ssize_t>(_string.size()), _textureAtlas->getCapacity());
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    for (ssize_t i = 0; i < length; ++i) {
        V3F_C4B_T2F_Quad quad = quads[i];
        quad.bl.colors = color;
        quad.br.colors = color;
        quad.tl.colors = color;
        quad.tr.colors = color;
        _textureAtlas->updateQuad(&quad, i);
    }
}

std::string LabelAtlas::getDescription() const
{
    return StringUtils::format("<LabelAtlas | Tag = %d, Label = '%s'>", _tag, _string.c_str());
}

} // namespace engine
