/*
 * Keeps a sprite subtree's quads in one texture atlas and draws them all with a single batch
 * command. addChild adds the node, then appendChild puts each sprite of the subtree at the end of
 * both the atlas and the descendants list. removeSpriteFromAtlas takes a sprite and its children
 * out and shifts later indices down. appendChild and reorderBatch(true) set the reorder flag.
 * visit then calls sortAllChildren, which walks the sorted tree with updateAtlasIndex and swaps
 * quads so atlas order matches drawing order. draw refreshes each child's transform and queues one
 * command over the whole atlas.
 */
#include "engine/2d/SpriteBatchNode.h"

#include <algorithm>
#include <utility>

#include "engine/2d/Sprite.h"
#include "engine/base/EngineContext.h"
#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ShaderCache.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "engine/renderer/TextureCache.h"

namespace engine {

// Null when the atlas cannot be made; otherwise the batch is returned autoreleased.
SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* texture, ssize_t capacity)
{
    auto* batch = new SpriteBatchNode();
    if (!batch->initWithTexture(texture, capacity)) {
        delete batch;
        return nullptr;
    }
    batch->autorelease();
    return batch;
}

SpriteBatchNode* SpriteBatchNode::create(const std::string& fileImage, ssize_t capacity)
{
    auto* batch = new SpriteBatchNode();
    if (!batch->initWithFile(fileImage, capacity)) {
        delete batch;
        return nullptr;
    }
    batch->autorelease();
    return batch;
}

SpriteBatchNode::~SpriteBatchNode()
{
    // Sprites held elsewhere must not keep pointing at this batch or its atlas.
    for (Sprite* sprite : _descendants)
        sprite->setBatchNode(nullptr);
    if (_textureAtlas)
        _textureAtlas->release();
}

