#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/2d/LayerColor.h"
#include "engine/2d/Scene.h"
#include "engine/director/Director.h"
#include "engine/platform/Device.h"
#include "engine/widgets/ScrollView.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"
#include "tests/engine/widgets/WidgetTestSupport.h"

using namespace engine;
using engine::extension::ScrollView;
using engine::extension::ScrollViewDelegate;
using sprite_test::RGBA;
using widget_test::Finger;

namespace {

constexpr int kStage = 200;

// Records every offset the view reports.
class OffsetLog : public ScrollViewDelegate
{
public:
    void scrollViewDidScroll(ScrollView* view) override { offsets.push_back(view->getContentOffset()); }
    void scrollViewDidZoom(ScrollView* view) override { ++zooms; }

    std::vector<Point> offsets;
    int zooms = 0;
};

// Takes the view off the stage on its first zoom, or on the scroll report number `scrolls`.
class RemovingDelegate : public ScrollViewDelegate
{
public:
    void scrollViewDidScroll(ScrollView* view) override
    {
        if (++heard == scrolls)
            remove(view);
    }
    void scrollViewDidZoom(ScrollView* view) override
    {
        if (onZoom)
            remove(view);
    }
    void remove(ScrollView* view)
    {
        if (removed)
            return;
        removed = true;
        view->removeFromParent();
    }

    int scrolls = -1;
    int heard = 0;
    bool onZoom = false;
    bool removed = false;
};

class ScrollViewTest : public sprite_test::Stage
{
protected:
    ScrollViewTest() : Stage(kStage, kStage) {}

    // A vertical 100 x 100 window at (50, 50) onto a 100 x 400 content.
    ScrollView* makeView()
    {
        ScrollView* view = ScrollView::create(Size(100, 100));
        view->setPosition(Point(50, 50));
        view->setDirection(ScrollView::Direction::VERTICAL);
        view->setContentSize(Size(100, 400));
        view->setDelegate(&log);
        scene->addChild(view);
        return view;
    }

    // The travel, in points, that the move threshold asks for on this screen.
    static float threshold() { return ScrollView::kMoveInch * static_cast<float>(Device::getDPI()); }

    Finger finger() { return Finger(glview, kStage); }

    // Puts the finger down at (100, 100), past the move threshold, then `by` points up; the
    // finger stays down, at the returned height.
    float dragUp(Finger& f, float by)
    {
        f.down(100, 100);
        f.move(100, 100 + threshold() + 1);
        f.move(100, 100 + threshold() + 1 + by);
        return 100 + threshold() + 1 + by;
    }

    OffsetLog log;
};

TEST_F(ScrollViewTest, InitialisedAsTheDefaultsSay)
{
    ScrollView* view = ScrollView::create();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getViewSize().width, 200);
    EXPECT_EQ(view->getDirection(), ScrollView::Direction::BOTH);
    EXPECT_TRUE(view->isBounceable());
    EXPECT_TRUE(view->isClippingToBounds());
    EXPECT_EQ(view->getZoomScale(), 1.0f);
    // Children go into the container; the container is the view's only child.
    Node* child = Node::create();
    view->addChild(child);
    EXPECT_EQ(child->getParent(), view->getContainer());
    EXPECT_EQ(view->getChildrenCount(), 1u);
    // The content size is the container's, and the insets follow it.
    view->setContentSize(Size(300, 500));
    EXPECT_EQ(view->getContainer()->getContentSize().height, 500);
    EXPECT_FLOAT_EQ(view->getMinInset().y, 200 - 500 - 40);
    EXPECT_FLOAT_EQ(view->getMaxInset().x, 40);
}

