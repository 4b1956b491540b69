/*
 * Implements a textured quad node. It picks a texture (a shared white one when given none), a
 * rectangle of that texture, flips and a trim offset, and turns them into the four vertices,
 * texture coordinates and colours of _quad. When the sprite is not batched, its vertices stay in
 * its own space and draw queues one quad command with the node transform. When a batch node is
 * set, updateTransform bakes the transform chain up to the batch into the vertices and writes the
 * quad into the batch's atlas slot. Transform setters and child changes mark the sprite and its
 * sprite descendants dirty, so that the next updateTransform rewrites them. The create helpers
 * delete the object when its initialiser fails and autorelease it otherwise.
 */
#include "engine/2d/Sprite.h"

#include <cstring>
#include <utility>

#include "engine/2d/AnimationCache.h"
#include "engine/2d/RetainedSlot.h"
#include "engine/2d/SpriteBatchNode.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/EngineContext.h"
#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ShaderCache.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "engine/renderer/TextureCache.h"

namespace engine {

// Cache key of the generated white texture; whiteTexture looks it up before building one.
const char* const Sprite::WHITE_TEXTURE_KEY = "/engine_2x2_white_image";

namespace {

// Factor from points to texture pixels, applied to rects and offsets given in points.
float contentScale() { return EngineContext::get()->getContentScaleFactor(); }

} // namespace

// ---- creation ----

Sprite* Sprite::create()
{
    auto* s = new Sprite();
    return finishCreate(s, s->init());
}

Sprite* Sprite::create(const std::string& filename)
{
    auto* s = new Sprite();
    return finishCreate(s, s->initWithFile(filename));
}

Sprite* Sprite::create(const std::string& filename, const Rect& rect)
{
    auto* s = new Sprite();
    return finishCreate(s, s->initWithFile(filename, rect));
}

Sprite* Sprite::createWithTexture(Texture2D* texture)
{
    auto* s = new Sprite();
    return finishCreate(s, s->initWithTexture(texture));
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    auto* s = new Sprite();
    return finishCreate(s, s->initWithTexture(texture, rect, rotated));
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    // A null frame returns null before anything is allocated.
    if (!spriteFrame)
        return nullptr;
    auto* s = new Sprite();
    return finishCreate(s, s->initWithSpriteFrame(spriteFrame));
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    // A missing name is logged and gives null, with no sprite allocated.
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    if (!frame) {
        log("Sprite: no sprite frame named %s", spriteFrameName.c_str());
        return nullptr;
    }
    return createWithSpriteFrame(frame);
}

Sprite::Sprite() = default;

// A sprite whose initialiser failed is deleted and null is returned; otherwise it is autoreleased,
// so a caller that keeps it must retain it.
Sprite* Sprite::finishCreate(Sprite* sprite, bool initialised)
{
    if (!initialised) {
        delete sprite;
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

Sprite::~Sprite()
{
    // Drops the one reference that assignRetained took in setTexture.
    if (_texture)
        _texture->release();
}

// ---- initialisers ----

bool Sprite::init()
{
    // With a null texture, setTexture falls back to the white texture, and the zero rect gives a
    // zero content size.
    return initWithTexture(nullptr, Rect::ZERO);
}

bool Sprite::initWithTexture(Texture2D* texture)
{
    // A null texture gives a zero rect; otherwise the rect covers the texture's whole content
    // size.
    const Size size = texture ? texture->getContentSize() : Size::ZERO;
    return initWithTexture(texture, Rect(0, 0, size.width, size.height));
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect)
{
    return initWithTexture(texture, rect, false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    // Fields are reset only when Node::init succeeds, but the dirty flags at the end are set
    // either way.
    const bool result = Node::init();
    if (result) {
        // Cleared before setTexture, because setTexture ignores textures while a batch node is
        // set.
        _batchNode = nullptr;
        _recursiveDirty = false;
        setDirty(false);
        _opacityModifyRGB = true;
        // Provisional: when the texture changes, setTexture calls updateBlendFunc, which replaces
        // this value according to the texture's premultiplied flag.
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        _flippedX = _flippedY = false;
        setAnchorPoint(Point(0.5f, 0.5f));
        _offsetPosition = Point::ZERO;

        // Zeroes the quad, then gives every corner white so the texture shows untinted until the
        // colour is updated.
        _quad = V3F_C4B_T2F_Quad();
        _quad.bl.colors = Color4B::WHITE;
        _quad.br.colors = Color4B::WHITE;
        _quad.tl.colors = Color4B::WHITE;
        _quad.tr.colors = Color4B::WHITE;

        setShaderProgram(ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
        setTexture(texture);
        // Passing rect.size as the untrimmed size makes the content size equal the rect, with no
        // extra trim space around it.
        setTextureRect(rect, rotated, rect.size);
        // Resets the atlas index and atlas, and writes the local vertices from the rect.
        setBatchNode(nullptr);
    }
    // Marked dirty so that the first updateTransform rebuilds the quad.
    _recursiveDirty = true;
    setDirty(true);
    return result;
}

bool Sprite::initWithFile(const std::string& filename)
{
    // An empty name fails without asking the texture cache.
    if (filename.empty())
        return false;
    Texture2D* texture = EngineContext::get()->getTextureCache()->addImage(filename);
    if (!texture)
        return false;
    const Size size = texture->getContentSize();
    return initWithTexture(texture, Rect(0, 0, size.width, size.height));
}

bool Sprite::initWithFile(const std::string& filename, const Rect& rect)
{
    if (filename.empty())
        return false;
    Texture2D* texture = EngineContext::get()->getTextureCache()->addImage(filename);
    // Unlike the one-argument version, the given rect is used as is instead of the whole texture.
    return texture && initWithTexture(texture, rect);
}

bool Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    // An unknown name yields null, and initWithSpriteFrame then fails.
    return initWithSpriteFrame(SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName));
}

bool Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame)
        return false;
    const bool result = initWithTexture(spriteFrame->getTexture(), spriteFrame->getRect());
    // Runs even if initWithTexture failed. It applies the frame's offset, rotation and original
    // size, which initWithTexture alone does not set.
    setSpriteFrame(spriteFrame);
    return result;
}

// ---- texture ----

Texture2D* Sprite::whiteTexture()
{
    TextureCache* cache = EngineContext::get()->getTextureCache();
    // Built once, then shared through the texture cache under WHITE_TEXTURE_KEY.
    if (Texture2D* texture = cache->getTextureForKey(WHITE_TEXTURE_KEY))
        return texture;
    // 16 bytes for the 2×2 image, every byte 0xFF.
    unsigned char pixels[16];
    std::memset(pixels, 0xFF, sizeof(pixels));
    auto* image = new Image();
    Texture2D* texture = nullptr;
    if (image->initWithRawData(pixels, sizeof(pixels), 2, 2, 8))
        texture = cache->addImage(image, WHITE_TEXTURE_KEY);
    // The local image reference is dropped whether or not a texture was made; on failure null is
    // returned.
    image->release();
    return texture;
}

void Sprite::setTexture(Texture2D* texture)
{
    // A batch draws its own texture.
    if (_batchNode)
        return;
    // Null selects the shared white texture.
    if (!texture)
        texture = whiteTexture();
    // Same texture: the blend function is left as it is.
    if (_texture == texture)
        return;
    assignRetained(_texture, texture);
    updateBlendFunc();
}

void Sprite::setTexture(const std::string& filename)
{
    Texture2D* texture = EngineContext::get()->getTextureCache()->addImage(filename);
    setTexture(texture);
    // Resets the rect to the whole texture. If loading failed, setTexture fell back to the white
    // texture but the rect becomes zero.
    const Size size = texture ? texture->getContentSize() : Size::ZERO;
    setTextureRect(Rect(0, 0, size.width, size.height));
}

void Sprite::updateBlendFunc()
{
    // Premultiplied textures blend as premultiplied and have their RGB scaled by opacity in
    // updateColor; other textures use straight alpha and keep their RGB.
    if (_texture && _texture->hasPremultipliedAlpha()) {
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        setOpacityModifyRGB(true);
    } else {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
        setOpacityModifyRGB(false);
    }
}

// ---- frames ----

void Sprite::setSpriteFrame(const std::string& spriteFrameName)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    if (!frame) {
        log("Sprite: no sprite frame named %s", spriteFrameName.c_str());
        return;
    }
    setSpriteFrame(frame);
}