bool SpriteBatchNode::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    // A capacity of 0 selects DEFAULT_CAPACITY, 29 quads.
    if (capacity == 0)
        capacity = DEFAULT_CAPACITY;
    // A repeated init releases the earlier atlas before making a new one.
    if (_textureAtlas)
        _textureAtlas->release();
    _textureAtlas = new TextureAtlas();
    if (!_textureAtlas->initWithTexture(texture, capacity)) {
        // On failure the new atlas stays in _textureAtlas, so the destructor still releases it.
        log("SpriteBatchNode: no atlas of %zd quads", capacity);
        return false;
    }
    updateBlendFunc();
    // Both lists are reserved to the atlas capacity, since each batched sprite takes one entry.
    _children.reserve(static_cast<size_t>(capacity));
    _descendants.reserve(static_cast<size_t>(capacity));
    setShaderProgram(ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

bool SpriteBatchNode::initWithFile(const std::string& fileImage, ssize_t capacity)
{
    Texture2D* texture = EngineContext::get()->getTextureCache()->addImage(fileImage);
    if (!texture) {
        log("SpriteBatchNode: could not load %s", fileImage.c_str());
        return false;
    }
    return initWithTexture(texture, capacity);
}

bool SpriteBatchNode::init()
{
    // The batch starts with an empty texture; this creation reference is released once
    // initWithTexture has passed the texture to the atlas.
    auto* texture = new Texture2D();
    const bool result = initWithTexture(texture, 0);
    texture->release();
    return result;
}

Texture2D* SpriteBatchNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void SpriteBatchNode::setTexture(Texture2D* texture)
{
    if (!_textureAtlas)
        return;
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
}

void SpriteBatchNode::updateBlendFunc()
{
    Texture2D* texture = getTexture();
    // With no texture, or one without premultiplied alpha, the non-premultiplied blend is chosen.
    _blendFunc = texture && texture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED
                                                              : BlendFunc::ALPHA_NON_PREMULTIPLIED;
}

std::string SpriteBatchNode::getDescription() const
{
    return StringUtils::format("<SpriteBatchNode | tag = %d>", _tag);
}

// ---- atlas bookkeeping ----

void SpriteBatchNode::increaseAtlasCapacity()
{
    // Grows by about a third, and the +4 lets even an empty atlas grow: a capacity of 29 gives
    // (116 + 4) / 3 = 40, and 0 gives 1. A failure is only logged.
    const ssize_t quantity = (_textureAtlas->getCapacity() * 4 + 4) / 3;
    if (!_textureAtlas->resizeCapacity(quantity))
        log("SpriteBatchNode: the atlas cannot grow to %zd quads", quantity);
}

void SpriteBatchNode::appendChild(Sprite* sprite)
{
    // A new sprite takes the last index whatever its z, so the next sortAllChildren must renumber
    // it.
    _reorderChildDirty = true;
    sprite->setBatchNode(this);
    sprite->setDirty(true);

    // The atlas is grown before inserting whenever it is full.
    if (_textureAtlas->getTotalQuads() == _textureAtlas->getCapacity())
        increaseAtlasCapacity();

    _descendants.push_back(sprite);
    // The index is the sprite's position in the descendants list, which keeps entry i at atlas
    // index i.
    const ssize_t index = static_cast<ssize_t>(_descendants.size()) - 1;
    sprite->setAtlasIndex(index);
    _textureAtlas->insertQuad(&sprite->getQuad(), index);

    // Sprite children follow their parent, depth first; non-sprite children get no quad.
    for (Node* child : sprite->getChildren()) {
        if (auto* childSprite = dynamic_cast<Sprite*>(child))
            appendChild(childSprite);
    }
}

void SpriteBatchNode::removeSpriteFromAtlas(Sprite* sprite)
{
    // A negative atlas index means the sprite has no quad, so only the list and its children are
    // updated.
    if (sprite->getAtlasIndex() >= 0)
        _textureAtlas->removeQuadAtIndex(sprite->getAtlasIndex());
    sprite->setBatchNode(nullptr);

    auto it = std::find(_descendants.begin(), _descendants.end(), sprite);
    if (it != _descendants.end()) {
        // Every later descendant slides down one to match the atlas after the removal: removing
        // index 2 of 5 turns indices 3 and 4 into 2 and 3.
        for (auto later = it + 1; later != _descendants.end(); ++later)
            (*later)->setAtlasIndex((*later)->getAtlasIndex() - 1);
        _descendants.erase(it);
    }

    // Children are removed after their parent, each one found in the descendants list by pointer.
    for (Node* child : sprite->getChildren()) {
        if (auto* childSprite = dynamic_cast<Sprite*>(child))
            removeSpriteFromAtlas(childSprite);
    }
}

void SpriteBatchNode::insertQuadFromSprite(Sprite* sprite, ssize_t index)
{
    // A null sprite or a negative index is ignored.
    if (!sprite || index < 0)
        return;
    // Grows until the index lies inside the capacity and a free slot exists. If a growth step does
    // not raise the capacity, the method returns without touching the sprite.
    while (index >= _textureAtlas->getCapacity() || _textureAtlas->getCapacity() == _textureAtlas->getTotalQuads()) {
        const ssize_t before = _textureAtlas->getCapacity();
        increaseAtlasCapacity();
        if (_textureAtlas->getCapacity() <= before)
            return;
    }
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    _textureAtlas->insertQuad(&sprite->getQuad(), index);
    sprite->setDirty(true);
    // The sprite is marked dirty and its transform is updated at once, rather than waiting for the
    // next draw.
    sprite->updateTransform();
}

SpriteBatchNode* SpriteBatchNode::addSpriteWithoutQuad(Sprite* sprite, int z, int tag)
{
    if (!sprite)
        return this;
    // Here z doubles as the atlas index. The sprite goes into the descendants list before the
    // first entry whose index is at least z: indices 0, 1, 3 with z = 2 give 0, 1, 2, 3. No quad
    // is added, and reorderBatch(false) clears the flag so sortAllChildren will not renumber.
    sprite->setAtlasIndex(z);
    auto it = std::find_if(_descendants.begin(), _descendants.end(),
                           [z](Sprite* s) { return s->getAtlasIndex() >= z; });
    _descendants.insert(it, sprite);
    Node::addChild(sprite, z, tag);
    reorderBatch(false);
    return this;
}

void SpriteBatchNode::swap(ssize_t oldIndex, ssize_t newIndex)
{
    const ssize_t count = static_cast<ssize_t>(_descendants.size());
    // An index outside either the descendants list or the atlas leaves everything unchanged.
    if (oldIndex < 0 || newIndex < 0 || oldIndex >= count || newIndex >= count
        || oldIndex >= _textureAtlas->getTotalQuads() || newIndex >= _textureAtlas->getTotalQuads())
        return;
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    std::swap(quads[oldIndex], quads[newIndex]);
    // Only the sprite leaving newIndex is renumbered here, because updateAtlasIndex has already
    // given the other sprite its new index.
    _descendants[static_cast<size_t>(newIndex)]->setAtlasIndex(oldIndex);
    std::swap(_descendants[static_cast<size_t>(oldIndex)], _descendants[static_cast<size_t>(newIndex)]);
}

void SpriteBatchNode::updateAtlasIndex(Sprite* sprite, ssize_t* curIndex)
{
    // Gives the sprite the next running index and resets its order of arrival. If its quad sat
    // elsewhere, it is swapped into place, and then the counter advances.
    auto place = [this, curIndex](Sprite* s) {
        const ssize_t oldIndex = s->getAtlasIndex();
        s->setAtlasIndex(*curIndex);
        s->setOrderOfArrival(0);
        if (oldIndex != *curIndex)
            swap(oldIndex, *curIndex);
        ++*curIndex;
    };

    const Vector<Node*>& children = sprite->getChildren();
    if (children.empty()) {
        place(sprite);
        return;
    }

    // Children of negative z come before their parent in the atlas, the others after it.
    bool placed = false;
    // The children are already sorted by z. If the first child is non-negative the parent comes
    // first; otherwise the parent comes just before the first non-negative child, or last if all
    // are negative. For example, with children of z -1 and 2 and a start of 0, child -1 gets 0,
    // the parent 1 and child 2 gets 2.
    if (children.front()->getLocalZOrder() >= 0) {
        place(sprite);
        placed = true;
    }
    for (Node* child : children) {
        if (!placed && child->getLocalZOrder() >= 0) {
            place(sprite);
            placed = true;
        }
        // Non-sprite children still decide where the parent goes, but they get no index.
        if (auto* childSprite = dynamic_cast<Sprite*>(child))
            updateAtlasIndex(childSprite, curIndex);
    }
    if (!placed)
        place(sprite);
}

// ---- children ----

void SpriteBatchNode::addChild(Node* child, int localZOrder, int tag)
{
    if (!child)
        return;
    auto* sprite = dynamic_cast<Sprite*>(child);
    // A node that is not a sprite is logged and not added at all.
    if (!sprite) {
        log("SpriteBatchNode: only sprites can be added to a batch");
        return;
    }
    // The node becomes a child first, and then its subtree's quads are appended.
    Node::addChild(child, localZOrder, tag);
    appendChild(sprite);
}

void SpriteBatchNode::removeChild(Node* child, bool cleanup)
{
    // Nodes that are not direct children of this batch are ignored.
    if (!child || !_children.contains(child))
        return;
    if (auto* sprite = dynamic_cast<Sprite*>(child))
        removeSpriteFromAtlas(sprite);
    Node::removeChild(child, cleanup);
}

void SpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup)
{
    // Every descendant, nested ones included, loses its batch; then the list and the atlas are
    // emptied together so none is left pointing into them.
    for (Sprite* sprite : _descendants)
        sprite->setBatchNode(nullptr);
    Node::removeAllChildrenWithCleanup(cleanup);
    _descendants.clear();
    _textureAtlas->removeAllQuads();
}