TEST_F(ScrollViewTest, ADragFollowsTheFingerOnlyAfterTheMoveThreshold)
{
    ScrollView* view = makeView();
    view->setContentOffset(Point(0, -150));
    const float start = view->getContentOffset().y;
    Finger f = finger();
    const float t = threshold();

    f.down(100, 100);
    f.move(100, 100 + t * 0.8f); // short of the threshold
    EXPECT_FLOAT_EQ(view->getContentOffset().y, start);
    EXPECT_FALSE(view->isTouchMoved());

    f.move(100, 100 + t * 1.2f); // passes it: the drag starts, but this step is dropped
    EXPECT_FLOAT_EQ(view->getContentOffset().y, start);
    EXPECT_TRUE(view->isTouchMoved());

    f.move(110, 100 + t * 1.2f + 20); // sideways travel is ignored by a vertical view
    EXPECT_FLOAT_EQ(view->getContentOffset().y, start + 20);
    EXPECT_FLOAT_EQ(view->getContentOffset().x, 0);
    f.up(110, 100 + t * 1.2f + 20);
    EXPECT_FALSE(view->isDragging());
}

TEST_F(ScrollViewTest, AViewTakenOffTheStageMidTouchServesTheNextFinger)
{
    // The finger lifts while the view is off the stage, so its end never reaches the view.
    const struct
    {
        const char* what;
        float drag; // how far the first finger moved before the view left
    } cases[] = {{"held still", 0.0f}, {"dragging", 40.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScrollView* view = makeView();
        view->setContentOffset(Point(0, -150));
        Finger first = finger();
        first.down(100, 100);
        if (c.drag > 0) {
            first.move(100, 100 + threshold() + 1);
            first.move(100, 100 + threshold() + 1 + c.drag);
            ASSERT_TRUE(view->isTouchMoved());
        }
        view->retain();
        view->removeFromParentAndCleanup(false);
        EXPECT_EQ(view->getTouchCount(), 0u);
        EXPECT_FALSE(view->isDragging());
        EXPECT_FALSE(view->isTouchMoved());
        first.up(100, 100 + c.drag);
        step(); // the lifted finger's touch is gone
        scene->addChild(view);
        view->release();

        Finger second(glview, kStage, 2);
        second.down(100, 100);
        EXPECT_EQ(view->getTouchCount(), 1u);
        EXPECT_TRUE(view->isDragging());
        const float start = view->getContentOffset().y;
        second.move(100, 100 + threshold() + 1);
        second.move(100, 100 + threshold() + 21);
        EXPECT_FLOAT_EQ(view->getContentOffset().y, start + 20);
        second.up(100, 100 + threshold() + 21);
        view->removeFromParent();
    }
}

// Hidden mid-touch, the view gets the finger's end and does nothing with it: it lets the touch
// go when hidden, so the next finger after it is shown again drags.
TEST_F(ScrollViewTest, AViewHiddenMidTouchServesTheNextFingerWhenShownAgain)
{
    const struct
    {
        const char* what;
        float drag;
        bool cancelled; // the first finger ends as cancelled rather than lifted
    } cases[] = {{"held still, lifted", 0.0f, false}, {"dragging, lifted", 40.0f, false},
                 {"dragging, cancelled", 40.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScrollView* view = makeView();
        view->setContentOffset(Point(0, -150));
        Finger first = finger();
        first.down(100, 100);
        if (c.drag > 0) {
            first.move(100, 100 + threshold() + 1);
            first.move(100, 100 + threshold() + 1 + c.drag);
            ASSERT_TRUE(view->isTouchMoved());
        }
        view->setVisible(false);
        EXPECT_EQ(view->getTouchCount(), 0u);
        EXPECT_FALSE(view->isDragging());
        EXPECT_FALSE(view->isTouchMoved());
        const float hiddenAt = view->getContentOffset().y;
        if (c.cancelled)
            first.cancel(100, 100 + c.drag);
        else
            first.up(100, 100 + c.drag);
        step();
        EXPECT_FLOAT_EQ(view->getContentOffset().y, hiddenAt) << "no glide from a hidden view";
        view->setVisible(true);

        Finger second(glview, kStage, 2);
        second.down(100, 100);
        EXPECT_EQ(view->getTouchCount(), 1u);
        EXPECT_TRUE(view->isDragging());
        const float start = view->getContentOffset().y;
        second.move(100, 100 + threshold() + 1);
        second.move(100, 100 + threshold() + 21);
        EXPECT_FLOAT_EQ(view->getContentOffset().y, start + 20);
        second.up(100, 100 + threshold() + 21);
        view->removeFromParent();
    }
}

// The scene holds the view's only reference: a delegate that removes it while the view is
// still at work frees it unless the view keeps itself alive (AddressSanitizer reports the use).
TEST_F(ScrollViewTest, AViewItsDelegateRemovesIsNotUsedAfterItIsFreed)
{
    enum When
    {
        DRAGGING,
        GLIDING,
        ZOOMING,
        ZOOMED_BY_THE_PROGRAM,
    };
    for (When when : {DRAGGING, GLIDING, ZOOMING, ZOOMED_BY_THE_PROGRAM}) {
        SCOPED_TRACE(when);
        RemovingDelegate remover;
        ScrollView* view = makeView();
        view->setDirection(ScrollView::Direction::BOTH);
        view->setMaxScale(2.0f);
        view->setContentOffset(Point(0, -150));
        view->setDelegate(&remover);
        step(); // the pool lets go: the scene holds the only reference
        Finger f = finger();
        switch (when) {
        case DRAGGING:
            remover.scrolls = 2;
            f.up(100, dragUp(f, 20));
            break;
        case GLIDING:
            f.down(100, 60);
            f.move(100, 60 + threshold() + 1);
            f.move(100, 60 + threshold() + 31);
            remover.scrolls = remover.heard + 2; // during the glide
            f.up(100, 60 + threshold() + 31);
            step(5);
            break;
        case ZOOMING: {
            remover.onZoom = true;
            Finger g(glview, kStage, 2);
            f.down(90, 100);
            g.down(110, 100);
            g.move(130, 100);
            g.up(130, 100);
            f.up(90, 100);
            break;
        }
        case ZOOMED_BY_THE_PROGRAM:
            remover.onZoom = true;
            view->setZoomScale(2.0f);
            break;
        }
        EXPECT_TRUE(remover.removed);
        EXPECT_EQ(scene->getChildrenCount(), 0u);
        step(3);
    }
}

// A view whose parent is hidden is not seen: it takes no drag, and one that was dragging when
// the parent was hidden lets the finger go without a glide.
TEST_F(ScrollViewTest, AViewUnderAHiddenParentTakesNoTouches)
{
    ScrollView* view = makeView();
    Node* holder = Node::create();
    scene->addChild(holder);
    view->retain();
    view->removeFromParent();
    holder->addChild(view);
    view->release();
    view->setContentOffset(Point(0, -150));

    holder->setVisible(false);
    Finger f = finger();
    const float fAt = dragUp(f, 20);
    EXPECT_EQ(view->getTouchCount(), 0u);
    f.up(100, fAt);
    step(3);
    EXPECT_FLOAT_EQ(view->getContentOffset().y, -150);

    // Hidden mid-drag: the rest of the drag and the release move nothing.
    holder->setVisible(true);
    Finger g(glview, kStage, 2);
    const float gAt = dragUp(g, 10);
    ASSERT_FLOAT_EQ(view->getContentOffset().y, -140);
    holder->setVisible(false);
    g.move(100, gAt + 30);
    g.up(100, gAt + 30);
    step(10);
    EXPECT_FLOAT_EQ(view->getContentOffset().y, -140) << "no drag and no glide while hidden";
    EXPECT_EQ(view->getTouchCount(), 0u);
    EXPECT_FALSE(view->isDragging());

    // Shown again, the next finger drags.
    holder->setVisible(true);
    Finger h(glview, kStage, 3);
    const float hAt = dragUp(h, 20);
    EXPECT_FLOAT_EQ(view->getContentOffset().y, -120);
    h.up(100, hAt);
}

TEST_F(ScrollViewTest, ATouchOutsideTheWindowIsNotTaken)
{
    ScrollView* view = makeView();
    Finger f = finger();
    f.down(20, 20);
    EXPECT_EQ(view->getTouchCount(), 0u);
    EXPECT_FALSE(view->isDragging());
    f.up(20, 20);
}

TEST_F(ScrollViewTest, AReleasedFlingGlidesWithDecayUntilItsStepFallsToOnePoint)
{
    ScrollView* view = makeView();
    view->setContentSize(Size(100, 100000));
    view->setContentOffset(Point(0, -50000));
    Finger f = finger();
    float y = 60;
    f.down(100, y);
    y += threshold() + 1;
    f.move(100, y);
    y += 30;
    f.move(100, y);
    f.up(100, y);
    ASSERT_FLOAT_EQ(view->getScrollDistance().y, 30);

    const float released = view->getContentOffset().y;
    // The glide the rule gives: 30 points, then 95 % of the last step, until it is 1 or less.
    float expected = released;
    float speed = 30;
    int glideFrames = 0;
    do {
        expected += speed;
        speed *= ScrollView::kDecayPerFrame;
        ++glideFrames;
    } while (std::fabs(speed) > 1.0f);
    EXPECT_EQ(glideFrames, 67);

    std::vector<float> seen;
    for (int i = 0; i < 100; ++i) {
        step();
        seen.push_back(view->getContentOffset().y);
    }
    EXPECT_FLOAT_EQ(seen.back(), expected);
    int moving = 0;
    for (size_t i = 1; i < seen.size(); ++i) {
        if (seen[i] != seen[i - 1]) {
            ++moving;
            // Each step is smaller than the one before.
            if (i >= 2 && seen[i - 1] != seen[i - 2]) {
                EXPECT_LT(seen[i] - seen[i - 1], seen[i - 1] - seen[i - 2]);
            }
        }
    }
    EXPECT_GE(moving, glideFrames - 2);
    EXPECT_FALSE(view->isDragging());
}

TEST_F(ScrollViewTest, PastAnEndTheContentLagsAndSpringsBackAfterRelease)
{
    ScrollView* view = makeView();
    view->setContentOffset(Point(0, 0)); // the bottom end: the highest offset allowed
    Finger f = finger();
    float y = 60;
    f.down(100, y);
    y += threshold() + 1;
    f.move(100, y);
    f.move(100, y + 10); // still inside the limits: full speed
    EXPECT_NEAR(view->getContentOffset().y, 10, 1e-3);
    f.move(100, y + 20); // past the end: 0.35 of the finger's travel
    EXPECT_NEAR(view->getContentOffset().y, 13.5f, 1e-3);
    f.up(100, y + 20);

    // The glide reaches the 20-point inset and the view springs back in 0.15 s.
    step(2);
    const float overshoot = view->getContentOffset().y;
    EXPECT_GT(overshoot, 13.5f);
    step(4);
    EXPECT_GT(view->getContentOffset().y, 0.0f);
    EXPECT_LT(view->getContentOffset().y, overshoot);
    step(8);
    EXPECT_FLOAT_EQ(view->getContentOffset().y, 0.0f);
    ASSERT_FALSE(log.offsets.empty());
    EXPECT_FLOAT_EQ(log.offsets.back().y, 0.0f); // the delegate heard where it came to rest
}

TEST_F(ScrollViewTest, WithoutBounceOffsetsAreClampedToTheEnds)
{
    ScrollView* view = makeView();
    view->setBounceable(false);
    view->setContentOffset(Point(30, 50));
    EXPECT_EQ(view->getContentOffset().x, 0);
    EXPECT_EQ(view->getContentOffset().y, 0);
    view->setContentOffset(Point(0, -1000));
    EXPECT_EQ(view->getContentOffset().y, -300);
}

TEST_F(ScrollViewTest, AnimatedOffsetArrivesInAFractionOfASecondAndReportsOnTheWay)
{
    ScrollView* view = makeView();
    log.offsets.clear();
    view->setContentOffset(Point(0, -200), true);
    EXPECT_EQ(view->getContentOffset().y, 0); // nothing moves before the next frame
    step(12);
    EXPECT_FLOAT_EQ(view->getContentOffset().y, -200);
    EXPECT_GE(log.offsets.size(), 5u);
    const size_t reports = log.offsets.size();
    step(3);
    EXPECT_EQ(log.offsets.size(), reports); // the per-frame report stopped with the move
}

TEST_F(ScrollViewTest, TwoFingersZoomAndFingersOnOneSpotChangeNothing)
{
    ScrollView* view = makeView();
    view->setDirection(ScrollView::Direction::BOTH);
    view->setMinScale(0.5f);
    view->setMaxScale(2.0f);
    Event* none = nullptr;

    // Both fingers on the same spot: no distance to scale from, so moves are ignored.
    Touch* a = widget_test::touchAt(1, 100, 100, kStage);
    Touch* b = widget_test::touchAt(2, 100, 100, kStage);
    ASSERT_TRUE(view->onTouchBegan(a, none));
    ASSERT_TRUE(view->onTouchBegan(b, none));
    b->setTouchInfo(2, 130, kStage - 100);
    view->onTouchMoved(b, none);
    EXPECT_EQ(view->getZoomScale(), 1.0f);
    EXPECT_FALSE(std::isnan(view->getContentOffset().x));
    view->onTouchEnded(a, none);
    view->onTouchEnded(b, none);

    // Fingers 20 points apart that spread to 40 double the scale.
    Touch* c = widget_test::touchAt(3, 90, 100, kStage);
    Touch* d = widget_test::touchAt(4, 110, 100, kStage);
    view->onTouchBegan(c, none);
    view->onTouchBegan(d, none);
    EXPECT_FALSE(view->isDragging());
    d->setTouchInfo(4, 130, kStage - 100);
    view->onTouchMoved(d, none);
    EXPECT_FLOAT_EQ(view->getZoomScale(), 2.0f);
    EXPECT_EQ(log.zooms, 1);
    // The scale stays within its limits.
    d->setTouchInfo(4, 250, kStage - 100);
    view->onTouchMoved(d, none);
    EXPECT_FLOAT_EQ(view->getZoomScale(), 2.0f);
    view->onTouchEnded(c, none);
    view->onTouchEnded(d, none);
}

TEST_F(ScrollViewTest, AThirdFingerIsHeldButAFourthIsRefused)
{
    ScrollView* view = makeView();
    Event* none = nullptr;
    Touch* touches[4];
    for (int i = 0; i < 4; ++i)
        touches[i] = widget_test::touchAt(i + 1, 80 + 10.0f * static_cast<float>(i), 100, kStage);
    EXPECT_TRUE(view->onTouchBegan(touches[0], none));
    EXPECT_TRUE(view->onTouchBegan(touches[1], none));
    const float scale = view->getZoomScale();
    EXPECT_TRUE(view->onTouchBegan(touches[2], none));
    EXPECT_EQ(view->getTouchCount(), 3u);
    touches[2]->setTouchInfo(3, 150, kStage - 150);
    view->onTouchMoved(touches[2], none);
    EXPECT_EQ(view->getZoomScale(), scale);
    EXPECT_FALSE(view->onTouchBegan(touches[3], none));
    EXPECT_EQ(view->getTouchCount(), 3u);
    // A cancelled touch the view does not hold changes nothing.
    view->onTouchCancelled(touches[3], none);
    EXPECT_EQ(view->getTouchCount(), 3u);
    for (int i = 0; i < 3; ++i)
        view->onTouchCancelled(touches[i], none);
    EXPECT_EQ(view->getTouchCount(), 0u);
}

TEST_F(ScrollViewTest, ContentIsClippedToTheWindowAndLaterNodesAreNot)
{
    const RGBA red{255, 0, 0, 255};
    const RGBA blue{0, 0, 255, 255};
    const RGBA clear{0, 0, 0, 255};

    ScrollView* view = makeView();
    view->setContentOffset(Point(-20, -20));
    // A red square much larger than the window, starting 20 points below and left of it.
    view->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 200, 200));
    // A blue square drawn after the view, outside its window.
    LayerColor* later = LayerColor::create(Color4B(0, 0, 255, 255), 20, 20);
    later->setPosition(Point(170, 10));
    scene->addChild(later, 1);
    step();

    EXPECT_RGBA_NEAR(pixel(55, 55), red, 2);
    EXPECT_RGBA_NEAR(pixel(145, 145), red, 2);
    EXPECT_RGBA_NEAR(pixel(155, 100), clear, 2); // right of the window
    EXPECT_RGBA_NEAR(pixel(100, 155), clear, 2); // above it
    EXPECT_RGBA_NEAR(pixel(40, 40), clear, 2);   // the content's corner below the window
    EXPECT_RGBA_NEAR(pixel(180, 20), blue, 2);   // the scissor was switched off again

    view->setClippingToBounds(false);
    step();
    EXPECT_RGBA_NEAR(pixel(155, 100), red, 2);
    EXPECT_RGBA_NEAR(pixel(40, 40), red, 2);
}

