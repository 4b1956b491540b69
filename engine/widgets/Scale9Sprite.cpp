/*
 * Builds a nine-slice stretchable image: an image region is cut by cap insets into nine Piece
 * sprites that share one batch node. At visit time the corners keep their size while the edges and
 * centre are scaled to fill the content size. Cutting (updateWithBatchNode) replaces any earlier
 * pieces and is reached from the initialisers, setSpriteFrame and the inset setters, whereas
 * setContentSize only marks positions dirty and visit lays them out before drawing. When the image
 * is one solid colour and the pieces tile cleanly, visit draws one coloured quad in place of the
 * batch; the pieces raise a shared flag so that test is re-examined only after a change.
 */
#include "engine/widgets/Scale9Sprite.h"

#include "engine/2d/RetainedSlot.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteBatchNode.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/VisitedChildren.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ShaderCache.h"
#include "engine/renderer/Texture2D.h"

namespace engine::extension {

namespace {

// Nine pieces share one batch of exactly this many quads.
constexpr ssize_t kPieceCapacity = 9;

// Shared tail of most create functions: a failed init deletes the object outright, since it was
// never autoreleased, and a successful one is handed to the autorelease pool.
Scale9Sprite* finish(Scale9Sprite* sprite, bool initialised)
{
    if (!initialised) {
        delete sprite;
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

bool isZero(const Rect& rect)
{
    // A zero rect means "not given": a zero region takes the whole texture, and zero insets split
    // the region into thirds.
    return rect.equals(Rect::ZERO);
}

// A piece says when anything the one-rectangle test reads from it changes: its colour,
// whether it shows, where it hangs and its size. Read every frame instead, the nine pieces of
// every node cost more than the rest of a scene's visit, each in memory of its own.
class Piece : public Sprite
{
public:
    // `changed` points at the owning node's _piecesChanged flag and is stored only after init
    // succeeds, so any override called during init sees a null pointer and reports nothing.
    static Piece* create(Texture2D* texture, const Rect& rect, bool rotated, bool* changed)
    {
        auto* piece = new Piece();
        if (!piece->initWithTexture(texture, rect, rotated)) {
            delete piece;
            return nullptr;
        }
        piece->autorelease();
        piece->_changed = changed;
        return piece;
    }

    // Its node is gone or has cut new pieces: nothing is told any more.
    void forget() { _changed = nullptr; }

    // Each override lets the base class act first, then raises the shared flag so that the next
    // solidRect runs examinePieces again.
    void updateColor() override
    {
        Sprite::updateColor();
        changed();
    }
    void setVisible(bool visible) override
    {
        Sprite::setVisible(visible);
        changed();
    }
    void setParent(Node* parent) override
    {
        Sprite::setParent(parent);
        changed();
    }
    void setContentSize(const Size& size) override
    {
        Sprite::setContentSize(size);
        changed();
    }

private:
    void changed()
    {
        if (_changed)
            *_changed = true;
    }

    // Not owned: it points into the Scale9Sprite, which is why releasePieces calls forget before
    // letting go of a piece.
    bool* _changed = nullptr;
};

} // namespace

// ---- creation ----

Scale9Sprite* Scale9Sprite::create()
{
    auto* sprite = new Scale9Sprite();
    return finish(sprite, sprite->init());
}

Scale9Sprite* Scale9Sprite::create(const std::string& file)
{
    auto* sprite = new Scale9Sprite();
    return finish(sprite, sprite->initWithFile(file));
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect)
{
    auto* sprite = new Scale9Sprite();
    return finish(sprite, sprite->initWithFile(file, rect));
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    auto* sprite = new Scale9Sprite();
    return finish(sprite, sprite->initWithSpriteFrame(spriteFrame));
}

// Unlike the other create functions it logs on failure, so it does the delete and autorelease
// itself instead of going through finish.
Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    auto* sprite = new Scale9Sprite();
    if (sprite->initWithSpriteFrameName(spriteFrameName)) {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    log("Could not allocate Scale9Sprite()");
    return nullptr;
}

Scale9Sprite::~Scale9Sprite()
{
    releasePieces();
    if (_scale9Image)
        _scale9Image->release();
}

void Scale9Sprite::releasePieces()
{
    // Each slot is the address of a member, so it can be nulled in place; forget comes first so a
    // piece still held by the batch cannot set this node's flag afterwards.
    for (Sprite** piece : {&_topLeft, &_top, &_topRight, &_left, &_centre, &_right, &_bottomLeft, &_bottom,
                           &_bottomRight}) {
        if (*piece) {
            static_cast<Piece*>(*piece)->forget();
            (*piece)->release();
        }
        *piece = nullptr;
    }
    // Forces examinePieces on the next solidRect; with no centre, that call finds nothing to tile.
    _piecesChanged = true;
}

// ---- initialisers ----

bool Scale9Sprite::init()
{
    // No batch node: the result is an empty node with a centred anchor and no pieces, which
    // updatePositions and solidRect then skip.
    return initWithBatchNode(nullptr, Rect::ZERO, Rect::ZERO);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    // A missing image makes no node at all rather than an empty one.
    SpriteBatchNode* batch = SpriteBatchNode::create(file, kPieceCapacity);
    return batch && initWithBatchNode(batch, rect, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect)
{
    return initWithFile(file, rect, Rect::ZERO);
}

bool Scale9Sprite::initWithFile(const Rect& capInsets, const std::string& file)
{
    return initWithFile(file, Rect::ZERO, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file)
{
    return initWithFile(file, Rect::ZERO);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    if (!spriteFrame || !spriteFrame->getTexture())
        return false;
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(spriteFrame->getTexture(), kPieceCapacity);
    // The frame's rect and rotation choose the region, and zero capInsets divide that region into
    // thirds.
    return batch && initWithBatchNode(batch, spriteFrame->getRect(), spriteFrame->isRotated(), capInsets);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    return initWithSpriteFrame(spriteFrame, Rect::ZERO);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& spriteFrameName, const Rect& capInsets)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    return frame && initWithSpriteFrame(frame, capInsets);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    return initWithSpriteFrameName(spriteFrameName, Rect::ZERO);
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated,
                                     const Rect& capInsets)
{
    // A null batch node is allowed (plain init) and skips cutting; a batch that is given but
    // cannot be cut fails the whole init.
    if (batchNode && !updateWithBatchNode(batchNode, rect, rotated, capInsets))
        return false;
    setAnchorPoint(Point(0.5f, 0.5f));
    _positionsAreDirty = true;
    return true;
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets)
{
    return initWithBatchNode(batchNode, rect, false, capInsets);
}

// ---- cutting ----

bool Scale9Sprite::updateWithBatchNode(SpriteBatchNode* batchNode, const Rect& originalRect, bool rotated,
                                       const Rect& capInsets)
{
    Texture2D* texture = batchNode ? batchNode->getTexture() : nullptr;
    if (!texture) {
        log("Scale9Sprite: no image to cut");
        return false;
    }

    Rect rect = originalRect;
    if (isZero(rect)) {
        const Size size = texture->getContentSize();
        rect = Rect(0, 0, size.width, size.height);
    }
    const float w = rect.size.width;
    const float h = rect.size.height;
    // Default insets, e.g. a 30 x 60 region with zero insets gets Rect(10, 20, 10, 20): left 10,
    // right 10, top 20 and bottom 20 around a 10 x 20 centre.
    const Rect insets = isZero(capInsets) ? Rect(w / 3, h / 3, w / 3, h / 3) : capInsets;

    // The centre is what stretches: it needs a size, and every piece must lie in the region.
    const float left = insets.origin.x;
    const float centreWidth = insets.size.width;
    const float right = w - (left + centreWidth);
    const float top = insets.origin.y;
    const float centreHeight = insets.size.height;
    const float bottom = h - (top + centreHeight);
    // Written as a negated conjunction so that NaN fails too; e.g. insets (10, 0, 25, 10) on a
    // 30-wide region leave right = 30 - 35 = -5 and are refused before anything is torn down.
    if (!(centreWidth > 0.0f && centreHeight > 0.0f && left >= 0.0f && top >= 0.0f && right >= 0.0f
          && bottom >= 0.0f)) {
        log("Scale9Sprite: cap insets (%g, %g, %g, %g) leave no centre in %g x %g", insets.origin.x, insets.origin.y,
            insets.size.width, insets.size.height, w, h);
        return false;
    }

    // Read before the pieces go, so that a recut keeps the node's current opacity and colour.
    const uint8_t opacity = getOpacity();
    const Color3B color = getColor();

    // Old pieces leave this node and the batch before new ones are made, and releasePieces also
    // unhooks them from _piecesChanged.
    removeAllChildrenWithCleanup(true);
    releasePieces();

    assignRetained(_scale9Image, batchNode);
    // setCapInsets passes the batch already held, so its old pieces must be cleared here as well.
    _scale9Image->removeAllChildrenWithCleanup(true);
    // _capInsets keeps what the caller gave, possibly zero, while _capInsetsInternal keeps the
    // resolved insets the cut actually used.
    _capInsets = capInsets;
    _spriteFrameRotated = rotated;
    _spriteRect = rect;
    _originalSize = rect.size;
    _preferredSize = _originalSize;
    _capInsetsInternal = insets;

    // Regions in texture coordinates (y down) relative to the region's origin.
    const Rect regions[9] = {
        Rect(0, 0, left, top),                                       // top left
        Rect(left, 0, centreWidth, top),                             // top
        Rect(left + centreWidth, 0, right, top),                     // top right
        Rect(0, top, left, centreHeight),                            // left
        Rect(left, top, centreWidth, centreHeight),                  // centre
        Rect(left + centreWidth, top, right, centreHeight),          // right
        Rect(0, top + centreHeight, left, bottom),                   // bottom left
        Rect(left, top + centreHeight, centreWidth, bottom),         // bottom
        Rect(left + centreWidth, top + centreHeight, right, bottom), // bottom right
    };
    Sprite** pieces[9] = {&_topLeft, &_top, &_topRight, &_left, &_centre, &_right, &_bottomLeft, &_bottom,
                          &_bottomRight};
    for (int i = 0; i < 9; ++i) {
        const Rect& r = regions[i];
        Rect inTexture;
        if (!rotated) {
            // Unrotated, the piece's offset is added to the region's texture origin; e.g. a region
            // at (100, 50) and the top-right piece at (20, 0) give a piece starting at (120, 50).
            inTexture = Rect(rect.origin.x + r.origin.x, rect.origin.y + r.origin.y, r.size.width, r.size.height);
        } else {
            // Stored a quarter turn clockwise: (x, y) of the upright region sits at
            // (rect x + rect height - y, rect y + x); the turned piece keeps its upright size.
            inTexture = Rect(rect.origin.x + rect.size.height - r.origin.y - r.size.height, rect.origin.y + r.origin.x,
                             r.size.width, r.size.height);
        }
        *pieces[i] = Piece::create(texture, inTexture, rotated, &_piecesChanged);
        (*pieces[i])->retain();
    }

    // The z orders put the centre under the edges and the edges under the corners, so where pieces
    // overlap (a box smaller than its caps) the corners draw on top.
    _scale9Image->addChild(_centre, 0, CENTRE);
    _scale9Image->addChild(_top, 1, TOP);
    _scale9Image->addChild(_bottom, 1, BOTTOM);
    _scale9Image->addChild(_left, 1, LEFT);
    _scale9Image->addChild(_right, 1, RIGHT);
    _scale9Image->addChild(_topLeft, 2, TOP_LEFT);
    _scale9Image->addChild(_topRight, 2, TOP_RIGHT);
    _scale9Image->addChild(_bottomLeft, 2, BOTTOM_LEFT);
    _scale9Image->addChild(_bottomRight, 2, BOTTOM_RIGHT);

    // The recut resets the content size to the region's size, so callers such as setCapInsets
    // restore their own size afterwards.
    setContentSize(rect.size);
    addChild(_scale9Image);

    // New pieces take the colour and opacity the node already had.
    if (_spritesGenerated) {
        setOpacity(opacity);
        setColor(color);
    }
    _spritesGenerated = true;
    return true;
}

// Returns the piece for a tag. It is null before any cut, and null for a value outside the enum.
Sprite* Scale9Sprite::getPiece(PieceTag tag) const
{
    switch (tag) {
    case CENTRE:
        return _centre;
    case TOP:
        return _top;
    case LEFT:
        return _left;
    case RIGHT:
        return _right;
    case BOTTOM:
        return _bottom;
    case TOP_RIGHT:
        return _topRight;
    case TOP_LEFT:
        return _topLeft;
    case BOTTOM_RIGHT:
        return _bottomRight;
    case BOTTOM_LEFT:
        return _bottomLeft;
    }
    return nullptr;
}

// A frame that cannot be cut leaves the current pieces and inset values alone. A successful one is
// cut into default thirds, and the per-side insets are cleared so later inset setters start from
// zero.
void Scale9Sprite::setSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame || !spriteFrame->getTexture())
        return;
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(spriteFrame->getTexture(), kPieceCapacity);
    if (!batch || !updateWithBatchNode(batch, spriteFrame->getRect(), spriteFrame->isRotated(), Rect::ZERO))
        return;
    _insetLeft = _insetTop = _insetRight = _insetBottom = 0.0f;
}

// ---- size and insets ----

void Scale9Sprite::setContentSize(const Size& size)
{
    // Only marks the layout dirty: the pieces move at the next visit, so several resizes in one
    // frame cost one layout.
    Node::setContentSize(size);
    _positionsAreDirty = true;
}

void Scale9Sprite::setPreferredSize(const Size& preferredSize)
{
    setContentSize(preferredSize);
    // Recorded after resizing; a later recut resets it to the region's size.
    _preferredSize = preferredSize;
}

void Scale9Sprite::setCapInsets(const Rect& capInsets)
{
    if (!_scale9Image)
        return;
    // Kept because a recut resizes the node to the region. It is restored only when the recut
    // succeeds; otherwise nothing has changed.
    const Size contentSize = _contentSize;
    if (updateWithBatchNode(_scale9Image, _spriteRect, _spriteFrameRotated, capInsets))
        setContentSize(contentSize);
}

void Scale9Sprite::updateCapInset()
{
    // Four zero sides mean "default thirds", not caps of zero width.
    if (_insetLeft == 0 && _insetTop == 0 && _insetRight == 0 && _insetBottom == 0) {
        setCapInsets(Rect::ZERO);
        return;
    }
    // Side insets become a centre rect; e.g. a 40 x 40 region with left 8, top 6, right 12 and
    // bottom 4 gives Rect(8, 6, 20, 30).
    setCapInsets(Rect(_insetLeft, _insetTop, _spriteRect.size.width - _insetLeft - _insetRight,
                      _spriteRect.size.height - _insetTop - _insetBottom));
}

void Scale9Sprite::setInsetLeft(float insetLeft)
{
    // Each setter recuts at once, so setting four sides cuts four times. A combination along the
    // way that leaves no centre is refused, but the value stays stored.
    _insetLeft = insetLeft;
    updateCapInset();
}

void Scale9Sprite::setInsetTop(float insetTop)
{
    _insetTop = insetTop;
    updateCapInset();
}

void Scale9Sprite::setInsetRight(float insetRight)
{
    _insetRight = insetRight;
    updateCapInset();
}

void Scale9Sprite::setInsetBottom(float insetBottom)
{
    _insetBottom = insetBottom;
    updateCapInset();
}

// ---- layout ----

void Scale9Sprite::updatePositions()
{
    // Needs the four corners and the centre; a node made by init has none of them and is left
    // alone.
    if (!(_topLeft && _topRight && _bottomRight && _bottomLeft && _centre))
        return;

    const Size size = _contentSize;
    const float sizableWidth = size.width - _topLeft->getContentSize().width - _topRight->getContentSize().width;
    // Worked example: a 30 x 30 region cut in thirds gives 10 x 10 pieces; resized to 100 x 40,
    // sizableWidth is 80 and sizableHeight 20, so the centre scales by 8 x 2 and the right column
    // starts at x = 90.
    const float sizableHeight = size.height - _topLeft->getContentSize().height - _bottomRight->getContentSize().height;
    // The cut guarantees a centre with a size; the guard keeps a zero from ever dividing.
    const float centreWidth = _centre->getContentSize().width;
    const float centreHeight = _centre->getContentSize().height;
    const float horizontalScale = centreWidth > 0.0f ? sizableWidth / centreWidth : 0.0f;
    const float verticalScale = centreHeight > 0.0f ? sizableHeight / centreHeight : 0.0f;

    _centre->setScaleX(horizontalScale);
    _centre->setScaleY(verticalScale);

    const float rescaledWidth = centreWidth * horizontalScale;
    const float rescaledHeight = centreHeight * verticalScale;
    const float leftWidth = _bottomLeft->getContentSize().width;
    const float bottomHeight = _bottomLeft->getContentSize().height;

    // With a zero anchor, each position below is the piece's lower-left corner in the batch's
    // space.
    for (Sprite* piece : {_bottomLeft, _bottomRight, _topLeft, _topRight, _left, _right, _bottom, _top, _centre})
        piece->setAnchorPoint(Point::ZERO);

    _bottomLeft->setPosition(0, 0);
    _bottomRight->setPosition(leftWidth + rescaledWidth, 0);
    _topLeft->setPosition(0, bottomHeight + rescaledHeight);
    _topRight->setPosition(leftWidth + rescaledWidth, bottomHeight + rescaledHeight);
    _left->setPosition(0, bottomHeight);
    _left->setScaleY(verticalScale);
    _right->setPosition(leftWidth + rescaledWidth, bottomHeight);
    _right->setScaleY(verticalScale);
    _bottom->setPosition(leftWidth, 0);
    _bottom->setScaleX(horizontalScale);
    _top->setPosition(leftWidth, bottomHeight + rescaledHeight);
    _top->setScaleX(horizontalScale);
    _centre->setPosition(leftWidth, bottomHeight);
}

void Scale9Sprite::examinePieces()
{
    // The flag is cleared first, so any later change to a piece sets it again and sends the next
    // solidRect back here.
    _piecesChanged = false;
    _piecesTile = false;
    if (!_centre)
        return;
    // The reference is the centre's bottom-left vertex colour, and every vertex of every piece
    // must match it.
    _pieceColour = _centre->getQuad().bl.colors;
    for (Sprite* piece : {_topLeft, _top, _topRight, _left, _centre, _right, _bottomLeft, _bottom, _bottomRight}) {
        // An early return leaves _piecesTile false: a hidden piece, a piece moved out of the batch
        // or any differing vertex colour rules out the one-rectangle draw.
        if (!piece || !piece->isVisible() || piece->getParent() != _scale9Image)
            return;
        const V3F_C4B_T2F_Quad& q = piece->getQuad();
        for (const Color4B& c : {q.tl.colors, q.bl.colors, q.tr.colors, q.br.colors})
            if (!(c == _pieceColour))
                return;
    }
    // The caps' combined size, against which solidRect checks that the box is not squeezed below
    // its corners.
    _capsSize = Size(_topLeft->getContentSize().width + _topRight->getContentSize().width,
                     _topLeft->getContentSize().height + _bottomRight->getContentSize().height);
    _piecesTile = true;
}

bool Scale9Sprite::solidRect(V3F_C4B_T2F_Quad* quad, BlendFunc* blend)
{
    Texture2D* texture = _scale9Image ? _scale9Image->getTexture() : nullptr;
    // Each condition keeps the shortcut equal to what the pieces would draw: a one-colour texture,
    // a visible batch holding exactly nine children, the stock textured program and an identity
    // batch transform.
    if (!texture || !texture->hasSolidColor() || !_scale9Image->isVisible() || _scale9Image->getChildrenCount() != 9)
        return false;
    // A program of the user's own may do more than sample the image.
    if (_scale9Image->getShaderProgram() !=
        ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR))
        return false;
    if (_scale9Image->getNodeToParentTransform() != Mat4(1.0f))
        return false;
    // Re-examined only after a piece reported a change or after a recut.
    if (_piecesChanged)
        examinePieces();
    if (!_piecesTile)
        return false;
    // Squeezed below its caps, the pieces overlap, and a translucent overlap blends twice.
    const Size size = _contentSize;
    if (!(size.width - _capsSize.width >= 0.0f && size.height - _capsSize.height >= 0.0f))
        return false;

