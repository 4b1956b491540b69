#pragma once

#include <string>

#include "engine/base/Clonable.h"
#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {

class Texture2D;

// One rectangle of a sprite sheet with what is needed to draw it at its untrimmed size.
// The pixel values are kept as given; the point values are them divided by the director's
// content scale factor at the time the frame is made.
class SpriteFrame : public Ref, public Clonable
{
public:
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated,
                                          const Point& offsetInPixels, const Size& untrimmedSizeInPixels);

    SpriteFrame() = default;
    ~SpriteFrame() override;

    bool initWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated, const Point& offsetInPixels,
                         const Size& untrimmedSizeInPixels);
    bool initWithTextureFilename(const std::string& filename, const Rect& rectInPixels, bool rotated,
                                 const Point& offsetInPixels, const Size& untrimmedSizeInPixels);

    SpriteFrame* clone() const override;

    // The texture if set, else the texture cache's texture for the file name (not kept).
    Texture2D* getTexture();
    void setTexture(Texture2D* texture);
    const std::string& getTextureFilename() const { return _textureFilename; }

    const Rect& getRect() const { return _rect; }
    const Rect& getRectInPixels() const { return _rectInPixels; }
    bool isRotated() const { return _rotated; }
    const Point& getOffset() const { return _offset; }
    const Point& getOffsetInPixels() const { return _offsetInPixels; }
    const Size& getOriginalSize() const { return _originalSize; }
    const Size& getOriginalSizeInPixels() const { return _originalSizeInPixels; }

private:
    void setPixelValues(const Rect& rectInPixels, bool rotated, const Point& offsetInPixels,
                        const Size& untrimmedSizeInPixels);

    Point _offset;
    Size _originalSize;
    Rect _rectInPixels;
    bool _rotated = false;
    Rect _rect;
    Point _offsetInPixels;
    Size _originalSizeInPixels;
    Texture2D* _texture = nullptr; // retained
    std::string _textureFilename;
};

} // namespace engine
