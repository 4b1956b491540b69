/*
 * Checks that a SpriteFrame keeps one reference on its texture and moves it when the texture
 * changes, that clone copies every value and shares the texture, and that a frame with neither
 * texture nor file name has no texture. Frames from the create functions go into the current
 * autorelease pool. Each test clears that pool by hand before checking the count its texture ends
 * with. TearDown destroys the pool manager after every test.
 */
#include <gtest/gtest.h>

#include "engine/2d/SpriteFrame.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/renderer/Texture2D.h"

using namespace engine;

namespace {

class SpriteFrameTest : public ::testing::Test
{
protected:
    void TearDown() override { PoolManager::destroyInstance(); }
};

} // namespace

TEST_F(SpriteFrameTest, KeepsItsTextureAndReleasesItOnce)
{
    auto* texture = new Texture2D(); // no GL needed: only counted
    {
        // The texture starts at 1 from new, and the frame adds its own reference, which gives 2.
        SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(1, 2, 3, 4), true, Point(5, 6), Size(7, 8));
        // The test's own retain is dropped before the pool is cleared, so the pool's reference is
        // the one that ends the frame.
        frame->retain();
        EXPECT_EQ(texture->getReferenceCount(), 2u);
        EXPECT_EQ(frame->getTexture(), texture);
        EXPECT_TRUE(frame->isRotated());

        // Setting the same texture changes nothing; another swaps the references.
        frame->setTexture(texture);
        EXPECT_EQ(texture->getReferenceCount(), 2u);
        auto* other = new Texture2D();
        frame->setTexture(other);
        // Swapping moves the frame's reference: the old texture drops from 2 to 1 and the new one
        // rises from 1 to 2.
        EXPECT_EQ(texture->getReferenceCount(), 1u);
        EXPECT_EQ(other->getReferenceCount(), 2u);
        frame->setTexture(texture);
        EXPECT_EQ(other->getReferenceCount(), 1u);
        // Back at 1 after the frame let go of it, so this release is the last.
        other->release();
        frame->release();
    }
    // With the test's retain gone, clearing the pool drops the frame's last reference, and the
    // frame's texture reference goes with it: 2 becomes 1.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(texture->getReferenceCount(), 1u);
    texture->release();
}

TEST_F(SpriteFrameTest, CloneCopiesEveryValueAndSharesTheTexture)
{
    auto* texture = new Texture2D();
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(1, 2, 3, 4), true, Point(5, -6), Size(7, 8));
    SpriteFrame* copy = frame->clone();
    ASSERT_NE(copy, frame);
    EXPECT_EQ(copy->getTexture(), texture);
    EXPECT_TRUE(copy->getRectInPixels().equals(Rect(1, 2, 3, 4)));
    EXPECT_TRUE(copy->getRect().equals(Rect(1, 2, 3, 4)));
    EXPECT_TRUE(copy->isRotated());
    EXPECT_TRUE(copy->getOffsetInPixels().equals(Point(5, -6)));
    EXPECT_TRUE(copy->getOriginalSizeInPixels().equals(Size(7, 8)));
    // A frame built from a texture has no file name, and the clone copies that too.
    EXPECT_TRUE(copy->getTextureFilename().empty());
    // The frame and its clone are both in the pool, and a count of 1 afterwards shows that each
    // gave back its reference.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(texture->getReferenceCount(), 1u);
    texture->release();
}

TEST_F(SpriteFrameTest, WithoutTextureOrFileNameThereIsNoTexture)
{
    SpriteFrame* frame = SpriteFrame::createWithTexture(nullptr, Rect(0, 0, 1, 1), false, Point::ZERO, Size(1, 1));
    EXPECT_EQ(frame->getTexture(), nullptr);
    // With no file name there is nothing to load later either, so the clone has no texture.
    EXPECT_EQ(frame->clone()->getTexture(), nullptr);
}