void SpriteBatchNode::reorderChild(Node* child, int localZOrder)
{
    // A null child or an unchanged z does nothing.
    if (!child || localZOrder == child->getLocalZOrder())
        return;
    Node::reorderChild(child, localZOrder);
}

void SpriteBatchNode::sortAllChildren()
{
    // Runs only when the reorder flag is set. Children are sorted at every level before
    // renumbering, so updateAtlasIndex sees z order throughout.
    if (!_reorderChildDirty)
        return;
    Node::sortAllChildren();
    for (Node* child : _children)
        child->sortAllChildren();
    // The running index starts at 0 and passes through the top-level children in sorted order.
    ssize_t index = 0;
    for (Node* child : _children) {
        if (auto* sprite = dynamic_cast<Sprite*>(child))
            updateAtlasIndex(sprite, &index);
    }
    _reorderChildDirty = false;
}

// ---- drawing ----

void SpriteBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    // An invisible batch draws none of its sprites.
    if (!_visible)
        return;
    sortAllChildren();

    // The children are not visited: the atlas draws them.
    const bool dirty = updateModelViewTransform(parentTransform, parentTransformUpdated);
    pushModelViewTransform();
    draw(renderer, _modelViewTransform, dirty);
    popModelViewTransform();

    // The order of arrival is reset after each visit.
    setOrderOfArrival(0);
}

void SpriteBatchNode::draw(Renderer* renderer, const Mat4& transform, bool transformUpdated)
{
    // An empty atlas queues no command.
    if (_textureAtlas->getTotalQuads() == 0)
        return;
    // Each direct child's updateTransform runs before the command is queued. The command covers
    // the whole atlas with this node's global z, shader and blend function.
    for (Node* child : _children)
        child->updateTransform();
    _batchCommand.init(_globalZOrder, _shaderProgram, _blendFunc, _textureAtlas, transform);
    renderer->addCommand(&_batchCommand);
}

} // namespace engine
