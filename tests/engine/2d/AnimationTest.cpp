/*
 * Tests engine Animation and AnimationFrame: how per-frame delay units add up to a duration, which
 * parts a clone shares or copies, and that the animation cache starts empty. The fixture's frames
 * helper makes textureless sprite frames whose rects step 10 along x, so each has a distinct rect.
 * TearDown destroys the animation cache and then the pool manager, so singletons and autoreleased
 * objects do not carry over between tests.
 */
#include <gtest/gtest.h>

#include "engine/2d/Animation.h"
#include "engine/2d/AnimationCache.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/base/AutoreleasePool.h"

using namespace engine;

namespace {

class AnimationTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        AnimationCache::destroyInstance();
        PoolManager::destroyInstance();
    }

    // No texture is needed because only rects and pointers are compared.
    static Vector<SpriteFrame*> frames(int count)
    {
        Vector<SpriteFrame*> out;
        for (int i = 0; i < count; ++i)
            out.pushBack(SpriteFrame::createWithTexture(nullptr, Rect(i * 10.0f, 0, 10, 10), false, Point::ZERO,
                                                        Size(10, 10)));
        return out;
    }
};

} // namespace

TEST_F(AnimationTest, SpriteFramesBecomeOneUnitEach)
{
    struct Case
    {
        int count;
        float delay;
        float totalUnits;
        float duration;
    };
    // Duration is total units times delay: 8 frames at 0.1 give 0.8; zero frames give 0 units and
    // 0 seconds; zero delay still counts 3 units but lasts 0.
    const Case cases[] = {{8, 0.1f, 8.0f, 0.8f}, {0, 0.1f, 0.0f, 0.0f}, {3, 0.0f, 3.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const Vector<SpriteFrame*> source = frames(c.count);
        // The last argument is the loop count, checked by getLoops below.
        Animation* animation = Animation::createWithSpriteFrames(source, c.delay, 1);
        EXPECT_FLOAT_EQ(animation->getTotalDelayUnits(), c.totalUnits);
        // A tolerance, since 8 times 0.1f in float is not exactly 0.8f.
        EXPECT_NEAR(animation->getDuration(), c.duration, 1e-6);
        EXPECT_EQ(animation->getLoops(), 1u);
        EXPECT_FALSE(animation->getRestoreOriginalFrame());
        ASSERT_EQ(animation->getFrames().size(), static_cast<size_t>(c.count));
        for (int i = 0; i < c.count; ++i) {
            AnimationFrame* frame = animation->getFrames().at(i);
            // Each animation frame wraps the same SpriteFrame pointer it was given.
            EXPECT_EQ(frame->getSpriteFrame(), source.at(i));
            EXPECT_FLOAT_EQ(frame->getDelayUnits(), 1.0f);
            EXPECT_TRUE(frame->getUserInfo().empty());
        }
    }
}

TEST_F(AnimationTest, AnimationFramesAreSharedAndTheirUnitsSummed)
{
    const Vector<SpriteFrame*> source = frames(2);
    Vector<AnimationFrame*> animationFrames;
    animationFrames.pushBack(AnimationFrame::create(source.at(0), 2.0f, ValueMap{{"tag", Value(7)}}));
    animationFrames.pushBack(AnimationFrame::create(source.at(1), 0.5f, ValueMap()));

    // Units 2 + 0.5 = 2.5, times the 0.2 delay, give 0.5 seconds.
    Animation* animation = Animation::create(animationFrames, 0.2f, 3);
    EXPECT_FLOAT_EQ(animation->getTotalDelayUnits(), 2.5f);
    EXPECT_FLOAT_EQ(animation->getDuration(), 0.5f);
    EXPECT_EQ(animation->getLoops(), 3u);
    // The same pointer shows the animation keeps the frames passed in rather than copying them.
    EXPECT_EQ(animation->getFrames().at(0), animationFrames.at(0));
    EXPECT_EQ(animation->getFrames().at(0)->getUserInfo().at("tag").asInt(), 7);
    // Held by the test's vector, the animation and the autorelease pool.
    EXPECT_EQ(animationFrames.at(0)->getReferenceCount(), 3u);
}

TEST_F(AnimationTest, CloneSharesFramesAndKeepsTheRestoreFlag)
{
    // 4 frames at 0.25 each give the 1.0 second checked on the copy.
    Animation* animation = Animation::createWithSpriteFrames(frames(4), 0.25f, 2);
    animation->setRestoreOriginalFrame(true);
    Animation* copy = animation->clone();
    ASSERT_NE(copy, animation);
    EXPECT_TRUE(copy->getRestoreOriginalFrame());
    EXPECT_FLOAT_EQ(copy->getDuration(), 1.0f);
    EXPECT_EQ(copy->getLoops(), 2u);
    ASSERT_EQ(copy->getFrames().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(copy->getFrames().at(i), animation->getFrames().at(i));
}

TEST_F(AnimationTest, FrameCloneCopiesTheSpriteFrameAndUserInfo)
{
    // The temporary vector ends with this line; the sprite stays valid because the autorelease
    // pool still holds it.
    SpriteFrame* sprite = frames(1).at(0);
    AnimationFrame* frame = AnimationFrame::create(sprite, 1.5f, ValueMap{{"k", Value("v")}});
    AnimationFrame* copy = frame->clone();
    ASSERT_NE(copy->getSpriteFrame(), nullptr);
    // Unlike Animation::clone, a frame clone makes a new SpriteFrame, equal in rect but distinct.
    EXPECT_NE(copy->getSpriteFrame(), sprite);
    EXPECT_TRUE(copy->getSpriteFrame()->getRectInPixels().equals(sprite->getRectInPixels()));
    EXPECT_FLOAT_EQ(copy->getDelayUnits(), 1.5f);
    EXPECT_EQ(copy->getUserInfo().at("k").asString(), "v");
    // The user info is a copy: changing one leaves the other.
    copy->getUserInfo()["k"] = Value("w");
    EXPECT_EQ(frame->getUserInfo().at("k").asString(), "v");
}

TEST_F(AnimationTest, CacheHasNoAnimationsToFind)
{
    AnimationCache* cache = AnimationCache::getInstance();
    EXPECT_EQ(cache, AnimationCache::getInstance());
    // An empty cache returns null for any name, the empty one included.
    EXPECT_EQ(cache->getAnimation("run"), nullptr);
    EXPECT_EQ(cache->getAnimation(""), nullptr);
}