void Sprite::setSpriteFrame(SpriteFrame* newFrame)
{
    if (!newFrame)
        return;
    // The offset is stored unflipped; setTextureRect mirrors it for the current flips.
    _unflippedOffsetPositionFromCenter = newFrame->getOffset();
    Texture2D* texture = newFrame->getTexture();
    if (texture != _texture)
        setTexture(texture);
    _rectRotated = newFrame->isRotated();
    // The original size becomes the content size, so a trimmed frame keeps its untrimmed footprint
    // and the offset places the rect within it.
    setTextureRect(newFrame->getRect(), _rectRotated, newFrame->getOriginalSize());
}

void Sprite::setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex)
{
    Animation* animation = AnimationCache::getInstance()->getAnimation(animationName);
    // The index is checked in both directions before at(), because a negative ssize_t would turn
    // into a huge size_t.
    if (!animation || frameIndex < 0 || static_cast<size_t>(frameIndex) >= animation->getFrames().size()) {
        log("Sprite: animation %s has no frame %zd", animationName.c_str(), frameIndex);
        return;
    }
    setSpriteFrame(animation->getFrames().at(static_cast<size_t>(frameIndex))->getSpriteFrame());
}

bool Sprite::isFrameDisplayed(SpriteFrame* frame) const
{
    if (!frame)
        return false;
    Texture2D* frameTexture = frame->getTexture();
    // Textures are compared by GL name, and a missing texture counts as name 0 on either side.
    const GLuint frameName = frameTexture ? frameTexture->getName() : 0;
    const GLuint ownName = _texture ? _texture->getName() : 0;
    return frame->getRect().equals(_rect) && frameName == ownName
           && frame->getOffset().equals(_unflippedOffsetPositionFromCenter);
}