    // What the program would compute for every pixel: vertex colour times the one texel.
    const Color4B& colour = _pieceColour;
    const Color4B& texel = texture->getSolidColor();
    // Rounded product of two 0..255 values scaled back to 0..255; e.g. 255 and 128 give (32640 +
    // 127) / 255 = 128, while 128 and 128 give (16384 + 127) / 255 = 64.
    auto times = [](unsigned char a, unsigned char b) {
        return static_cast<unsigned char>((static_cast<unsigned>(a) * b + 127) / 255);
    };
    const Color4B shaded(times(colour.r, texel.r), times(colour.g, texel.g), times(colour.b, texel.b),
                         times(colour.a, texel.a));
    const BlendFunc& own = _scale9Image->getBlendFunc();
    // Fully opaque over a source-over blend, the colour replaces what is under it.
    const bool sourceOver =
        own.dst == GL_ONE_MINUS_SRC_ALPHA && (own.src == GL_ONE || own.src == GL_SRC_ALPHA);
    *blend = shaded.a == 255 && sourceOver ? BlendFunc::DISABLE : own;

    // The quad spans the content size in the node's own space; the colour is already baked into
    // each vertex, so texture coordinates stay zero.
    const float z = 0.0f;
    quad->bl = {Vertex3F(0.0f, 0.0f, z), shaded, Tex2F(0.0f, 0.0f)};
    quad->br = {Vertex3F(size.width, 0.0f, z), shaded, Tex2F(0.0f, 0.0f)};
    quad->tl = {Vertex3F(0.0f, size.height, z), shaded, Tex2F(0.0f, 0.0f)};
    quad->tr = {Vertex3F(size.width, size.height, z), shaded, Tex2F(0.0f, 0.0f)};
    return true;
}

void Scale9Sprite::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    // Layout runs even when the node is hidden, so it draws with current positions once it is
    // shown again.
    if (_positionsAreDirty) {
        updatePositions();
        _positionsAreDirty = false;
    }
    if (!_visible)
        return;
    BlendFunc blend = BlendFunc::DISABLE;
    // When the shortcut does not apply, the ordinary visit draws the batch and its nine pieces.
    if (!solidRect(&_solidQuad, &blend)) {
        // The batch node missed the transforms of the solid frames: they are all redone.
        Node::visit(renderer, parentTransform, parentTransformUpdated || _drewSolid);
        _drewSolid = false;
        return;
    }