TEST_F(ScrollViewTest, ANestedViewClipsToTheOverlapOfBothWindows)
{
    const RGBA green{0, 255, 0, 255};
    const RGBA clear{0, 0, 0, 255};

    ScrollView* outer = makeView(); // window (50, 50) to (150, 150)
    ScrollView* inner = ScrollView::create(Size(100, 100));
    inner->setPosition(Point(50, 50)); // in the outer container: (100, 100) to (200, 200)
    inner->addChild(LayerColor::create(Color4B(0, 255, 0, 255), 100, 100));
    outer->addChild(inner);
    step();
    EXPECT_RGBA_NEAR(pixel(120, 120), green, 2);
    EXPECT_RGBA_NEAR(pixel(160, 160), clear, 2);
    EXPECT_RGBA_NEAR(pixel(120, 160), clear, 2);
}

// A nested view whose window lies outside its parent's window shows nothing: the overlap of
// two windows that do not meet is empty. Its content, dragged to the left of its own window,
// would otherwise show inside the parent's.
TEST_F(ScrollViewTest, ANestedViewOutsideItsParentsWindowDrawsNothing)
{
    const RGBA green{0, 255, 0, 255};
    const RGBA blue{0, 0, 255, 255};
    const RGBA clear{0, 0, 0, 255};

    ScrollView* outer = makeView(); // window (50, 50) to (150, 150)
    ScrollView* inner = ScrollView::create(Size(100, 100));
    inner->setPosition(Point(110, 0)); // in the outer container: (160, 50) to (260, 150)
    inner->setContentSize(Size(200, 100));
    inner->addChild(LayerColor::create(Color4B(0, 255, 0, 255), 200, 100));
    inner->setContentOffset(Point(-100, 0)); // the content spans x 60 to 260
    outer->addChild(inner);
    LayerColor* later = LayerColor::create(Color4B(0, 0, 255, 255), 20, 20);
    later->setPosition(Point(170, 10));
    scene->addChild(later, 1);
    step();
    EXPECT_RGBA_NEAR(pixel(100, 100), clear, 2); // inside the outer window, outside the inner
    EXPECT_RGBA_NEAR(pixel(170, 100), clear, 2); // inside the inner window, outside the outer
    EXPECT_RGBA_NEAR(pixel(180, 20), blue, 2);   // what is drawn after is not clipped

    // Moved to meet the outer window, the overlap shows.
    inner->setPosition(Point(60, 0)); // (110, 50) to (210, 150): the content spans x 10 to 210
    step();
    EXPECT_RGBA_NEAR(pixel(130, 100), green, 2);
    EXPECT_RGBA_NEAR(pixel(100, 100), clear, 2);
    EXPECT_RGBA_NEAR(pixel(160, 100), clear, 2);
}

TEST_F(ScrollViewTest, AMirroredViewStillReportsAPositiveWindow)
{
    ScrollView* view = makeView();
    Node* mirror = Node::create();
    mirror->setScaleX(-1.0f);
    view->retain();
    view->removeFromParent();
    mirror->addChild(view);
    view->release();
    scene->addChild(mirror);
    mirror->setPosition(Point(200, 0));
    // The window's left edge lands at 200 - 150 = 50, its right at 200 - 50 = 150.
    const Rect rect = view->getViewRect();
    EXPECT_FLOAT_EQ(rect.origin.x, 50);
    EXPECT_FLOAT_EQ(rect.size.width, 100);
    EXPECT_FLOAT_EQ(rect.origin.y, 50);
}

} // namespace
