#include "engine/base/AutoreleasePool.h"
#include "engine/platform/DisplayLink.h"
#include "tests/engine/platform/HeadlessViewFixture.h"

using engine::DirectorCaller;
using platform_test::HeadlessView;

namespace {

TEST(FrameInterval, SecondsBecomeWholeRefreshesNeverBelowOne)
{
    const std::pair<double, int> table[] = {
        {1.0 / 60, 1}, {1.0 / 30, 2}, {0.05, 3}, {0.25, 15}, {1.0, 60},
        // Faster than the screen: every refresh, not "never".
        {1.0 / 120, 1}, {0.0, 1}, {-1.0, 1}, {1e300, INT_MAX},
    };
    for (const auto& [seconds, interval] : table)
        EXPECT_EQ(DirectorCaller::frameIntervalFor(seconds), interval) << seconds;
}

class DisplayLinkDriver : public HeadlessView
{
};

TEST_F(DisplayLinkDriver, AnimationIntervalRebuildsTheOneLink)
{
    DirectorCaller* caller = DirectorCaller::sharedDirectorCaller();
    EXPECT_EQ(caller->getInterval(), 1) << "the director's 1/60 s reached the link";
    ASSERT_NE(caller->getDisplayLink(), nullptr);
    EXPECT_EQ(caller->getDisplayLink()->getFrameInterval(), 1);

    app.setAnimationInterval(1.0 / 120);
    EXPECT_EQ(caller->getInterval(), 1);
    app.setAnimationInterval(0.25);
    EXPECT_EQ(caller->getInterval(), 15);
    EXPECT_EQ(caller->getDisplayLink()->getFrameInterval(), 15);
    EXPECT_EQ(loop->refreshTargetCount(), 1u) << "at most one link is scheduled";

    unsigned before = director->getTotalFrames();
    loop->step(30);
    // The first pass after the rebuilt start measures no time, so one of the two is skipped.
    EXPECT_LE(director->getTotalFrames() - before, 2u);
    EXPECT_GE(director->getTotalFrames() - before, 1u);
}

TEST_F(DisplayLinkDriver, FramesAreTimedByTheManualClockWhenStepped)
{
    EXPECT_EQ(director->getClock(), loop->manualClock());
    loop->step(3);
    EXPECT_NEAR(director->getDeltaTime(), 1.0f / 60, 1e-6);
}

TEST_F(DisplayLinkDriver, PurgeInsideTheLinksCallbackDefersDestruction)
{
    engine::PlatformView* platformView = view;
    platformView->retain(); // our own reference, to watch the view's count
    ASSERT_EQ(platformView->getReferenceCount(), 2u);

    // Runs after the director's link in the same refresh: what the purge let go of must still
    // be there (a use after free here is caught by the address sanitizer).
    engine::GLView* ended = glview;
    bool probed = false;
    engine::DisplayLink probe([&] {
        probed = true;
        EXPECT_FALSE(ended->isOpenGLReady());
        EXPECT_EQ(platformView->getReferenceCount(), 2u) << "released only once the callback returned";
    });
    probe.addToRunLoop(loop);

    director->end();
    loop->step(1); // the purge runs inside the link's callback
    EXPECT_TRUE(probed);
    probe.invalidate();
    EXPECT_FALSE(DirectorCaller::hasSharedInstance());
    EXPECT_EQ(loop->refreshTargetCount(), 0u) << "the link was taken out before the driver went";
    EXPECT_EQ(platformView->getReferenceCount(), 1u) << "the GL view gave up its reference exactly once";
    loop->step(3); // nothing is called any more
    platformView->release();
    director = nullptr; // purged
}

TEST(GLViewEnd, OutsideACallbackReleasesTheSurfaceAtOnceAndOnlyOnce)
{
    platform_test::TestApplication app;
    engine::MainScreen::Settings screen;
    engine::MainScreen::configure(screen);
    engine::GLView* glview = engine::GLView::create("standalone");
    ASSERT_NE(glview, nullptr);
    engine::PlatformView* platformView = glview->getPlatformView();
    glview->retain();
    platformView->retain(); // our own reference, to watch the count
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
    ASSERT_EQ(platformView->getReferenceCount(), 2u);

    glview->end();
    EXPECT_EQ(platformView->getReferenceCount(), 1u);
    EXPECT_FALSE(glview->isOpenGLReady());
    glview->end(); // a second end releases nothing more
    EXPECT_EQ(platformView->getReferenceCount(), 1u);
    glview->release(); // nor does destroying the ended view
    EXPECT_EQ(platformView->getReferenceCount(), 1u);
    platformView->release();
    engine::RunLoop::destroyInstance();
}

TEST_F(DisplayLinkDriver, StoppedAnimationKeepsTheLinkAndDrawsNothing)
{
    director->stopAnimation();
    unsigned before = director->getTotalFrames();
    loop->step(5);
    EXPECT_EQ(director->getTotalFrames(), before);
    EXPECT_EQ(loop->refreshTargetCount(), 1u);
    director->startAnimation();
    loop->step(2);
    EXPECT_EQ(director->getTotalFrames(), before + 1);
}

} // namespace
