/*
 * Holds one sheet rectangle, its trim offset and its untrimmed size in pixels, plus the same
 * values in points, each divided by the content scale factor read when they are set. The texture
 * is either a retained pointer or a file name that getTexture looks up through the texture cache
 * on each call. For example, at a scale factor of 2 a pixel rect of (10, 20, 64, 32) becomes (5,
 * 10, 32, 16) in points.
 */
#include "engine/2d/SpriteFrame.h"

#include "engine/2d/RetainedSlot.h"
#include "engine/base/EngineContext.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace engine {

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated,
                                            const Point& offsetInPixels, const Size& untrimmedSizeInPixels)
{
    auto* frame = new SpriteFrame();
    // initWithTexture always returns true, so the result is never null.
    frame->initWithTexture(texture, rectInPixels, rotated, offsetInPixels, untrimmedSizeInPixels);
    frame->autorelease();
    return frame;
}

SpriteFrame::~SpriteFrame()
{
    if (_texture)
        _texture->release();
}

void SpriteFrame::setPixelValues(const Rect& rectInPixels, bool rotated, const Point& offsetInPixels,
                                 const Size& untrimmedSizeInPixels)
{
    // The point values are fixed at this call; a later change of scale factor does not update
    // them.
    const float scale = EngineContext::get()->getContentScaleFactor();
    _rectInPixels = rectInPixels;
    _rect = Rect(rectInPixels.origin.x / scale, rectInPixels.origin.y / scale, rectInPixels.size.width / scale,
                 rectInPixels.size.height / scale);
    _offsetInPixels = offsetInPixels;
    _offset = offsetInPixels / scale;
    _originalSizeInPixels = untrimmedSizeInPixels;
    _originalSize = Size(untrimmedSizeInPixels.width / scale, untrimmedSizeInPixels.height / scale);
    _rotated = rotated;
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated,
                                  const Point& offsetInPixels, const Size& untrimmedSizeInPixels)
{
    setTexture(texture);
    setPixelValues(rectInPixels, rotated, offsetInPixels, untrimmedSizeInPixels);
    return true;
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rectInPixels, bool rotated,
                                          const Point& offsetInPixels, const Size& untrimmedSizeInPixels)
{
    // Any texture is dropped, so getTexture falls back to the file name.
    setTexture(nullptr);
    _textureFilename = filename;
    setPixelValues(rectInPixels, rotated, offsetInPixels, untrimmedSizeInPixels);
    return true;
}

SpriteFrame* SpriteFrame::clone() const
{
    auto* copy = new SpriteFrame();
    // The copy recomputes its point values with the current scale factor and then shares the same
    // texture.
    copy->initWithTextureFilename(_textureFilename, _rectInPixels, _rotated, _offsetInPixels, _originalSizeInPixels);
    copy->setTexture(_texture);
    copy->autorelease();
    return copy;
}

Texture2D* SpriteFrame::getTexture()
{
    if (_texture)
        return _texture;
    // Not kept: the cache holds it.
    if (!_textureFilename.empty())
        return EngineContext::get()->getTextureCache()->addImage(_textureFilename);
    // With no texture and an empty file name there is nothing to load.
    return nullptr;
}

void SpriteFrame::setTexture(Texture2D* texture)
{
    assignRetained(_texture, texture);
}

} // namespace engine