    // A one-colour image stretched in nine pieces is one rectangle of that colour: drawn as
    // such, without sampling the image and without the pieces' inner edges, in the batch
    // node's place among the children.
    const bool dirty = updateModelViewTransform(parentTransform, parentTransformUpdated);
    pushModelViewTransform();
    sortAllChildren();
    const VisitedChildren children(_children);
    size_t i = 0;
    // Children with negative local z draw before this node's own draw and the rest after it. A
    // child whose parent changed during the walk is skipped.
    for (; i < children.size() && children.at(i)->getLocalZOrder() < 0; ++i) {
        if (children.at(i)->getParent() == this)
            children.at(i)->visit(renderer, _modelViewTransform, dirty);
    }
    draw(renderer, _modelViewTransform, dirty);
    for (; i < children.size(); ++i) {
        Node* child = children.at(i);
        // The batch node's slot gets the single solid command instead of its nine pieces, and a
        // culled box submits nothing.
        if (child == _scale9Image) {
            if (renderer->checkVisibility(_modelViewTransform, _contentSize)) {
                _solidCommand.init(_globalZOrder, 0,
                                   ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP),
                                   blend, &_solidQuad, 1, _modelViewTransform);
                renderer->addCommand(&_solidCommand);
            }
        } else if (child->getParent() == this) {
            child->visit(renderer, _modelViewTransform, dirty);
        }
    }
    _orderOfArrival = 0;
    popModelViewTransform();
    _drewSolid = true;
}