SpriteFrame* Sprite::getSpriteFrame() const
{
    // Returns a new frame built from the current state, with the rect, offset and content size
    // multiplied by the content scale; for example, with factor 2 a rect (10,10,32,32) becomes
    // (20,20,64,64).
    const float scale = contentScale();
    return SpriteFrame::createWithTexture(
        _texture,
        Rect(_rect.origin.x * scale, _rect.origin.y * scale, _rect.size.width * scale, _rect.size.height * scale),
        _rectRotated, _unflippedOffsetPositionFromCenter * scale, _contentSize * scale);
}

// ---- rectangle, coordinates, vertices ----

void Sprite::setTextureRect(const Rect& rect)
{
    // Unrotated, and the untrimmed size equals the rect.
    setTextureRect(rect, false, rect.size);
}

void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize)
{
    _rectRotated = rotated;
    // The offset below reads _contentSize and _rect, so it must come after these calls.
    setContentSize(untrimmedSize);
    setVertexRect(rect);
    setTextureCoords(rect);

    Point relative = _unflippedOffsetPositionFromCenter;
    if (_flippedX)
        relative.x = -relative.x;
    if (_flippedY)
        relative.y = -relative.y;
    // Centres the rect inside the content size. Example: content 100×80, rect 60×40 and offset
    // (5,-3) give (5+20, -3+20) = (25,17); with _flippedX set, x becomes -5+20 = 15.
    _offsetPosition.x = relative.x + (_contentSize.width - _rect.size.width) / 2.0f;
    _offsetPosition.y = relative.y + (_contentSize.height - _rect.size.height) / 2.0f;

    // A batched sprite gets batch-space vertices in updateTransform later, while an unbatched one
    // gets local vertices now.
    if (_batchNode)
        setDirty(true);
    else
        setQuadVerticesFromRect();
}

// Local-space quad: the bottom-left corner sits at the offset and the quad has the size of _rect.
void Sprite::setQuadVerticesFromRect()
{
    const float x1 = _offsetPosition.x;
    const float y1 = _offsetPosition.y;
    const float x2 = x1 + _rect.size.width;
    const float y2 = y1 + _rect.size.height;
    _quad.bl.vertices = Vertex3F(x1, y1, 0.0f);
    _quad.br.vertices = Vertex3F(x2, y1, 0.0f);
    _quad.tl.vertices = Vertex3F(x1, y2, 0.0f);
    _quad.tr.vertices = Vertex3F(x2, y2, 0.0f);
}

