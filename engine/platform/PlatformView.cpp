#include "engine/platform/PlatformView.h"

#include <GLES2/gl2ext.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/base/EngineContext.h"
#include "engine/base/Log.h"
#include "engine/platform/Alert.h"
#include "engine/platform/Application.h"
#include "engine/platform/ES2Renderer.h"
#include "engine/platform/GLView.h"
#include "engine/platform/IMEDispatcher.h"
#include "engine/platform/MainScreen.h"

namespace engine {

const char* const PlatformView::kColorFormatRGB565 = "RGB565";
const char* const PlatformView::kColorFormatRGBA8 = "RGBA8";

namespace {

// A driver load of loadDriver()'s, held until the window it was loaded for is made.
bool s_driverLoadedAhead = false;

// The keyboard's slide, as the phone's keyboard takes.
const float kKeyboardAnimationDuration = 0.25f;
// The platform's small system font size, which the caret sits above.
const float kSmallSystemFontSize = 12.0f;

GLView* directorView()
{
    return EngineContext::get()->getOpenGLView();
}

Rect scaled(const Rect& r, float sx, float sy)
{
    return Rect(r.origin.x * sx, r.origin.y * sy, r.size.width * sx, r.size.height * sy);
}

// Runs off the main thread (see Alerts), so the box has no parent window: the window belongs to
// the main thread and may be gone before the box is. The box is a program of its own (see
// MessageBoxWindow), which ends when the window does.
void presentAlert(const AlertRecord& alert)
{
    Alerts::runBox(alert);
}

// Where a box goes: over the game's window, no wider than it.
void placeBoxesOver(SDL_Window* window)
{
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    Alerts::setBoxPlace(x, y, w, h);
}

} // namespace

PlatformView* PlatformView::create(const Rect& frame, const std::string& pixelFormat, GLenum depthFormat,
                                   bool preserveBackbuffer, bool multiSampling, int numberOfSamples)
{
    auto* view = new PlatformView();
    view->_pixelFormat = pixelFormat;
    view->_depthFormat = depthFormat;
    view->_preserveBackbuffer = preserveBackbuffer;
    view->_multiSampling = multiSampling;
    view->_requestedSamples = numberOfSamples;
    view->_frame = frame;
    view->_keyboardHeight = MainScreen::settings().keyboardHeight;
    if (!view->setupSurface()) {
        log("OpenGL ES 2.0 is required.");
        view->release();
        return nullptr;
    }
    view->_originalRect = view->_frame;
    view->autorelease();
    return view;
}

bool PlatformView::loadDriver()
{
    if (MainScreen::isHeadless())
        return ES2Renderer::initializeOffscreenDisplay();
    if (s_driverLoadedAhead)
        return true;
    // Loaded by SDL, which counts the loads: the window made next finds it loaded and holds it
    // for itself, and this load is given back once that window is there.
    if (!startVideo())
        return false;
    s_driverLoadedAhead = SDL_GL_LoadLibrary(nullptr) == 0;
    if (!s_driverLoadedAhead)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return s_driverLoadedAhead;
}

void PlatformView::releaseDriverLoadedAhead()
{
    if (!s_driverLoadedAhead)
        return;
    s_driverLoadedAhead = false;
    SDL_GL_UnloadLibrary();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool PlatformView::startVideo()
{
    // Read when the video driver is made, so before it is started.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    // A tap on a touch screen must count once: no mouse events from touches, and no
    // touches from the mouse (the mouse is turned into one finger here).
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // A player coming back from another window taps at once: that first click must count.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

PlatformView::~PlatformView()
{
    if (_window) {
        Alerts::setPresenter(nullptr);
        // No box of this window outlives it: the game ends with its window.
        Alerts::closeAll();
        if (_firstResponder)
            SDL_StopTextInput();
    }
    _renderer.reset();
    if (_window)
        SDL_DestroyWindow(_window);
    if (_ownsVideo)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool PlatformView::setupSurface()
{
    GLenum glFormat = _pixelFormat == kColorFormatRGB565 ? GL_RGB565 : GL_RGBA8_OES;

    if (MainScreen::isHeadless()) {
        _contentScaleFactor = MainScreen::scale();
        _renderer.reset(ES2Renderer::createOffscreen(_depthFormat, glFormat, _multiSampling, _requestedSamples,
                                                     MainScreen::settings().sharedContextAhead));
    } else {
        if (!startVideo()) {
            log("no display: %s", SDL_GetError());
            return false;
        }
        _ownsVideo = true;
        const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN;
        const int w = std::max(1, static_cast<int>(_frame.size.width));
        const int h = std::max(1, static_cast<int>(_frame.size.height));
        // The colour format asked for first; a display without 16-bit visuals gets 8 bits.
        for (GLenum format : {glFormat, static_cast<GLenum>(GL_RGBA8_OES)}) {
            ES2Renderer::setWindowAttributes(_depthFormat, format);
            _window = SDL_CreateWindow(MainScreen::settings().title.c_str(), SDL_WINDOWPOS_CENTERED,
                                       SDL_WINDOWPOS_CENTERED, w, h, flags);
            if (_window)
                _renderer.reset(ES2Renderer::createForWindow(_window, _depthFormat, format, _multiSampling,
                                                             _requestedSamples,
                                                             MainScreen::settings().sharedContextAhead));
            if (_renderer)
                break;
            if (_window)
                SDL_DestroyWindow(_window);
            _window = nullptr;
        }
        releaseDriverLoadedAhead();
        if (_window) {
            log("window of %dx%d points on %s", w, h, SDL_GetCurrentVideoDriver());
            SDL_StopTextInput(); // typed text is wanted only while an edit box has the keyboard
            placeBoxesOver(_window);
            Alerts::setPresenter(presentAlert);
        }
    }
    if (!_renderer)
        return false;

    _discardFramebufferSupported = true;
    if (!_renderer->resizeFromLayer(getWidth(), getHeight()))
        return false;
    _size = Size(static_cast<float>(_renderer->backingWidth()), static_cast<float>(_renderer->backingHeight()));
    if (_window && _frame.size.width > 0)
        _contentScaleFactor = _size.width / std::floor(_frame.size.width);
    checkGLError("PlatformView::setupSurface", __LINE__);
    return true;
}

int PlatformView::getWidth() const
{
    return static_cast<int>(std::floor(_frame.size.width) * _contentScaleFactor);
}

int PlatformView::getHeight() const
{
    return static_cast<int>(std::floor(_frame.size.height) * _contentScaleFactor);
}

void PlatformView::setFrameSize(float width, float height)
{
    _frame.size = Size(width, height);
    _originalRect.size = _frame.size;
    layoutSubviews();
}

bool PlatformView::makeCurrent()
{
    return _renderer && _renderer->makeCurrent();
}

void PlatformView::layoutSubviews()
{
    if (!makeCurrent())
        return;
    _renderer->resizeFromLayer(getWidth(), getHeight());
    _size = Size(static_cast<float>(_renderer->backingWidth()), static_cast<float>(_renderer->backingHeight()));
    if (_window && _frame.size.width > 0)
        _contentScaleFactor = _size.width / std::floor(_frame.size.width);
    if (_window)
        placeBoxesOver(_window);

    // Only once this view is the director's: at creation nothing is running yet.
    GLView* glview = directorView();
    if (!glview || glview->getPlatformView() != this)
        return;
    glview->resizeFrame(_size.width, _size.height);
    if (Application* app = Application::getInstance())
        app->applicationScreenSizeChanged(getWidth(), getHeight());
    EngineContext::get()->drawScene();
}

void PlatformView::beginFrame()
{
    if (_renderer)
        _renderer->waitForPresentedFrame();
}

void PlatformView::swapBuffers()
{
    if (!_renderer)
        return;
    _lastDiscardCount = 0;
    // The depth buffer need not be written back to memory after the frame.
    if (_discardFramebufferSupported && !_multiSampling && _depthFormat != 0) {
        const GLenum attachments[] = {GL_DEPTH_ATTACHMENT};
        if (_renderer->discardAttachments(attachments, 1))
            _lastDiscardCount = 1;
    }
    if (_captureFrames)
        _capturedFrame = readPixels(&_capturedWidth, &_capturedHeight);
    _renderer->present();
}

std::vector<uint8_t> PlatformView::readPixels(int* width, int* height)
{
    int w = _renderer ? _renderer->backingWidth() : 0;
    int h = _renderer ? _renderer->backingHeight() : 0;
    *width = w;
    *height = h;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    if (pixels.empty())
        return pixels;
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, _renderer->defaultFrameBuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    // GL's rows run bottom-up; images run top-down.
    const size_t row = static_cast<size_t>(w) * 4;
    std::vector<uint8_t> line(row);
    for (int y = 0; y < h / 2; ++y) {
        uint8_t* a = pixels.data() + row * y;
        uint8_t* b = pixels.data() + row * (h - 1 - y);
        std::copy(a, a + row, line.data());
        std::copy(b, b + row, a);
        std::copy(line.data(), line.data() + row, b);
    }
    return pixels;
}

Point PlatformView::convertPointFromViewToSurface(const Point& point) const
{
    Rect bounds = getBounds();
    return Point((point.x - bounds.origin.x) / bounds.size.width * _size.width,
                 (point.y - bounds.origin.y) / bounds.size.height * _size.height);
}

Rect PlatformView::convertRectFromViewToSurface(const Rect& rect) const
{
    Rect bounds = getBounds();
    return Rect((rect.origin.x - bounds.origin.x) / bounds.size.width * _size.width,
                (rect.origin.y - bounds.origin.y) / bounds.size.height * _size.height,
                rect.size.width * _size.width / bounds.size.width,
                rect.size.height * _size.height / bounds.size.height);
}

enum TouchPhase
{
    kBegan,
    kMoved,
    kEnded,
    kCancelled,
};

void PlatformView::sendTouches(int phase, int count, const intptr_t* ids, const float* xs, const float* ys)
{
    if (_keyboardShown) {
        // A finger that lands while the keyboard is up only ends the editing.
        if (phase == kBegan) {
            if (_activeTextField) {
                // A touch on the field itself is the field's; any other ends the editing.
                bool onField = true;
                GLView* glview = directorView();
                for (int i = 0; i < count && onField; ++i) {
                    if (!glview) {
                        onField = false;
                        break;
                    }
                    const Rect& viewPort = glview->getViewPortRect();
                    const Point design((xs[i] * _contentScaleFactor - viewPort.origin.x) / glview->getScaleX(),
                                       (ys[i] * _contentScaleFactor - viewPort.origin.y) / glview->getScaleY());
                    onField = _activeTextField->containsPoint(EngineContext::get()->convertToGL(design));
                }
                if (!onField)
                    _activeTextField->resignFirstResponder();
            } else {
                resignFirstResponder();
            }
            return;
        }
        if (phase == kMoved)
            return;
        // Ends and cancels still go through, so no touch keeps its slot.
    }
    GLView* glview = directorView();
    if (!glview || count <= 0)
        return;
    for (int start = 0; start < count; start += kMaxTouchesPerCall) {
        const int n = std::min(kMaxTouchesPerCall, count - start);
        intptr_t idArray[kMaxTouchesPerCall];
        float xArray[kMaxTouchesPerCall];
        float yArray[kMaxTouchesPerCall];
        for (int i = 0; i < n; ++i) {
            idArray[i] = ids[start + i];
            xArray[i] = xs[start + i] * _contentScaleFactor;
            yArray[i] = ys[start + i] * _contentScaleFactor;
        }
        switch (phase) {
        case kBegan:
            glview->handleTouchesBegin(n, idArray, xArray, yArray);
            break;
        case kMoved:
            glview->handleTouchesMove(n, idArray, xArray, yArray);
            break;
        case kEnded:
            glview->handleTouchesEnd(n, idArray, xArray, yArray);
            break;
        default:
            glview->handleTouchesCancel(n, idArray, xArray, yArray);
            break;
        }
    }
}

void PlatformView::touchesBegan(int count, const intptr_t* ids, const float* xs, const float* ys)
{
    sendTouches(kBegan, count, ids, xs, ys);
}

void PlatformView::touchesMoved(int count, const intptr_t* ids, const float* xs, const float* ys)
{
    sendTouches(kMoved, count, ids, xs, ys);
}

void PlatformView::touchesEnded(int count, const intptr_t* ids, const float* xs, const float* ys)
{
    sendTouches(kEnded, count, ids, xs, ys);
}

void PlatformView::touchesCancelled(int count, const intptr_t* ids, const float* xs, const float* ys)
{
    sendTouches(kCancelled, count, ids, xs, ys);
}

bool PlatformView::canBecomeFirstResponder()
{
    _markedText.clear();
    return !_isUseUITextField;
}

bool PlatformView::becomeFirstResponder()
{
    _isUseUITextField = false;
    if (!canBecomeFirstResponder())
        return false;
    if (_firstResponder)
        return true;
    _firstResponder = true;
    if (_window)
        SDL_StartTextInput();
    postKeyboard(KeyboardNotice::WILL_SHOW);
    postKeyboard(KeyboardNotice::DID_SHOW);
    return true;
}

bool PlatformView::resignFirstResponder()
{
    _isUseUITextField = true;
    if (!_firstResponder)
        return true;
    _firstResponder = false;
    if (_window)
        SDL_StopTextInput();
    postKeyboard(KeyboardNotice::WILL_HIDE);
    postKeyboard(KeyboardNotice::DID_HIDE);
    return true;
}

void PlatformView::insertText(const std::string& text)
{
    _markedText.clear();
    IMEDispatcher::sharedDispatcher()->dispatchInsertText(text.c_str(), text.size());
}

void PlatformView::deleteBackward()
{
    _markedText.clear();
    IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward();
}

void PlatformView::setMarkedText(const std::string& text)
{
    _markedText = text;
}

void PlatformView::unmarkText()
{
    if (_markedText.empty())
        return;
    std::string committed;
    committed.swap(_markedText);
    IMEDispatcher::sharedDispatcher()->dispatchInsertText(committed.c_str(), committed.size());
}

void PlatformView::postKeyboard(KeyboardNotice notice)
{
    // The synthesised keyboard slides in from the bottom edge, full width.
    const float w = _frame.size.width;
    const float h = _frame.size.height;
    const Rect up(0, h - _keyboardHeight, w, _keyboardHeight);
    const Rect down(0, h, w, _keyboardHeight);
    bool showing = notice == KeyboardNotice::WILL_SHOW || notice == KeyboardNotice::DID_SHOW;
    onKeyboardNotification(notice, showing ? down : up, showing ? up : down, kKeyboardAnimationDuration);
}

void PlatformView::onKeyboardNotification(KeyboardNotice notice, const Rect& begin, const Rect& end, float duration)
{
    const float viewHeight = _frame.size.height;
    Rect b = begin;
    Rect e = end;
    // Portrait only: measure from the bottom, as GL does.
    b.origin.y = viewHeight - b.origin.y - b.size.height;
    e.origin.y = viewHeight - e.origin.y - e.size.height;
    // Points to pixels by the view's own scale, whatever it is.
    b = scaled(b, _contentScaleFactor, _contentScaleFactor);
    e = scaled(e, _contentScaleFactor, _contentScaleFactor);

    GLView* glview = directorView();
    if (glview) {
        const Rect& viewPort = glview->getViewPortRect();
        if (viewPort.origin.y < 0) {
            b.origin.y += viewPort.origin.y;
            b.size.height -= viewPort.origin.y;
            e.size.height -= viewPort.origin.y;
        }
        b = scaled(b, 1.0f / glview->getScaleX(), 1.0f / glview->getScaleY());
        e = scaled(e, 1.0f / glview->getScaleX(), 1.0f / glview->getScaleY());
    }

    IMEKeyboardNotificationInfo info;
    info.begin = b;
    info.end = e;
    info.duration = duration;
    IMEDispatcher* ime = IMEDispatcher::sharedDispatcher();
    switch (notice) {
    case KeyboardNotice::WILL_SHOW:
        _hasWillShow = true;
        _willShowBegin = begin;
        _willShowEnd = end;
        _willShowDuration = duration;
        ime->dispatchKeyboardWillShow(info);
        break;
    case KeyboardNotice::DID_SHOW:
        ime->dispatchKeyboardDidShow(info);
        _caretRect = Rect(e.origin.x, viewHeight - (e.origin.y + e.size.height + kSmallSystemFontSize), e.size.width, 0);
        _keyboardShown = true;
        // Fingers already down would never see their end while the keyboard is up.
        if (glview)
            glview->cancelAllTouches();
        break;
    case KeyboardNotice::WILL_HIDE:
        ime->dispatchKeyboardWillHide(info);
        break;
    case KeyboardNotice::DID_HIDE:
        _caretRect = Rect();
        ime->dispatchKeyboardDidHide(info);
        _keyboardShown = false;
        break;
    }
}

void PlatformView::doAnimationWhenKeyboardMoveWithDuration(float duration, float distance)
{
    (void)duration; // nothing covers the window here: the frame moves at once
    GLView* glview = directorView();
    float scaleY = glview ? glview->getScaleY() : 1.0f;
    // Design units to pixels, then pixels to points by the real scale.
    float d = std::max(distance, 0.0f) * scaleY / _contentScaleFactor;
    _frame = _originalRect;
    _frame.origin.y -= d;
}

void PlatformView::doAnimationWhenAnotherEditBeClicked()
{
    if (_hasWillShow)
        onKeyboardNotification(KeyboardNotice::WILL_SHOW, _willShowBegin, _willShowEnd, _willShowDuration);
}

} // namespace engine
