#pragma once

#include <sys/types.h>

#include "engine/2d/Node.h"
#include "engine/2d/TextureProtocol.h"
#include "engine/base/Types.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/RenderTypes.h"

namespace engine {

class Texture2D;
class TextureAtlas;

// Draws a number of quads from a texture cut into equal tiles; subclasses fill the quads.
class AtlasNode : public Node, public TextureProtocol
{
public:
    ~AtlasNode() override;

    // Fails for a tile of no size or an atlas that cannot be made.
    bool initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, ssize_t itemsToRender);

    // Fills the atlas's quads; nothing here.
    virtual void updateAtlasValues() {}

    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* textureAtlas);
    ssize_t getQuadsToDraw() const { return _quadsToDraw; }
    void setQuadsToDraw(ssize_t quadsToDraw) { _quadsToDraw = quadsToDraw; }
    int getItemsPerRow() const { return _itemsPerRow; }
    int getItemsPerColumn() const { return _itemsPerColumn; }
    int getItemWidth() const { return _itemWidth; }
    int getItemHeight() const { return _itemHeight; }
    // Tiles measured in pixels rather than points (the statistics labels).
    void setIgnoreContentScaleFactor(bool ignore) { _ignoreContentScaleFactor = ignore; }
    bool isIgnoreContentScaleFactor() const { return _ignoreContentScaleFactor; }

    // ---- Node ----
    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    void setOpacity(uint8_t opacity) override;
    const Color3B& getColor() const override;
    void setColor(const Color3B& color) override;
    void setOpacityModifyRGB(bool modify) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }

    // ---- TextureProtocol ----
    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

protected:
    AtlasNode() = default;

    void calculateMaxItems();
    void updateBlendFunc();
    void updateOpacityModifyRGB();

    int _itemsPerRow = 0;
    int _itemsPerColumn = 0;
    int _itemWidth = 0;
    int _itemHeight = 0;
    Color3B _colorUnmodified = Color3B::WHITE;
    TextureAtlas* _textureAtlas = nullptr; // owned
    bool _isOpacityModifyRGB = false;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    ssize_t _quadsToDraw = 0;
    int _uniformColor = 0; // kept for layout; colours come from the quads
    bool _ignoreContentScaleFactor = false;
    QuadCommand _quadCommand;
};

} // namespace engine
