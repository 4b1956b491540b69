#pragma once

#include <string>

#include "engine/2d/Node.h"
#include "engine/base/Geometry.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/RenderTypes.h"

namespace engine {
class Renderer;
class Sprite;
class SpriteBatchNode;
class SpriteFrame;
} // namespace engine

namespace engine::extension {

// A stretchable image: a texture region cut into a 3 x 3 grid by cap insets. The corners
// keep their size, the edges stretch along one axis and the centre along both. The nine
// pieces are sprites of one batch node, the node's only child, so it draws as one batch.
class Scale9Sprite : public Node
{
public:
    // Tags of the pieces inside the batch node.
    enum PieceTag
    {
        CENTRE = 0,
        TOP = 1,
        LEFT = 2,
        RIGHT = 3,
        BOTTOM = 4,
        TOP_RIGHT = 5,
        TOP_LEFT = 6,
        BOTTOM_RIGHT = 7,
        BOTTOM_LEFT = 8,
    };

    // Each is null when its image or frame cannot be had, or its insets leave no centre.
    static Scale9Sprite* create();
    static Scale9Sprite* create(const std::string& file);
    static Scale9Sprite* create(const std::string& file, const Rect& rect);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& spriteFrameName);

    ~Scale9Sprite() override;

    virtual bool initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets);
    virtual bool initWithFile(const std::string& file, const Rect& rect);
    virtual bool initWithFile(const Rect& capInsets, const std::string& file);
    virtual bool initWithFile(const std::string& file);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName);
    virtual bool initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets);
    // Cuts the region into new pieces. False, with nothing changed, when there is no batch or
    // texture, or the insets leave no centre inside the region.
    virtual bool updateWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated,
                                     const Rect& capInsets);
    virtual void setSpriteFrame(SpriteFrame* spriteFrame);

    virtual Size getOriginalSize() const { return _originalSize; }
    virtual Size getPreferredSize() const { return _preferredSize; }
    virtual void setPreferredSize(const Size& preferredSize);
    virtual Rect getCapInsets() const { return _capInsets; }
    virtual void setCapInsets(const Rect& capInsets);
    virtual float getInsetLeft() const { return _insetLeft; }
    virtual void setInsetLeft(float insetLeft);
    virtual float getInsetTop() const { return _insetTop; }
    virtual void setInsetTop(float insetTop);
    virtual float getInsetRight() const { return _insetRight; }
    virtual void setInsetRight(float insetRight);
    virtual float getInsetBottom() const { return _insetBottom; }
    virtual void setInsetBottom(float insetBottom);

    // ---- Node ----
    void setContentSize(const Size& size) override;
    using Node::visit;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    void setOpacity(uint8_t opacity) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void setColor(const Color3B& color) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setOpacityModifyRGB(bool modify) override;
    bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }
    bool init() override;

    // ---- inspection ----
    SpriteBatchNode* getBatchNode() const { return _scale9Image; }
    const Rect& getSpriteRect() const { return _spriteRect; }
    const Rect& getInternalCapInsets() const { return _capInsetsInternal; }
    // The piece of that tag, or null before the pieces are made.
    Sprite* getPiece(PieceTag tag) const;

protected:
    Scale9Sprite() = default;

    // Lays the pieces out for the content size.
    void updatePositions();
    // Whether the nine pieces can be drawn as the single rectangle they tile, in one plain
    // colour (the image is one colour, the pieces share theirs and tile without overlap); if
    // so, `quad` is that rectangle and `blend` how it is drawn.
    bool solidRect(V3F_C4B_T2F_Quad* quad, BlendFunc* blend);
    // Reads again what the test above needs from the pieces.
    void examinePieces();
    void updateCapInset();
    void releasePieces();

    bool _spritesGenerated = false;
    Rect _spriteRect;
    bool _spriteFrameRotated = false;
    Rect _capInsetsInternal;
    bool _positionsAreDirty = false;

    SpriteBatchNode* _scale9Image = nullptr; // retained
    Sprite* _topLeft = nullptr;               // each piece retained
    Sprite* _top = nullptr;
    Sprite* _topRight = nullptr;
    Sprite* _left = nullptr;
    Sprite* _centre = nullptr;
    Sprite* _right = nullptr;
    Sprite* _bottomLeft = nullptr;
    Sprite* _bottom = nullptr;
    Sprite* _bottomRight = nullptr;

    bool _opacityModifyRGB = false;
    // The last frame drew the solid rectangle instead of visiting the batch node.
    bool _drewSolid = false;
    V3F_C4B_T2F_Quad _solidQuad;
    // What the pieces last showed the one-rectangle test, until a piece reports a change.
    bool _piecesChanged = true;
    bool _piecesTile = false; // all nine show, hang in the batch node and share one colour
    Color4B _pieceColour;
    Size _capsSize; // the corners' widths and heights, each pair summed
    QuadCommand _solidCommand;
    Size _originalSize;
    Size _preferredSize;
    Rect _capInsets;
    float _insetLeft = 0.0f;
    float _insetTop = 0.0f;
    float _insetRight = 0.0f;
    float _insetBottom = 0.0f;
};

} // namespace engine::extension