void Sprite::setTextureCoords(Rect rect)
{
    const float scale = contentScale();
    // Converts the rect from points to texture pixels before it is normalised by the texture size.
    rect = Rect(rect.origin.x * scale, rect.origin.y * scale, rect.size.width * scale, rect.size.height * scale);

    // A batched sprite samples the atlas texture rather than its own.
    Texture2D* texture = _batchNode && _textureAtlas ? _textureAtlas->getTexture() : _texture;
    // Without a texture, or with a zero size, the coordinates stay as they were and nothing is
    // divided by zero.
    if (!texture || texture->getPixelsWide() <= 0 || texture->getPixelsHigh() <= 0)
        return;
    const float width = static_cast<float>(texture->getPixelsWide());
    const float height = static_cast<float>(texture->getPixelsHigh());

    if (_rectRotated) {
        // Stored turned a quarter: the rect's width runs down the texture.
        float left = rect.origin.x / width;
        // Example: a rotated 10×20 rect at (0,0) in a 100×100 texture spans u 0 to 0.2 (its
        // height) and v 0 to 0.1 (its width).
        float right = (rect.origin.x + rect.size.height) / width;
        float top = rect.origin.y / height;
        float bottom = (rect.origin.y + rect.size.width) / height;
        // Because the image is turned, a horizontal flip swaps the v range and a vertical flip
        // swaps the u range.
        if (_flippedX)
            std::swap(top, bottom);
        if (_flippedY)
            std::swap(left, right);
        _quad.bl.texCoords = Tex2F(left, top);
        _quad.br.texCoords = Tex2F(left, bottom);
        _quad.tl.texCoords = Tex2F(right, top);
        _quad.tr.texCoords = Tex2F(right, bottom);
    } else {
        float left = rect.origin.x / width;
        float right = (rect.origin.x + rect.size.width) / width;
        float top = rect.origin.y / height;
        float bottom = (rect.origin.y + rect.size.height) / height;
        if (_flippedX)
            std::swap(left, right);
        if (_flippedY)
            std::swap(top, bottom);
        // The rect's origin row is the smaller v, so the top corners take top and the bottom
        // corners take bottom.
        _quad.bl.texCoords = Tex2F(left, bottom);
        _quad.br.texCoords = Tex2F(right, bottom);
        _quad.tl.texCoords = Tex2F(left, top);
        _quad.tr.texCoords = Tex2F(right, top);
    }
}

void Sprite::setFlippedX(bool flippedX)
{
    if (_flippedX == flippedX)
        return;
    _flippedX = flippedX;
    // Re-applies the current rect so that both the mirrored offset and the texture coordinates
    // follow the flip.
    setTextureRect(_rect, _rectRotated, _contentSize);
}

void Sprite::setFlippedY(bool flippedY)
{
    if (_flippedY == flippedY)
        return;
    _flippedY = flippedY;
    setTextureRect(_rect, _rectRotated, _contentSize);
}

// ---- colour ----

void Sprite::updateColor()
{
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    if (_opacityModifyRGB) {
        const float alpha = _displayedOpacity / 255.0f;
        // Premultiplies the colour: (200,100,50) at opacity 128 becomes (100,50,25), since 128/255
        // ≈ 0.502 and each cast truncates.
        color.r = static_cast<unsigned char>(color.r * alpha);
        color.g = static_cast<unsigned char>(color.g * alpha);
        color.b = static_cast<unsigned char>(color.b * alpha);
    }
    _quad.bl.colors = color;
    _quad.br.colors = color;
    _quad.tl.colors = color;
    _quad.tr.colors = color;

    // A batched sprite that has an atlas slot writes its quad straight into the atlas; one without
    // a slot is marked dirty so the quad is written later.
    if (_batchNode) {
        if (_atlasIndex != -1 && _textureAtlas)
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        else
            setDirty(true);
    }
}

void Sprite::setOpacityModifyRGB(bool modify)
{
    // No change means no recolouring.
    if (_opacityModifyRGB == modify)
        return;
    _opacityModifyRGB = modify;
    updateColor();
}

// ---- batch membership ----

void Sprite::setBatchNode(SpriteBatchNode* batchNode)
{
    _batchNode = batchNode;
    // Leaving a batch puts the vertices back in local space; joining a batch resets the transform
    // and caches the batch's atlas.
    if (!_batchNode) {
        _atlasIndex = -1;
        _textureAtlas = nullptr;
        _recursiveDirty = false;
        setDirty(false);
        setQuadVerticesFromRect();
    } else {
        _transformToBatch = Mat4(1.0f);
        _textureAtlas = _batchNode->getTextureAtlas();
    }
}

void Sprite::markDirtyForBatch()
{
    // Returns at once when the sprite is already marked, which keeps repeated setter calls cheap.
    if (_recursiveDirty)
        return;
    _recursiveDirty = true;
    setDirty(true);
    if (!_children.empty())
        setDirtyRecursively(true);
}

