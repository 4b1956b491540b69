/*
 * Tests PlatformView's headless behaviour: surface sizing from points and scale, depth-buffer
 * discard on swap, frame capture orientation, and the on-screen keyboard's notices, view shift and
 * text input. The standalone tests configure MainScreen through headless() and create their own
 * view, with a retain balanced by a release at the end. The keyboard tests reuse HeadlessView with
 * a 3x surface, so converting between surface pixels, points and design units cannot succeed by
 * assuming a scale of 2.
 */
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "engine/platform/ES2Renderer.h"
#include "engine/platform/IMEDispatcher.h"
#include "tests/engine/platform/HeadlessViewFixture.h"

using engine::IMEKeyboardNotificationInfo;
using engine::PlatformView;
using engine::Rect;
using platform_test::HeadlessView;

namespace {

// Leaves bounds at their default; each test passes its own frame rectangle to create.
engine::MainScreen::Settings headless(float scale)
{
    engine::MainScreen::Settings s;
    s.headless = true;
    s.scale = scale;
    return s;
}

TEST(PlatformViewSize, WidthTruncatesPointsBeforeScaling)
{
    engine::MainScreen::configure(headless(2.0f));
    // 320.5 x 568.9 points at scale 2: each side is truncated to whole points before scaling,
    // giving 640 x 1136 pixels rather than 641 x 1137.
    PlatformView* view = PlatformView::create(Rect(0, 0, 320.5f, 568.9f));
    ASSERT_NE(view, nullptr);
    // Balanced by the release at the end of the test.
    view->retain();
    EXPECT_EQ(view->getWidth(), 640);
    EXPECT_EQ(view->getHeight(), 1136);
    EXPECT_EQ(view->surfaceSize().width, 640);
    EXPECT_EQ(view->getContentScaleFactor(), 2.0f);
    // 160.25 points times 2 is 320.5, which is expected to come out as 320.
    EXPECT_TRUE(view->convertPointFromViewToSurface(engine::Point(160.25f, 0)).equals(engine::Point(320, 0)));
    view->release();
}

TEST(PlatformViewSwap, DiscardsTheDepthBufferOnlyWhenThereIsOne)
{
    engine::MainScreen::configure(headless(1.0f));
    // The final 0 requests no depth format.
    PlatformView* plain = PlatformView::create(Rect(0, 0, 32, 32), PlatformView::kColorFormatRGB565, 0);
    ASSERT_NE(plain, nullptr);
    plain->retain();
    plain->makeCurrent();
    plain->swapBuffers();
    EXPECT_EQ(plain->lastDiscardCount(), 0) << "no depth buffer, no multisampling: nothing discarded";

    PlatformView* deep =
        PlatformView::create(Rect(0, 0, 32, 32), PlatformView::kColorFormatRGB565, GL_DEPTH24_STENCIL8_OES);
    ASSERT_NE(deep, nullptr);
    deep->retain();
    deep->makeCurrent();
    deep->swapBuffers();
    // With a depth buffer, one attachment is discarded, but only when the renderer reports discard
    // support.
    EXPECT_EQ(deep->lastDiscardCount(), deep->renderer()->isDiscardSupported() ? 1 : 0);
    deep->release();
    plain->release();
}

TEST(PlatformViewCapture, PresentedFrameIsKeptTopRowFirst)
{
    engine::MainScreen::configure(headless(1.0f));
    PlatformView* view = PlatformView::create(Rect(0, 0, 8, 4), PlatformView::kColorFormatRGBA8);
    ASSERT_NE(view, nullptr);
    view->retain();
    view->makeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, view->renderer()->defaultFrameBuffer());
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom, so y = 3 on a 4-row surface is the top row on screen.
    glScissor(0, 3, 8, 1); // GL's top row
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // Capture has to be on before the swap whose frame is kept.
    view->setFrameCaptureEnabled(true);
    view->swapBuffers();
    ASSERT_EQ(view->capturedWidth(), 8);
    // 8 x 4 pixels at 4 bytes each is 128 bytes.
    ASSERT_EQ(view->capturedFrame().size(), 8u * 4 * 4);
    // Byte 0 is the red channel of the first pixel, so 255 there means the red top row was stored
    // first.
    EXPECT_EQ(view->capturedFrame()[0], 255) << "first row is the top";
    EXPECT_EQ(view->capturedFrame()[2], 0);
    // Offset 8 * 4 * 3 starts row 3, and +2 is its blue channel, so the last row holds the blue
    // clear colour.
    EXPECT_EQ(view->capturedFrame()[8 * 4 * 3 + 2], 255) << "last row is the bottom";
    view->release();
}

// Records the keyboard notices and the text the attached delegate receives.
class KeyboardWatcher : public engine::IMEDelegate
{
public:
    std::vector<std::string> calls;
    // Copies of each notice's info, so a test can compare frames across separate notices.
    std::vector<IMEKeyboardNotificationInfo> infos;
    std::string text;

    bool canAttachWithIME() override { return true; }
    bool canDetachWithIME() override { return true; }
    void insertText(const char* t, size_t len) override { text.append(t, len); }
    void deleteBackward() override { text += "<del>"; }
    void keyboardWillShow(IMEKeyboardNotificationInfo& i) override { note("willShow", i); }
    void keyboardDidShow(IMEKeyboardNotificationInfo& i) override { note("didShow", i); }
    void keyboardWillHide(IMEKeyboardNotificationInfo& i) override { note("willHide", i); }
    void keyboardDidHide(IMEKeyboardNotificationInfo& i) override { note("didHide", i); }
    void note(const char* what, IMEKeyboardNotificationInfo& i)
    {
        calls.push_back(what);
        infos.push_back(i);
    }
};

