/*
 * Wraps a platform view as the engine's GL view and forwards frame, keyboard and scale calls to it
 * while the view holds it. The one platform-view reference is dropped through releasePlatformView,
 * by end or by the destructor. The release itself waits until the run loop's refresh is over, and
 * every forwarding call becomes a no-op once the pointer is cleared.
 */
#include "engine/platform/GLView.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "engine/platform/DirectorCaller.h"
#include "engine/platform/MainScreen.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/RunLoop.h"

namespace engine {

GLView* GLView::createWithPlatformView(PlatformView* view)
{
    if (!view)
        return nullptr;
    auto* glview = new GLView();
    glview->_platformView = view;
    // Balanced by the deferred release in releasePlatformView.
    view->retain();
    glview->setFrameSize(static_cast<float>(view->getWidth()), static_cast<float>(view->getHeight()));
    glview->autorelease();
    return glview;
}

GLView* GLView::create(const std::string& viewName)
{
    (void)viewName; // a label only; not kept
    // A null result from here falls through to createWithPlatformView's null check.
    PlatformView* view = PlatformView::create(MainScreen::bounds(), PlatformView::kColorFormatRGB565,
                                              GL_DEPTH24_STENCIL8_OES, false, false, 0);
    return createWithPlatformView(view);
}

GLView::~GLView()
{
    releasePlatformView();
}

void GLView::releasePlatformView()
{
    PlatformView* view = _platformView;
    // Cleared before the deferred release, so isOpenGLReady turns false at once and a second call,
    // such as the destructor after end, releases nothing.
    _platformView = nullptr;
    if (view)
        RunLoop::getInstance()->performAfterRefresh([view] { view->release(); });
}

void GLView::end()
{
    if (_ended)
        return;
    _ended = true;
    DirectorCaller::destroy();
    releasePlatformView();
    // The director lets go of this view right after ending it, inside the display link's
    // callback; the view itself stays until that callback has returned.
    retain();
    RunLoop::getInstance()->performAfterRefresh([this] { release(); });
}

bool GLView::isOpenGLReady()
{
    return _platformView != nullptr;
}

void GLView::beginFrame()
{
    if (_platformView)
        _platformView->beginFrame();
}

void GLView::swapBuffers()
{
    if (_platformView)
        _platformView->swapBuffers();
}

void GLView::setIMEKeyboardState(bool open)
{
    if (!_platformView)
        return;
    if (open)
        _platformView->becomeFirstResponder();
    else
        _platformView->resignFirstResponder();
}

float GLView::getContentScaleFactor() const
{
    return _platformView ? _platformView->getContentScaleFactor() : 1.0f;
}

} // namespace engine