void Sprite::setDirtyRecursively(bool value)
{
    // Sprite children are always set to true, whatever the value; non-sprite children are skipped,
    // and so are their descendants.
    _recursiveDirty = value;
    setDirty(value);
    for (Node* child : _children) {
        if (auto* sprite = dynamic_cast<Sprite*>(child))
            sprite->setDirtyRecursively(true);
    }
}

void Sprite::setReorderChildDirtyRecursively()
{
    // Climbs through the sprite ancestors towards the batch node, stopping at the first non-sprite
    // or at one that is already flagged.
    if (_reorderChildDirty)
        return;
    _reorderChildDirty = true;
    for (Node* node = _parent; node && node != static_cast<Node*>(_batchNode); node = node->getParent()) {
        auto* sprite = dynamic_cast<Sprite*>(node);
        if (!sprite)
            break;
        sprite->setReorderChildDirtyRecursively();
    }
}

void Sprite::updateTransform()
{
    if (isDirty()) {
        auto* parentSprite = dynamic_cast<Sprite*>(_parent);
        // A missing parent, or the batch node itself, counts as the top of the chain.
        const bool parentIsBatch = !_parent || _parent == static_cast<Node*>(_batchNode);
        // A hidden sprite, or a child of a hidden sprite, collapses all four vertices to the
        // origin; this degenerate quad is still written to the atlas.
        if (!_visible || (!parentIsBatch && parentSprite && parentSprite->_shouldBeHidden)) {
            _quad.br.vertices = _quad.tl.vertices = _quad.tr.vertices = _quad.bl.vertices = Vertex3F(0, 0, 0);
            _shouldBeHidden = true;
        } else {
            _shouldBeHidden = false;
            // Transforms accumulate down the sprite chain: each sprite's batch-space matrix is its
            // parent's matrix times its own.
            if (parentIsBatch || !parentSprite)
                _transformToBatch = getNodeToParentTransform();
            else
                _transformToBatch = parentSprite->_transformToBatch * getNodeToParentTransform();

            const Mat4& m = _transformToBatch;
            // Only the 2D affine part is used: with a=d=1, b=c=0, tx=10 and ty=5, the corner (2,3)
            // maps to (12,8).
            const float a = m[0][0], b = m[0][1], c = m[1][0], d = m[1][1], tx = m[3][0], ty = m[3][1];
            const float x1 = _offsetPosition.x;
            const float y1 = _offsetPosition.y;
            const float x2 = x1 + _rect.size.width;
            const float y2 = y1 + _rect.size.height;
            // All four corners take the node's z position.
            const float z = _positionZ;
            _quad.bl.vertices = Vertex3F(a * x1 + c * y1 + tx, b * x1 + d * y1 + ty, z);
            _quad.br.vertices = Vertex3F(a * x2 + c * y1 + tx, b * x2 + d * y1 + ty, z);
            _quad.tl.vertices = Vertex3F(a * x1 + c * y2 + tx, b * x1 + d * y2 + ty, z);
            _quad.tr.vertices = Vertex3F(a * x2 + c * y2 + tx, b * x2 + d * y2 + ty, z);
        }
        // A sprite of a batch that holds no quad for it (yet) has nothing to write.
        if (_textureAtlas && _atlasIndex != -1)
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        _recursiveDirty = false;
        setDirty(false);
    }
    Node::updateTransform();
}

// ---- children ----

void Sprite::addChild(Node* child, int localZOrder, int tag)
{
    if (!child)
        return;
    // A sprite in a batch may hold only sprites. Such a child is appended to the batch before
    // Node::addChild, and the parent chain is then flagged for re-sorting.
    if (_batchNode) {
        auto* childSprite = dynamic_cast<Sprite*>(child);
        if (!childSprite) {
            log("Sprite: a sprite in a batch takes only sprites as children");
            return;
        }
        _batchNode->appendChild(childSprite);
        if (!_reorderChildDirty)
            setReorderChildDirtyRecursively();
    }
    Node::addChild(child, localZOrder, tag);
}

void Sprite::reorderChild(Node* child, int localZOrder)
{
    if (!child)
        return;
    // The sprite chain is flagged and the batch asked to reorder only when no reorder is already
    // pending.
    if (_batchNode && !_reorderChildDirty) {
        setReorderChildDirtyRecursively();
        _batchNode->reorderBatch(true);
    }
    Node::reorderChild(child, localZOrder);
}

