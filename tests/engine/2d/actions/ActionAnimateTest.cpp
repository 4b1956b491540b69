/*
 * Runs the Animate action on sprites under a headless stage. The fixture cuts one 64x16 texture
 * into four 16x16 sprite frames, builds animations over the first of them with chosen delay units,
 * and reports which frame a sprite shows. The tests check duration and split times, which frame
 * each progress value selects across loops, and playback through the scene's action manager with
 * and without restoring the sprite's own frame. They also cover stopping on a plain node and what
 * reverse and clone copy.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/2d/Animation.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/2d/actions/ActionAnimate.h"
#include "engine/renderer/Texture2D.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"

using namespace engine;

namespace {

class AnimateTest : public sprite_test::Stage
{
protected:
    void SetUp() override
    {
        Stage::SetUp();
        // Frame i covers x from 16·i to 16·i + 16. All four share one white texture, so they are
        // told apart by identity through isFrameDisplayed, not by pixels.
        Texture2D* texture = sprite_test::makeTexture("strip", 64, 16, sprite_test::solid(64, 16, {255, 255, 255, 255}));
        for (int i = 0; i < 4; ++i)
            frames.pushBack(SpriteFrame::createWithTexture(texture, Rect(i * 16.0f, 0, 16, 16), false, Point::ZERO,
                                                           Size(16, 16)));
    }

    void TearDown() override
    {
        frames.clear();
        Stage::TearDown();
    }

    // An animation over the first frames with these delay units each.
    Animation* animation(const std::vector<float>& units, float delayPerUnit, unsigned int loops)
    {
        // Animation frame i uses fixture frame i, so units may hold at most four entries, and each
        // frame lasts its units times delayPerUnit.
        Vector<AnimationFrame*> list;
        for (size_t i = 0; i < units.size(); ++i)
            list.pushBack(AnimationFrame::create(frames.at(i), units[i], ValueMap()));
        return Animation::create(list, delayPerUnit, loops);
    }

    // Which of the frames the sprite shows (-1 for none of them).
    int shown(Sprite* sprite) const
    {
        for (size_t i = 0; i < frames.size(); ++i) {
            if (sprite->isFrameDisplayed(frames.at(i)))
                return static_cast<int>(i);
        }
        return -1;
    }

    // Held across frames, whose ends drain the autorelease pool.
    Vector<SpriteFrame*> frames;
};

} // namespace

TEST_F(AnimateTest, FramesSplitTheLoopByTheirDelayUnits)
{
    // Duration is units times delay per unit times loops: (1 + 2 + 1) × 0.1 × 2 = 0.8 s. The split
    // times are each frame's start as a share of one loop's units: 0/4, 1/4 and 3/4.
    Animate* animate = Animate::create(animation({1, 2, 1}, 0.1f, 2));
    ASSERT_NE(animate, nullptr);
    EXPECT_FLOAT_EQ(animate->getDuration(), 0.8f);
    ASSERT_EQ(animate->getSplitTimes().size(), 3u);
    EXPECT_FLOAT_EQ(animate->getSplitTimes()[0], 0.0f);
    EXPECT_FLOAT_EQ(animate->getSplitTimes()[1], 0.25f);
    EXPECT_FLOAT_EQ(animate->getSplitTimes()[2], 0.75f);

    // No time per unit still splits by units, and nothing divides by zero.
    Animate* still = Animate::create(animation({1, 3}, 0.0f, 1));
    // Units 1 and 3 put the second frame at 1/4 of the loop, even though the loop takes no time.
    EXPECT_FLOAT_EQ(still->getSplitTimes()[1], 0.25f);
    EXPECT_EQ(Animate::create(nullptr), nullptr);
}

TEST_F(AnimateTest, UpdateShowsEachFrameAtItsTimeAndRestartsEachLoop)
{
    // The sprite starts on frame 3, which no animation here uses, so a reading of 0 to 2 can only
    // come from the animation.
    Sprite* sprite = Sprite::createWithSpriteFrame(frames.at(3));
    Animate* animate = Animate::create(animation({1, 2, 1}, 0.1f, 2));
    animate->startWithTarget(sprite);
    struct Step
    {
        float t;
        int frame;
    };
    // Two loops: each half of t is one pass over the splits 0, 0.25 and 0.75.
    const Step steps[] = {{0.0f, 0}, {0.1f, 0}, {0.15f, 1}, {0.4f, 2}, {0.55f, 0}, {0.7f, 1}, {1.0f, 2}};
    for (const Step& s : steps) {
        // With two loops, t is doubled and wrapped. At t = 0.55 that gives 0.1, below the 0.25
        // split, so frame 0. At t = 0.4 it gives 0.8, past 0.75, so frame 2. At t = 1.0 the
        // animation ends on its last frame.
        animate->update(s.t);
        EXPECT_EQ(shown(sprite), s.frame) << "t " << s.t;
    }
}

TEST_F(AnimateTest, RunsThroughTheActionManagerAndRestoresTheOriginalFrame)
{
    struct Case
    {
        bool restore;
        std::vector<int> seen;
    };
    // 0.135 s in all: the first step starts the clock, each frame then shows for three steps
    // of 1/60 s, and at the end the sprite's own frame comes back only when asked for.
    const Case cases[] = {{true, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3}}, {false, {0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restore ? "restore" : "keep");
        Sprite* sprite = Sprite::createWithSpriteFrame(frames.at(3));
        scene->addChild(sprite);
        // Three frames of 0.045 s each over one loop make up the 0.135 s total.
        Animation* anim = animation({1, 1, 1}, 0.045f, 1);
        anim->setRestoreOriginalFrame(c.restore);
        sprite->runAction(Animate::create(anim));

        std::vector<int> seen;
        for (size_t i = 0; i < c.seen.size(); ++i) {
            step();
            seen.push_back(shown(sprite));
        }
        EXPECT_EQ(seen, c.seen);
        sprite->removeFromParent();
    }
}

TEST_F(AnimateTest, StoppingOnANodeThatIsNotASpriteIsHarmless)
{
    // A plain node with restoring asked for: the update and stop must still complete and clear the
    // target.
    Node* node = Node::create();
    Animation* anim = animation({1, 1}, 0.1f, 1);
    anim->setRestoreOriginalFrame(true);
    Animate* animate = Animate::create(anim);
    animate->startWithTarget(node);
    animate->update(0.6f);
    animate->stop();
    EXPECT_EQ(animate->getTarget(), nullptr);
}

TEST_F(AnimateTest, ReverseClonesTheFramesBackToFront)
{
    Animation* anim = animation({1, 2, 3}, 0.5f, 3);
    anim->setRestoreOriginalFrame(true);
    Animate* reversed = Animate::create(anim)->reverse();
    Animation* back = reversed->getAnimation();
    ASSERT_EQ(back->getFrames().size(), 3u);
    EXPECT_FLOAT_EQ(back->getDelayPerUnit(), 0.5f);
    EXPECT_EQ(back->getLoops(), 3u);
    EXPECT_TRUE(back->getRestoreOriginalFrame());
    for (size_t i = 0; i < 3; ++i) {
        AnimationFrame* original = anim->getFrames().at(2 - i);
        AnimationFrame* copy = back->getFrames().at(i);
        // Reverse makes new frame objects that keep each original's delay units and sprite frame
        // rect.
        EXPECT_NE(copy, original);
        EXPECT_FLOAT_EQ(copy->getDelayUnits(), original->getDelayUnits());
        EXPECT_TRUE(copy->getSpriteFrame()->getRect().equals(original->getSpriteFrame()->getRect()));
    }
    // The reversed units are 3, 2 and 1 out of 6, so the second frame starts at 3/6 of a loop.
    EXPECT_FLOAT_EQ(reversed->getSplitTimes()[1], 3.0f / 6.0f);

    // Unlike reverse, clone makes a new Animation that holds the very same frame objects and gives
    // the same duration.
    Animate* copy = Animate::create(anim)->clone();
    EXPECT_NE(copy->getAnimation(), anim);
    EXPECT_EQ(copy->getAnimation()->getFrames().at(0), anim->getFrames().at(0));
    EXPECT_FLOAT_EQ(copy->getDuration(), Animate::create(anim)->getDuration());
}
