/*
 * Draws a run of equal-sized tiles cut from one texture, through a texture atlas the node keeps.
 * initWithTexture sets up the atlas first, then derives the blend function, the
 * opacity-into-colour flag and the tile grid from its texture. draw sends the first quads of the
 * atlas as one quad command. Colour and opacity share state: with opacity folded into RGB, the
 * colour held in Node is darkened, while _colorUnmodified keeps the caller's colour.
 */
#include "engine/2d/AtlasNode.h"

#include <algorithm>

#include "engine/2d/RetainedSlot.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ShaderCache.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"

namespace engine {

AtlasNode::~AtlasNode()
{
    if (_textureAtlas)
        _textureAtlas->release();
}

bool AtlasNode::initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, ssize_t itemsToRender)
{
    // The tile sizes are divisors in calculateMaxItems.
    if (tileWidth <= 0 || tileHeight <= 0) {
        log("AtlasNode: tiles of %d x %d cannot cut a texture", tileWidth, tileHeight);
        return false;
    }
    _itemWidth = tileWidth;
    _itemHeight = tileHeight;
    _colorUnmodified = Color3B::WHITE;
    _isOpacityModifyRGB = true;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;

    auto* atlas = new TextureAtlas();
    if (!atlas->initWithTexture(texture, itemsToRender)) {
        log("AtlasNode: no atlas of %zd quads", itemsToRender);
        atlas->release();
        return false;
    }
    // The reference taken by new is dropped once the atlas is handed over, here and on the failure
    // path above.
    setTextureAtlas(atlas);
    atlas->release();

    // These read the atlas's texture, so they must follow setTextureAtlas.
    updateBlendFunc();
    updateOpacityModifyRGB();
    calculateMaxItems();
    _quadsToDraw = itemsToRender;
    setShaderProgram(ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

void AtlasNode::setTextureAtlas(TextureAtlas* textureAtlas)
{
    assignRetained(_textureAtlas, textureAtlas);
}

void AtlasNode::calculateMaxItems()
{
    Texture2D* texture = getTexture();
    if (!texture)
        return;
    const Size size = _ignoreContentScaleFactor ? texture->getContentSizeInPixels() : texture->getContentSize();
    // Partial tiles are dropped: a 100 x 40 texture with 16 x 16 tiles gives 6 per row and 2 per
    // column.
    _itemsPerColumn = static_cast<int>(size.height / static_cast<float>(_itemHeight));
    _itemsPerRow = static_cast<int>(size.width / static_cast<float>(_itemWidth));
}

Texture2D* AtlasNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void AtlasNode::setTexture(Texture2D* texture)
{
    if (!_textureAtlas)
        return;
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
    updateOpacityModifyRGB();
}

void AtlasNode::updateBlendFunc()
{
    Texture2D* texture = getTexture();
    // Only ever switches to the non-premultiplied function; a premultiplied texture keeps whatever
    // function is already set.
    if (!texture || !texture->hasPremultipliedAlpha())
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
}

void AtlasNode::updateOpacityModifyRGB()
{
    Texture2D* texture = getTexture();
    _isOpacityModifyRGB = texture && texture->hasPremultipliedAlpha();
}

// ---- colour ----

const Color3B& AtlasNode::getColor() const
{
    return _isOpacityModifyRGB ? _colorUnmodified : Node::getColor();
}

void AtlasNode::setColor(const Color3B& color)
{
    _colorUnmodified = color;
    Color3B shown = color;
    if (_isOpacityModifyRGB) {
        // Opacity 128 turns red 200 into 200 * 128 / 255 = 100.
        shown.r = static_cast<uint8_t>(color.r * _displayedOpacity / 255);
        shown.g = static_cast<uint8_t>(color.g * _displayedOpacity / 255);
        shown.b = static_cast<uint8_t>(color.b * _displayedOpacity / 255);
    }
    Node::setColor(shown);
}

void AtlasNode::setOpacity(uint8_t opacity)
{
    Node::setOpacity(opacity);
    // Darkens again from the kept colour, so repeated opacity changes do not compound.
    if (_isOpacityModifyRGB)
        setColor(_colorUnmodified);
}

void AtlasNode::setOpacityModifyRGB(bool modify)
{
    // Read before the flag changes, so the caller's colour survives the switch.
    const Color3B color = getColor();
    _isOpacityModifyRGB = modify;
    setColor(color);
}

// ---- drawing ----

void AtlasNode::draw(Renderer* renderer, const Mat4& transform, bool transformUpdated)
{
    Texture2D* texture = getTexture();
    // Clamped to the atlas capacity; with no atlas the count is 0 and nothing is drawn.
    const ssize_t count = std::min(_quadsToDraw, _textureAtlas ? _textureAtlas->getCapacity() : 0);
    if (!texture || count <= 0)
        return;
    _quadCommand.init(_globalZOrder, texture->getName(), _shaderProgram, _blendFunc, _textureAtlas->getQuads(), count,
                      transform);
    renderer->addCommand(&_quadCommand);
}

} // namespace engine