// A 3x screen: the keyboard's points must be scaled by 3, not by a fixed 2.
class KeyboardOnAThreeTimesScreen : public HeadlessView
{
protected:
    // 1242 x 2208 pixels at scale 3.
    void SetUp() override { build(1242, 2208, 3.0f); } // 414 x 736 points
};

TEST_F(KeyboardOnAThreeTimesScreen, NoticesCarryTheKeyboardInDesignUnits)
{
    // With FIXED_HEIGHT, scaleY is 2208 / 1136 ≈ 1.944 surface pixels per design unit.
    glview->setDesignResolutionSize(680, 1136, engine::ResolutionPolicy::FIXED_HEIGHT);
    const float sy = glview->getScaleY(); // 2208 / 1136
    // The watcher never attaches; as a registered delegate it still hears keyboard notices.
    KeyboardWatcher watcher;
    view->setKeyboardHeight(216);
    glview->setIMEKeyboardState(true);
    ASSERT_EQ(watcher.calls, (std::vector<std::string>{"willShow", "didShow"}));
    const Rect& end = watcher.infos[0].end;
    EXPECT_NEAR(end.origin.y, 0, 1e-3) << "the keyboard sits on the bottom edge";
    // 216 keyboard points x 3 = 648 pixels, divided by sy ≈ 1.944, gives about 333.4 design units.
    EXPECT_NEAR(end.size.height, 216 * 3 / sy, 1e-2);
    EXPECT_NEAR(end.size.width, 1242 / glview->getScaleX(), 1e-2);
    const Rect& begin = watcher.infos[0].begin;
    // The begin frame sits one keyboard height below the bottom edge.
    EXPECT_NEAR(begin.origin.y, -216 * 3 / sy, 1e-2) << "it slides in from below";
    EXPECT_GT(watcher.infos[0].duration, 0);

    glview->setIMEKeyboardState(false);
    EXPECT_EQ(watcher.calls.back(), "didHide");
    EXPECT_FALSE(view->isKeyboardShown());
}

TEST_F(KeyboardOnAThreeTimesScreen, ViewShiftUsesTheRealScale)
{
    glview->setDesignResolutionSize(680, 1136, engine::ResolutionPolicy::FIXED_HEIGHT);
    const float sy = glview->getScaleY();
    const Rect original = view->getFrame();
    view->doAnimationWhenKeyboardMoveWithDuration(0.25f, 100);
    // 100 design units x 1.944 pixels, divided by 3, lowers the frame origin by about 64.8 points.
    EXPECT_NEAR(view->getFrame().origin.y, original.origin.y - 100 * sy / 3, 1e-3);
    view->doAnimationWhenKeyboardMoveWithDuration(0.25f, -40);
    // A negative distance returns the frame to its original origin instead of moving it further.
    EXPECT_NEAR(view->getFrame().origin.y, original.origin.y, 1e-6) << "a negative distance moves back home";
    view->doAnimationWhenKeyboardMoveWithDuration(0.25f, 0);
    EXPECT_NEAR(view->getFrame().origin.y, original.origin.y, 1e-6);
}

TEST_F(KeyboardOnAThreeTimesScreen, AnotherEditBoxTappedHearsWillShowAgain)
{
    KeyboardWatcher watcher;
    // With no keyboard shown, this call sends no notice.
    view->doAnimationWhenAnotherEditBeClicked();
    EXPECT_TRUE(watcher.calls.empty()) << "no keyboard was ever shown";
    glview->setIMEKeyboardState(true);
    watcher.calls.clear();
    view->doAnimationWhenAnotherEditBeClicked();
    EXPECT_EQ(watcher.calls, (std::vector<std::string>{"willShow"}));
    // The repeated willShow reports the same end frame as the first notice.
    EXPECT_NEAR(watcher.infos.back().end.origin.y, watcher.infos.front().end.origin.y, 1e-4);
}

TEST_F(KeyboardOnAThreeTimesScreen, TypedTextReachesTheAttachedDelegate)
{
    KeyboardWatcher watcher;
    ASSERT_TRUE(watcher.attachWithIME());
    // Before the keyboard is raised, the view refuses to become first responder.
    EXPECT_FALSE(view->canBecomeFirstResponder()) << "only while the keyboard is being raised";
    glview->setIMEKeyboardState(true);
    EXPECT_TRUE(view->isFirstResponder());
    view->insertText("ab");
    view->setMarkedText("ni");
    view->insertText("你");      // a committed composition replaces the marked text
    // Each deleteBackward reaches the watcher as a <del> marker; the marked "ni" never reached it.
    view->deleteBackward();
    view->deleteBackward();
    view->setMarkedText("hao");
    // unmarkText commits "hao" as inserted text and clears the marked text.
    view->unmarkText();
    EXPECT_EQ(view->markedText(), "");
    EXPECT_EQ(watcher.text, "ab你<del><del>hao");
    glview->setIMEKeyboardState(false);
    // Hiding the keyboard also gives up first-responder status.
    EXPECT_FALSE(view->isFirstResponder());
}

} // namespace
