/*
 * Checks SpriteBatchNode, which gathers sprites sharing one texture into a TextureAtlas and draws
 * them together. Each batched sprite, nested ones included, owns a quad at its atlas index, and
 * the batch keeps a descendants list in drawing order. expectAtlasMatchesDescendants checks the
 * rule most tests lean on: the list, the indices and the quads agree position by position. Tests
 * add, remove, hide, reorder and transform sprites, then call step so the next visit rewrites
 * changed quads, and read the atlas directly. Others compare batched and unbatched frames, count
 * draw batches, and check capacity growth, blending, shaders and trimmed frames.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteBatchNode.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/director/Director.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ShaderCache.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"

using namespace engine;
using sprite_test::RGBA;

namespace {

class SpriteBatchNodeTest : public sprite_test::Stage
{
protected:
    // A 16 x 16 texture of four 8 x 8 quadrants in different colours.
    Texture2D* quadrants()
    {
        // Rows 0 to 7 hold red and green and rows 8 to 15 blue and white, so quadrant 0 is red, 1
        // green, 2 blue and 3 white.
        std::vector<RGBA> pixels;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                pixels.push_back(y < 8 ? (x < 8 ? RGBA{255, 0, 0, 255} : RGBA{0, 255, 0, 255})
                                       : (x < 8 ? RGBA{0, 0, 255, 255} : RGBA{255, 255, 255, 255}));
        Texture2D* texture = sprite_test::makeTexture("quadrants", 16, 16, pixels);
        // Nearest filtering keeps samples near a quadrant edge from mixing in the neighbouring
        // colour.
        texture->setAliasTexParameters();
        return texture;
    }

    // A sprite of one quadrant whose position tells it apart in the atlas.
    Sprite* tile(Texture2D* texture, float x, int quadrant = 0)
    {
        // Quadrant q sits in column q % 2 and row q / 2 of 8-pixel cells, so quadrant 3 takes the
        // rect starting at (8, 8).
        Sprite* sprite = Sprite::createWithTexture(texture, Rect((quadrant % 2) * 8.0f, (quadrant / 2) * 8.0f, 8, 8));
        // All tiles sit at y 0, so x alone tells their quads apart.
        sprite->setPosition(x, 0);
        return sprite;
    }

    // Compares x and y of the four corners only; colour, texture coordinates and z are ignored.
    static bool sameVertices(const V3F_C4B_T2F_Quad& a, const V3F_C4B_T2F_Quad& b)
    {
        const V3F_C4B_T2F* va[] = {&a.bl, &a.br, &a.tl, &a.tr};
        const V3F_C4B_T2F* vb[] = {&b.bl, &b.br, &b.tl, &b.tr};
        for (int i = 0; i < 4; ++i) {
            if (va[i]->vertices.x != vb[i]->vertices.x || va[i]->vertices.y != vb[i]->vertices.y)
                return false;
        }
        return true;
    }

    // Every sprite's atlas index is its place among the descendants, and the atlas holds its quad.
    void expectAtlasMatchesDescendants(SpriteBatchNode* batch)
    {
        TextureAtlas* atlas = batch->getTextureAtlas();
        const std::vector<Sprite*>& descendants = batch->getDescendants();
        // The atlas holds exactly one quad per descendant.
        ASSERT_EQ(atlas->getTotalQuads(), static_cast<ssize_t>(descendants.size()));
        for (size_t i = 0; i < descendants.size(); ++i) {
            EXPECT_EQ(descendants[i]->getAtlasIndex(), static_cast<ssize_t>(i));
            EXPECT_TRUE(sameVertices(atlas->getQuads()[i], descendants[i]->getQuad())) << "quad " << i;
        }
    }
};

} // namespace

TEST_F(SpriteBatchNodeTest, AtlasGrowsByAThirdWhenFull)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(quadrants());
    ASSERT_NE(batch, nullptr);
    // 29 is the default capacity, used when none is given.
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29);
    EXPECT_EQ(batch->getDescription(), "<SpriteBatchNode | tag = -1>");
    for (int i = 0; i < 29; ++i)
        batch->addChild(tile(batch->getTexture(), static_cast<float>(i)));
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29);
    batch->addChild(tile(batch->getTexture(), 29));
    // The 30th sprite overflows 29 slots; the new capacity, 40, is a third more than the 30 quads
    // then needed.
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 40);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 30);
    // The newest sprite takes the last index, 29.
    EXPECT_EQ(batch->getDescendants().back()->getAtlasIndex(), 29);

    // A capacity of 0 is the default one.
    EXPECT_EQ(SpriteBatchNode::createWithTexture(quadrants(), 0)->getTextureAtlas()->getCapacity(), 29);
}

TEST_F(SpriteBatchNodeTest, RemovingASpriteShiftsTheLaterOnes)
{
    // A capacity of 10 exactly fits the ten sprites.
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(quadrants(), 10);
    std::vector<Sprite*> sprites;
    for (int i = 0; i < 10; ++i) {
        sprites.push_back(tile(batch->getTexture(), 10.0f * i));
        batch->addChild(sprites.back());
    }
    scene->addChild(batch);
    step(); // the quads take their positions
    const V3F_C4B_T2F_Quad fourth = batch->getTextureAtlas()->getQuads()[4];

    Sprite* removed = sprites[3];
    // Retained so it outlives removeChild with cleanup and can still be inspected; the release at
    // the end balances it.
    removed->retain();
    batch->removeChild(removed, true);
    // A removed sprite is marked -1 and loses its batch node.
    EXPECT_EQ(removed->getAtlasIndex(), -1);
    EXPECT_EQ(removed->getBatchNode(), nullptr);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 9);
    for (int i = 0; i < 10; ++i) {
        if (i != 3) {
            // Sprites before the removed one keep their index, and those after it drop by one.
            EXPECT_EQ(sprites[i]->getAtlasIndex(), i < 3 ? i : i - 1) << "sprite " << i;
        }
    }
    // The quad formerly in slot 4 is now in slot 3 with the same vertices.
    EXPECT_TRUE(sameVertices(batch->getTextureAtlas()->getQuads()[3], fourth));
    expectAtlasMatchesDescendants(batch);
    // Out of the batch its quad is back in local space.
    EXPECT_FLOAT_EQ(removed->getQuad().bl.vertices.x, 0.0f);
    removed->release();
}

TEST_F(SpriteBatchNodeTest, AtlasOrderFollowsChildOrderAfterReordering)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(quadrants());
    Texture2D* texture = batch->getTexture();
    Sprite* a = tile(texture, 0);
    Sprite* b = tile(texture, 10);
    Sprite* c = tile(texture, 20);
    batch->addChild(a, 0);
    batch->addChild(b, 1);
    batch->addChild(c, 2);
    // Children of b: one behind it, one in front.
    Sprite* behind = tile(texture, 1);
    Sprite* front = tile(texture, 2);
    b->addChild(behind, -1);
    b->addChild(front, 0);
    scene->addChild(batch);
    step();
    {
        // Children with negative z come before their parent and the rest after it, in a
        // depth-first walk: behind (-1), then b, then front (0).
        const std::vector<Sprite*> expected = {a, behind, b, front, c};
        EXPECT_EQ(batch->getDescendants(), expected);
        expectAtlasMatchesDescendants(batch);
    }

    // c goes behind everything, and the nested child in front of its parent.
    batch->reorderChild(c, -5);
    b->reorderChild(behind, 3);
    step();
    {
        // c at -5 now leads, and inside b's run behind, at 3, follows front at 0.
        const std::vector<Sprite*> expected = {c, a, b, front, behind};
        EXPECT_EQ(batch->getDescendants(), expected);
        expectAtlasMatchesDescendants(batch);
    }

    // Reordering to the same z changes nothing, not even the order of arrival.
    batch->reorderChild(a, 0);
    EXPECT_EQ(a->getOrderOfArrival(), 0);
}

TEST_F(SpriteBatchNodeTest, HiddenSpriteKeepsItsSlotWithAnEmptyQuad)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(quadrants());
    Sprite* parent = tile(batch->getTexture(), 20);
    Sprite* child = tile(batch->getTexture(), 5);
    batch->addChild(parent);
    parent->addChild(child);
    scene->addChild(batch);
    step();
    // One quad for the parent and one for its nested child.
    ASSERT_EQ(batch->getTextureAtlas()->getTotalQuads(), 2);

    parent->setVisible(false);
    step();
    // Hiding keeps both slots but zeroes the parent's and its child's quads in place, so the
    // indices of other sprites stay as they were.
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 2);
    for (ssize_t i = 0; i < 2; ++i) {
        const V3F_C4B_T2F_Quad& q = batch->getTextureAtlas()->getQuads()[i];
        for (const V3F_C4B_T2F* v : {&q.bl, &q.br, &q.tl, &q.tr}) {
            EXPECT_EQ(v->vertices.x, 0.0f) << "quad " << i;
            EXPECT_EQ(v->vertices.y, 0.0f) << "quad " << i;
        }
    }

    parent->setVisible(true);
    step();
    // The parent's lower-left corner is at x 16, the child's 4 to the left of its position 5.
    EXPECT_FLOAT_EQ(batch->getTextureAtlas()->getQuads()[child->getAtlasIndex()].bl.vertices.x, 17.0f);
}

TEST_F(SpriteBatchNodeTest, BatchedAndUnbatchedSpritesDrawTheSamePixels)
{
    Texture2D* texture = quadrants();
    // The same arrangement twice: scaled, turned, flipped, tinted, faded, with nested children
    // on both sides of their parent.
    auto build = [&](Node* root) {
        auto make = [&](int quadrant, float x, float y) {
            Sprite* s = Sprite::createWithTexture(texture, Rect((quadrant % 2) * 8.0f, (quadrant / 2) * 8.0f, 8, 8));
            s->setPosition(x, y);
            return s;
        };
        Sprite* s0 = make(0, 12, 12);
        s0->setScale(2.0f);
        Sprite* s1 = make(1, 40, 14);
        s1->setRotation(90.0f);
        s1->setFlippedX(true);
        Sprite* s2 = make(3, 20, 44);
        s2->setColor(Color3B(255, 0, 255));
        s2->setOpacity(200);
        Sprite* s3 = make(2, 46, 46);
        s3->setScale(1.5f, 0.75f);
        s3->setSkewX(10.0f);
        Sprite* under = make(1, 8, 4);
        Sprite* over = make(0, 2, 2);
        root->addChild(s0, 1);
        root->addChild(s1, 0);
        root->addChild(s2, 2);
        root->addChild(s3, -1);
        // s3 carries one child behind it and one in front, so the batch must order nested quads
        // the way plain nodes order their drawing.
        s3->addChild(under, -1);
        s3->addChild(over, 1);
    };

    Node* plain = Node::create();
    build(plain);
    scene->addChild(plain);
    step();
    // The unbatched frame is kept as the reference before the tree leaves the scene.
    const std::vector<uint8_t> unbatched = frame();
    plain->removeFromParent();

    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture);
    // The same build on the batch, so the sprites become batched ones.
    build(batch);
    scene->addChild(batch);
    step();
    const std::vector<uint8_t> batched = frame();
    // All six sprites, nested ones included, go out in one draw batch.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);

    ASSERT_EQ(batched.size(), unbatched.size());
    size_t differing = 0;
    size_t lit = 0;
    for (size_t i = 0; i < batched.size(); i += 4) {
        bool same = true;
        for (size_t k = 0; k < 3; ++k)
            same = same && std::abs(int(batched[i + k]) - int(unbatched[i + k])) <= 2;
        differing += same ? 0 : 1;
        // Counts pixels with any colour, so the comparison is not between two empty frames.
        lit += (batched[i] | batched[i + 1] | batched[i + 2]) ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(lit, 500u) << "the sprites cover part of the frame";
}

TEST_F(SpriteBatchNodeTest, OnlySpritesJoinABatch)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(quadrants());
    // A plain Node is not taken as a child of the batch, nor below of a batched sprite.
    batch->addChild(Node::create());
    EXPECT_EQ(batch->getChildrenCount(), 0u);
    Sprite* sprite = tile(batch->getTexture(), 0);
    batch->addChild(sprite);
    sprite->addChild(Node::create());
    EXPECT_EQ(sprite->getChildrenCount(), 0u);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 1);
}

TEST_F(SpriteBatchNodeTest, EmptyBatchQueuesNothingAndRemovingAllEmptiesTheAtlas)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(quadrants());
    scene->addChild(batch);
    step();
    // An empty batch queues no draw.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);

    Sprite* kept = tile(batch->getTexture(), 4);
    kept->retain();
    batch->addChild(kept);
    batch->addChild(tile(batch->getTexture(), 8));
    step();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);

    batch->removeAllChildrenWithCleanup(true);
    // removeAllChildrenWithCleanup empties the atlas and the descendants list at once, without a
    // step.
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 0);
    EXPECT_TRUE(batch->getDescendants().empty());
    // kept was retained above, so it can still be checked after removal: no batch node and index
    // -1.
    EXPECT_EQ(kept->getBatchNode(), nullptr);
    EXPECT_EQ(kept->getAtlasIndex(), -1);
    step();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
    kept->release();
}

TEST_F(SpriteBatchNodeTest, BatchedSpriteIgnoresTextureChangesAndFollowsColour)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(quadrants());
    Sprite* sprite = tile(batch->getTexture(), 0);
    batch->addChild(sprite);
    Texture2D* other = sprite_test::makeTexture("other", 2, 2, sprite_test::solid(2, 2, {9, 9, 9, 255}));
    sprite->setTexture(other);
    // The batched sprite keeps the batch's texture; setTexture with another one does not change
    // it.
    EXPECT_EQ(sprite->getTexture(), batch->getTexture());
    EXPECT_EQ(sprite->getDescription(),
              "<Sprite | Tag = -1, TextureID = " + std::to_string(batch->getTexture()->getName()) + ">");

    // Colour changes reach the atlas at once.
    sprite->setColor(Color3B(10, 20, 30));
    // The colour shows in the atlas without a step, and the alpha stays 255.
    EXPECT_EQ(batch->getTextureAtlas()->getQuads()[0].tl.colors, Color4B(10, 20, 30, 255));
}

TEST_F(SpriteBatchNodeTest, NestedSpritesLeaveTheAtlasAloneOrWithTheirParent)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(quadrants());
    Texture2D* texture = batch->getTexture();
    Sprite* first = tile(texture, 0);
    Sprite* parent = tile(texture, 10);
    Sprite* childA = tile(texture, 1);
    Sprite* childB = tile(texture, 2);
    Sprite* last = tile(texture, 30);
    batch->addChild(first);
    batch->addChild(parent);
    parent->addChild(childA);
    parent->addChild(childB);
    batch->addChild(last);
    scene->addChild(batch);
    step();
    ASSERT_EQ(batch->getTextureAtlas()->getTotalQuads(), 5);

    // A child removed through its batched parent takes its quad with it.
    parent->removeChild(childA, true);
    // The atlas shrinks at once, before any visit.
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 4);
    step();
    expectAtlasMatchesDescendants(batch);

    // Removing the parent from the batch takes its remaining child too.
    parent->retain();
    batch->removeChild(parent, true);
    // parent and its remaining childB both leave, taking the atlas from 4 quads down to 2.
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 2);
    EXPECT_EQ(childB->getBatchNode(), nullptr);
    EXPECT_EQ(batch->getDescendants(), (std::vector<Sprite*>{first, last}));
    step();
    expectAtlasMatchesDescendants(batch);
    parent->release();

    // A sprite's own removal of all its children empties their slots.
    Sprite* holder = tile(texture, 40);
    batch->addChild(holder);
    holder->addChild(tile(texture, 1));
    holder->addChild(tile(texture, 2));
    // holder and its two children add three quads to the two left.
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 5);
    holder->removeAllChildrenWithCleanup(true);
    // Only the children's two slots go; holder's own slot stays.
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 3);
    step();
    expectAtlasMatchesDescendants(batch);
}

TEST_F(SpriteBatchNodeTest, QuadsPlacedDirectlyGrowTheAtlasAsNeeded)
{
    // The path labels take: a quad at a given index, and children ordered by that index.
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(quadrants(), 1);
    Sprite* a = tile(batch->getTexture(), 0);
    Sprite* b = tile(batch->getTexture(), 20);
    // Capacity 1 is too small for the second quad, so the atlas grows to fit.
    batch->insertQuadFromSprite(a, 0);
    batch->insertQuadFromSprite(b, 1);
    EXPECT_GE(batch->getTextureAtlas()->getCapacity(), 2);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 2);
    EXPECT_EQ(a->getBatchNode(), batch);
    EXPECT_EQ(b->getAtlasIndex(), 1);
    // The quads are already in the batch's space.
    EXPECT_FLOAT_EQ(batch->getTextureAtlas()->getQuads()[1].bl.vertices.x, 16.0f);

    // Adds the sprites as children with a z and a tag but no new quad. Descendants follow the
    // atlas index, so a comes first though added second.
    batch->addSpriteWithoutQuad(b, 1, 7);
    batch->addSpriteWithoutQuad(a, 0, 6);
    EXPECT_EQ(batch->getDescendants(), (std::vector<Sprite*>{a, b}));
    EXPECT_EQ(batch->getChildByTag(7), b);
}

TEST_F(SpriteBatchNodeTest, EveryTransformSetterRewritesTheQuadsOfTheSpriteAndItsChildren)
{
    // A setter applied after the quads were written must leave the atlas as it is for a batch
    // built with that setter applied from the start; a setter that forgot to mark the sprite
    // (or its children) leaves a stale quad behind.
    struct Case
    {
        const char* name;
        std::function<void(Sprite*)> apply;
        bool movesInPlane; // false: only the depth changes
    };
    const Case cases[] = {
        {"scale x", [](Sprite* s) { s->setScaleX(2.0f); }, true},
        {"scale y", [](Sprite* s) { s->setScaleY(3.0f); }, true},
        {"scale", [](Sprite* s) { s->setScale(1.5f); }, true},
        {"scale x and y", [](Sprite* s) { s->setScale(2.0f, 0.5f); }, true},
        {"position", [](Sprite* s) { s->setPosition(Point(30, 12)); }, true},
        {"position x, y", [](Sprite* s) { s->setPosition(25.0f, 7.0f); }, true},
        {"position z", [](Sprite* s) { s->setPositionZ(5.0f); }, false},
        {"skew x", [](Sprite* s) { s->setSkewX(20.0f); }, true},
        {"skew y", [](Sprite* s) { s->setSkewY(20.0f); }, true},
        {"anchor", [](Sprite* s) { s->setAnchorPoint(Point::ZERO); }, true},
        {"rotation", [](Sprite* s) { s->setRotation(30.0f); }, true},
        {"rotation skew x", [](Sprite* s) { s->setRotationSkewX(40.0f); }, true},
        {"rotation skew y", [](Sprite* s) { s->setRotationSkewY(40.0f); }, true},
    };
    Texture2D* texture = quadrants();
    // A parent at x 20 from quadrant 0 with a quadrant-1 child at 6, so each case touches a nested
    // quad too.
    auto build = [&](SpriteBatchNode* batch) {
        Sprite* parent = tile(texture, 20);
        Sprite* child = tile(texture, 6, 1);
        batch->addChild(parent);
        parent->addChild(child);
        return parent;
    };
    auto quadsOf = [](SpriteBatchNode* batch) {
        TextureAtlas* atlas = batch->getTextureAtlas();
        // Copies the quads, so a snapshot stays put when the atlas is rewritten.
        return std::vector<V3F_C4B_T2F_Quad>(atlas->getQuads(), atlas->getQuads() + atlas->getTotalQuads());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // late: quads written first, setter applied afterwards.
        SpriteBatchNode* late = SpriteBatchNode::createWithTexture(texture);
        Sprite* parent = build(late);
        scene->addChild(late);
        step();
        const std::vector<V3F_C4B_T2F_Quad> before = quadsOf(late);
        c.apply(parent);
        // Right after the setter, before any visit, both the sprite and its child must be marked
        // dirty.
        EXPECT_TRUE(parent->isDirty());
        EXPECT_TRUE(static_cast<Sprite*>(parent->getChildren().at(0))->isDirty());
        step();

        SpriteBatchNode* early = SpriteBatchNode::createWithTexture(texture);
        // The setter runs before the first visit, giving the quads the late batch should end up
        // with.
        c.apply(build(early));
        scene->addChild(early);
        step();

        const std::vector<V3F_C4B_T2F_Quad> after = quadsOf(late);
        const std::vector<V3F_C4B_T2F_Quad> expected = quadsOf(early);
        ASSERT_EQ(after.size(), 2u);
        ASSERT_EQ(expected.size(), 2u);
        // Setters that move the sprite in the plane must change both quads; position z changes
        // only depth, to 5.
        if (c.movesInPlane) {
            EXPECT_FALSE(sameVertices(after[0], before[0])) << "the parent's quad moved";
            EXPECT_FALSE(sameVertices(after[1], before[1])) << "the child's quad moved with it";
        } else {
            EXPECT_FLOAT_EQ(after[0].tr.vertices.z, 5.0f);
            EXPECT_NE(after[0].tr.vertices.z, before[0].tr.vertices.z);
        }
        for (size_t i = 0; i < 2; ++i) {
            const V3F_C4B_T2F* got[] = {&after[i].bl, &after[i].br, &after[i].tl, &after[i].tr};
            const V3F_C4B_T2F* want[] = {&expected[i].bl, &expected[i].br, &expected[i].tl, &expected[i].tr};
            for (int k = 0; k < 4; ++k) {
                // x and y may differ by float rounding between the two orders of work; z is
                // compared exactly.
                EXPECT_NEAR(got[k]->vertices.x, want[k]->vertices.x, 1e-4f) << "quad " << i << " corner " << k;
                EXPECT_NEAR(got[k]->vertices.y, want[k]->vertices.y, 1e-4f) << "quad " << i << " corner " << k;
                EXPECT_FLOAT_EQ(got[k]->vertices.z, want[k]->vertices.z) << "quad " << i << " corner " << k;
            }
        }
        // Both batches leave the scene, so the next case's steps draw only its own.
        late->removeFromParent();
        early->removeFromParent();
    }
}

TEST_F(SpriteBatchNodeTest, BlendFollowsTheTexturesAlphaAndShadersAreTheBatchOnes)
{
    struct Case
    {
        bool premultiplied;
        BlendFunc blend;
    };
    const Case cases[] = {
        {true, BlendFunc::ALPHA_PREMULTIPLIED},
        {false, BlendFunc::ALPHA_NON_PREMULTIPLIED},
    };
    // Each call makes a fresh 4 × 4 white texture, premultiplied or not, named after which it is.
    auto texture = [](bool premultiplied) {
        return sprite_test::makeTexture(premultiplied ? "batch-pm" : "batch-straight", 4, 4,
                                        sprite_test::solid(4, 4, {255, 255, 255, 255}), premultiplied);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.premultiplied ? "premultiplied" : "straight");
        SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture(c.premultiplied));
        // The batch takes its blend from the texture's alpha: premultiplied or straight.
        EXPECT_EQ(batch->getBlendFunc(), c.blend);
        EXPECT_EQ(batch->getShaderProgram(),
                  ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));

        // A new texture brings its own blend.
        Texture2D* other = texture(!c.premultiplied);
        batch->setTexture(other);
        EXPECT_EQ(batch->getTexture(), other);
        // setTexture reaches the atlas as well as the batch.
        EXPECT_EQ(batch->getTextureAtlas()->getTexture(), other);
        EXPECT_EQ(batch->getBlendFunc(),
                  c.premultiplied ? BlendFunc::ALPHA_NON_PREMULTIPLIED : BlendFunc::ALPHA_PREMULTIPLIED);
    }
    // A sprite drawing alone multiplies by the model-view matrix itself.
    EXPECT_EQ(Sprite::createWithTexture(texture(true))->getShaderProgram(),
              ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
}

TEST_F(SpriteBatchNodeTest, ChildrenOfNegativeZGoBeforeTheirParentInTheAtlas)
{
    // For each list of child z orders, the atlas order expected after the next visit, as
    // indices into the children with -1 standing for the parent.
    struct Case
    {
        const char* name;
        std::vector<int> zs;
        std::vector<int> order;
    };
    // Worked example for unsorted, with zs 4, -3, 1, -1: the negatives come first in z order (-3
    // is child 1, -1 is child 3), then the parent, then 1 (child 2) and 4 (child 0).
    const Case cases[] = {
        {"all behind", {-2, -1}, {0, 1, -1}},
        {"all in front", {0, 3}, {-1, 0, 1}},
        {"split at zero", {-1, 0, 2}, {0, -1, 1, 2}},
        {"unsorted", {4, -3, 1, -1}, {1, 3, -1, 2, 0}},
    };
    Texture2D* texture = quadrants();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture);
        // before and after bracket the parent at z -1 and 1, so its children must stay between
        // them.
        Sprite* before = tile(texture, 0);
        Sprite* parent = tile(texture, 30);
        Sprite* after = tile(texture, 60);
        batch->addChild(before, -1);
        batch->addChild(parent, 0);
        batch->addChild(after, 1);
        std::vector<Sprite*> children;
        for (size_t i = 0; i < c.zs.size(); ++i) {
            // Children at x 2, 4, 6 and so on, distinct so their quads differ.
            children.push_back(tile(texture, 2.0f * static_cast<float>(i + 1)));
            parent->addChild(children.back(), c.zs[i]);
        }
        scene->addChild(batch);
        step();

        std::vector<Sprite*> expected = {before};
        for (int index : c.order)
            expected.push_back(index < 0 ? parent : children[static_cast<size_t>(index)]);
        expected.push_back(after);
        EXPECT_EQ(batch->getDescendants(), expected);
        expectAtlasMatchesDescendants(batch);
        batch->removeFromParent();
    }
}

TEST_F(SpriteBatchNodeTest, HiddenBatchQueuesNothing)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(quadrants());
    batch->addChild(tile(batch->getTexture(), 20));
    scene->addChild(batch);
    step();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    batch->setVisible(false);
    step();
    // A hidden batch queues no draw at all.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
}

TEST_F(SpriteBatchNodeTest, TrimmedFramesKeepTheirOffsetInTheAtlas)
{
    // A 10 x 10 trim, offset (2, -3) in 20 x 20, centred at (30, 30): lower-left corner at
    // (30 - 10 + 7, 30 - 10 + 2) upright; flipping mirrors the offset's x (or y).
    Texture2D* texture = quadrants();
    struct Case
    {
        bool flipX;
        bool flipY;
        Point lowerLeft;
    };
    // The 20 × 20 original centred at 30 spans 20 to 40, and the centred 10 × 10 trim would start
    // at 25. The offset moves it to 25 + 2 = 27 and 25 - 3 = 22. Flipping X mirrors the offset's x
    // to -2, giving 23; flipping Y mirrors its y to +3, giving 28.
    const Case cases[] = {
        {false, false, {27, 22}},
        {true, false, {23, 22}},
        {false, true, {27, 28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flipX " << c.flipX << " flipY " << c.flipY);
        // Made here: each frame's end drains the autorelease pool.
        SpriteFrame* frame =
            SpriteFrame::createWithTexture(texture, Rect(0, 0, 10, 10), false, Point(2, -3), Size(20, 20));
        SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture);
        Sprite* sprite = Sprite::createWithSpriteFrame(frame);
        sprite->setPosition(30, 30);
        batch->addChild(sprite);
        scene->addChild(batch);
        step();
        // Flipped once batched: the batch must rewrite the quad.
        sprite->setFlippedX(c.flipX);
        sprite->setFlippedY(c.flipY);
        step();
        const V3F_C4B_T2F_Quad& q = batch->getTextureAtlas()->getQuads()[0];
        EXPECT_FLOAT_EQ(q.bl.vertices.x, c.lowerLeft.x);
        EXPECT_FLOAT_EQ(q.bl.vertices.y, c.lowerLeft.y);
        // The trim stays 10 × 10 in every case.
        EXPECT_FLOAT_EQ(q.tr.vertices.x, c.lowerLeft.x + 10);
        EXPECT_FLOAT_EQ(q.tr.vertices.y, c.lowerLeft.y + 10);
        batch->removeFromParent();
    }
}

TEST_F(SpriteBatchNodeTest, SettingTheZOfABatchChildReordersTheAtlasToo)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(quadrants());
    Texture2D* texture = batch->getTexture();
    Sprite* a = tile(texture, 0);
    Sprite* b = tile(texture, 10);
    Sprite* c = tile(texture, 20);
    batch->addChild(a, 0);
    batch->addChild(b, 1);
    batch->addChild(c, 2);
    scene->addChild(batch);
    step();

    // Through the child's own setter, not the batch's reorderChild.
    a->setLocalZOrder(5);
    c->setLocalZOrder(-1);
    // After the step the atlas follows the new z order: c at -1, b at 1, a at 5.
    step();
    EXPECT_EQ(a->getLocalZOrder(), 5);
    EXPECT_EQ(c->getLocalZOrder(), -1);
    const std::vector<Sprite*> expected = {c, b, a};
    EXPECT_EQ(batch->getDescendants(), expected);
    expectAtlasMatchesDescendants(batch);
}