// ---- colour and opacity reach every piece ----

void Scale9Sprite::setOpacity(uint8_t opacity)
{
    // Without a batch there are no pieces, and even the node's own opacity is left as it was.
    if (!_scale9Image)
        return;
    Node::setOpacity(opacity);
    // Every child of the batch is a piece, so all nine take the same value and the one-colour test
    // can keep passing.
    for (Node* piece : _scale9Image->getChildren())
        piece->setOpacity(opacity);
}

void Scale9Sprite::updateDisplayedOpacity(uint8_t parentOpacity)
{
    if (!_scale9Image)
        return;
    Node::updateDisplayedOpacity(parentOpacity);
    for (Node* piece : _scale9Image->getChildren())
        piece->updateDisplayedOpacity(parentOpacity);
}

void Scale9Sprite::setColor(const Color3B& color)
{
    if (!_scale9Image)
        return;
    Node::setColor(color);
    for (Node* piece : _scale9Image->getChildren())
        piece->setColor(color);
}

void Scale9Sprite::updateDisplayedColor(const Color3B& parentColor)
{
    if (!_scale9Image)
        return;
    Node::updateDisplayedColor(parentColor);
    for (Node* piece : _scale9Image->getChildren())
        piece->updateDisplayedColor(parentColor);
}

void Scale9Sprite::setOpacityModifyRGB(bool modify)
{
    if (!_scale9Image)
        return;
    // Stored on the node directly, then passed on to each piece.
    _opacityModifyRGB = modify;
    for (Node* piece : _scale9Image->getChildren())
        piece->setOpacityModifyRGB(modify);
}

} // namespace engine::extension
