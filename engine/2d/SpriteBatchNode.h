#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/TextureProtocol.h"
#include "engine/renderer/BatchCommand.h"
#include "engine/renderer/RenderTypes.h"

namespace engine {

class Sprite;
class Texture2D;
class TextureAtlas;

// Draws every descendant sprite, all of its texture, with one batch command over one atlas.
// The sprites keep their quads in the atlas in drawing order: entry i of the descendants is
// the sprite whose atlas index is i. Children are never visited, only drawn through the atlas.
class SpriteBatchNode : public Node, public TextureProtocol
{
public:
    static constexpr ssize_t DEFAULT_CAPACITY = 29;

    static SpriteBatchNode* createWithTexture(Texture2D* texture, ssize_t capacity = DEFAULT_CAPACITY);
    // Null when the image cannot be loaded.
    static SpriteBatchNode* create(const std::string& fileImage, ssize_t capacity = DEFAULT_CAPACITY);

    ~SpriteBatchNode() override;

    // A capacity of 0 means the default.
    bool initWithTexture(Texture2D* texture, ssize_t capacity);
    bool initWithFile(const std::string& fileImage, ssize_t capacity);
    bool init() override;

    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    const std::vector<Sprite*>& getDescendants() const { return _descendants; }

    // The sprite and its children join the batch at the end of the atlas.
    void appendChild(Sprite* sprite);
    // The sprite and its children leave the batch; later atlas indices move down.
    void removeSpriteFromAtlas(Sprite* sprite);
    // Puts the sprite's quad at `index`, growing the atlas as needed (for labels).
    void insertQuadFromSprite(Sprite* sprite, ssize_t index);
    // Adds the sprite as a child whose atlas index is `z`, without a quad (for labels).
    SpriteBatchNode* addSpriteWithoutQuad(Sprite* sprite, int z, int tag);
    void reorderBatch(bool reorder) { _reorderChildDirty = reorder; }
    // Grows the atlas by a third.
    void increaseAtlasCapacity();

    // ---- Node ----
    std::string getDescription() const override;
    using Node::addChild;
    void addChild(Node* child, int localZOrder, int tag) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int localZOrder) override;
    void sortAllChildren() override;
    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Node::visit;

    // ---- TextureProtocol ----
    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

protected:
    SpriteBatchNode() = default;

    void updateBlendFunc();
    // Walks the sprite's subtree in drawing order, placing each at the running index.
    void updateAtlasIndex(Sprite* sprite, ssize_t* curIndex);
    void swap(ssize_t oldIndex, ssize_t newIndex);

    TextureAtlas* _textureAtlas = nullptr; // owned
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    BatchCommand _batchCommand;
    std::vector<Sprite*> _descendants; // not retained
};

} // namespace engine