void Sprite::removeChild(Node* child, bool cleanup)
{
    // Children that this sprite does not hold are ignored before the atlas is touched.
    if (!child || !_children.contains(child))
        return;
    if (_batchNode) {
        if (auto* sprite = dynamic_cast<Sprite*>(child))
            _batchNode->removeSpriteFromAtlas(sprite);
    }
    Node::removeChild(child, cleanup);
}

void Sprite::removeAllChildrenWithCleanup(bool cleanup)
{
    if (_batchNode) {
        // Each sprite child's quad leaves the atlas before Node detaches the children.
        for (Node* child : _children) {
            if (auto* sprite = dynamic_cast<Sprite*>(child))
                _batchNode->removeSpriteFromAtlas(sprite);
        }
    }
    Node::removeAllChildrenWithCleanup(cleanup);
}

void Sprite::sortAllChildren()
{
    // Sorts only when a reorder was flagged. Batched sprites also sort each child's children.
    if (!_reorderChildDirty)
        return;
    Node::sortAllChildren();
    if (_batchNode) {
        for (Node* child : _children)
            child->sortAllChildren();
    }
    // Cleared after sorting, so later reorders flag the sprite chain again.
    _reorderChildDirty = false;
}

// ---- transform setters: a batched sprite must rewrite its quad ----

void Sprite::setScaleX(float scaleX)
{
    Node::setScaleX(scaleX);
    // Like every setter below, Node applies the change first, then the sprite and its sprite
    // descendants are marked so that updateTransform rewrites their quads.
    markDirtyForBatch();
}

void Sprite::setScaleY(float scaleY)
{
    Node::setScaleY(scaleY);
    markDirtyForBatch();
}

void Sprite::setScale(float scale)
{
    Node::setScale(scale);
    markDirtyForBatch();
}

void Sprite::setScale(float scaleX, float scaleY)
{
    Node::setScale(scaleX, scaleY);
    markDirtyForBatch();
}

void Sprite::setPosition(const Point& position)
{
    Node::setPosition(position);
    markDirtyForBatch();
}

void Sprite::setPosition(float x, float y)
{
    Node::setPosition(x, y);
    markDirtyForBatch();
}

void Sprite::setPositionZ(float positionZ)
{
    Node::setPositionZ(positionZ);
    markDirtyForBatch();
}

void Sprite::setSkewX(float skewX)
{
    Node::setSkewX(skewX);
    markDirtyForBatch();
}

void Sprite::setSkewY(float skewY)
{
    Node::setSkewY(skewY);
    markDirtyForBatch();
}

void Sprite::setAnchorPoint(const Point& anchorPoint)
{
    Node::setAnchorPoint(anchorPoint);
    markDirtyForBatch();
}

void Sprite::setVisible(bool visible)
{
    Node::setVisible(visible);
    markDirtyForBatch();
}

void Sprite::setRotation(float rotation)
{
    Node::setRotation(rotation);
    markDirtyForBatch();
}

void Sprite::setRotationSkewX(float rotationX)
{
    Node::setRotationSkewX(rotationX);
    markDirtyForBatch();
}

void Sprite::setRotationSkewY(float rotationY)
{
    Node::setRotationSkewY(rotationY);
    markDirtyForBatch();
}

void Sprite::ignoreAnchorPointForPosition(bool ignore)
{
    Node::ignoreAnchorPointForPosition(ignore);
}

// ---- drawing ----

void Sprite::draw(Renderer* renderer, const Mat4& transform, bool transformUpdated)
{
    // With no texture there is nothing to draw.
    if (!_texture)
        return;
    // Culling is redone only when the transform changed.
    if (transformUpdated)
        _insideBounds = renderer->checkVisibility(transform, _contentSize);
    if (!_insideBounds)
        return;
    // Queues one quad with the sprite's global z order, texture name, shader, blend function and
    // transform.
    _quadCommand.init(_globalZOrder, _texture->getName(), _shaderProgram, _blendFunc, &_quad, 1, transform);
    renderer->addCommand(&_quadCommand);
}

std::string Sprite::getDescription() const
{
    GLuint textureName = 0;
    // A batched sprite reports the atlas texture, which is the one it samples.
    if (_batchNode && _textureAtlas && _textureAtlas->getTexture())
        textureName = _textureAtlas->getTexture()->getName();
    else if (_texture)
        textureName = _texture->getName();
    return StringUtils::format("<Sprite | Tag = %d, TextureID = %d>", _tag, static_cast<int>(textureName));
}

} // namespace engine
