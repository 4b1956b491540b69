#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

struct SDL_Window;

namespace engine {

class ES2Renderer;
class GLView;

// A text field drawn over the view (the edit box's). A touch that begins while the keyboard
// is up ends its editing instead of reaching the game.
class PlatformTextField
{
public:
    virtual ~PlatformTextField() = default;
    virtual void resignFirstResponder() = 0;
    // Whether a point (GL space, design units) lies on the field; a touch there stays the
    // field's and does not end its editing.
    virtual bool containsPoint(const Point& point) const { return false; }
};

// The platform view: owns the GL surface (an SDL window, or a framebuffer object when there
// is no display), presents frames, turns the platform's touches into the GL view's touch
// calls, feeds typed text and keyboard notices to the IME dispatcher, and keeps its frame
// out of the on-screen keyboard's way. Sizes are in points unless they say pixels.
class PlatformView : public Ref
{
public:
    static const char* const kColorFormatRGB565;
    static const char* const kColorFormatRGBA8;
    // The most touches one platform call carries; more are passed on in further calls.
    static constexpr int kMaxTouchesPerCall = 10;

    enum class KeyboardNotice
    {
        WILL_SHOW,
        DID_SHOW,
        WILL_HIDE,
        DID_HIDE,
    };

    // A window on the desktop when the main screen has a display, else an offscreen
    // surface of frame × screen scale pixels. Autoreleased; null when no GL ES 2.0 context
    // can be made ("OpenGL ES 2.0 is required.").
    static PlatformView* create(const Rect& frame, const std::string& pixelFormat = kColorFormatRGB565,
                                GLenum depthFormat = 0, bool preserveBackbuffer = false,
                                bool multiSampling = false, int numberOfSamples = 0);

    // Starts SDL's video for windows of ours, with what they need set first: whoever opens the
    // display calls this instead of SDL_InitSubSystem, and SDL_QuitSubSystem(SDL_INIT_VIDEO) when
    // done. On X11 the windows' GL comes through EGL, as the surface with no display does: the
    // GLX stack is not loaded beside it, and a loader thread can share the window's context
    // (SDL_VIDEO_X11_FORCE_EGL=0 in the environment keeps GLX). False when there is no video.
    static bool startVideo();
    // Loads the GL driver for the surface create() makes next, the longest part of making it, so
    // that the caller's own work can go on meanwhile on other threads. Optional: create() loads it
    // when it is not loaded. False when it cannot be (create() then says why).
    static bool loadDriver();

    ~PlatformView() override;

    // The pixel size: bounds truncated to whole points, times the content scale.
    int getWidth() const;
    int getHeight() const;
    Size surfaceSize() const { return _size; }
    const std::string& pixelFormat() const { return _pixelFormat; }
    GLenum depthFormat() const { return _depthFormat; }
    bool multiSampling() const { return _multiSampling; }
    void setMultiSampling(bool on) { _multiSampling = on; }
    ES2Renderer* renderer() const { return _renderer.get(); }
    SDL_Window* window() const { return _window; }
    float getContentScaleFactor() const { return _contentScaleFactor; }

    const Rect& getFrame() const { return _frame; }
    Rect getBounds() const { return Rect(0, 0, _frame.size.width, _frame.size.height); }
    const Rect& getOriginalRect() const { return _originalRect; }
    // The window changed size (points): the surface follows and one frame is drawn at once.
    void setFrameSize(float width, float height);

    bool makeCurrent();
    // Before a frame is drawn: waits, where nothing is shown, for the frame presented before.
    void beginFrame();
    void swapBuffers();
    // Lays the surface out again at the current size and draws one frame.
    void layoutSubviews();

    Point convertPointFromViewToSurface(const Point& point) const;
    Rect convertRectFromViewToSurface(const Rect& rect) const;

    // Platform touches in view points from the top-left; ids identify fingers.
    void touchesBegan(int count, const intptr_t* ids, const float* xs, const float* ys);
    void touchesMoved(int count, const intptr_t* ids, const float* xs, const float* ys);
    void touchesEnded(int count, const intptr_t* ids, const float* xs, const float* ys);
    void touchesCancelled(int count, const intptr_t* ids, const float* xs, const float* ys);

    // Text input: becoming first responder raises the keyboard.
    bool canBecomeFirstResponder();
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const { return _firstResponder; }
    bool hasText() const { return false; }
    void insertText(const std::string& text);
    void deleteBackward();
    void setMarkedText(const std::string& text);
    void unmarkText();
    const std::string& markedText() const { return _markedText; }
    const Rect& caretRect() const { return _caretRect; }

    void setActiveTextField(PlatformTextField* field) { _activeTextField = field; }
    PlatformTextField* activeTextField() const { return _activeTextField; }

    // Keyboard notices with the keyboard's frames in view points (y down from the top).
    void onKeyboardNotification(KeyboardNotice notice, const Rect& begin, const Rect& end, float duration);
    bool isKeyboardShown() const { return _keyboardShown; }
    float keyboardHeight() const { return _keyboardHeight; }
    void setKeyboardHeight(float points) { _keyboardHeight = points; }

    // Moves the frame up by `distance` design units (never down): 0 puts it back.
    void doAnimationWhenKeyboardMoveWithDuration(float duration, float distance);
    // Tells the delegates about the keyboard again, as when another edit box is tapped.
    void doAnimationWhenAnotherEditBeClicked();

    // Frames presented while capture is on are kept (RGBA, top row first).
    void setFrameCaptureEnabled(bool enabled) { _captureFrames = enabled; }
    const std::vector<uint8_t>& capturedFrame() const { return _capturedFrame; }
    int capturedWidth() const { return _capturedWidth; }
    int capturedHeight() const { return _capturedHeight; }
    // Reads the default framebuffer now (RGBA, top row first).
    std::vector<uint8_t> readPixels(int* width, int* height);

    // Attachments discarded by the last swap (0 when nothing was discarded).
    int lastDiscardCount() const { return _lastDiscardCount; }

private:
    PlatformView() = default;
    bool setupSurface();
    void sendTouches(int phase, int count, const intptr_t* ids, const float* xs, const float* ys);
    void postKeyboard(KeyboardNotice notice);

    std::unique_ptr<ES2Renderer> _renderer;
    SDL_Window* _window = nullptr;
    bool _ownsVideo = false;
    // Gives back the load of loadDriver(), once a window holds the driver (or none will).
    static void releaseDriverLoadedAhead();

    std::string _pixelFormat;
    GLenum _depthFormat = 0;
    bool _preserveBackbuffer = false;
    bool _multiSampling = false;
    int _requestedSamples = 0;
    Size _size;
    bool _discardFramebufferSupported = false;
    float _contentScaleFactor = 1.0f;
    Rect _frame;
    Rect _originalRect;

    bool _isUseUITextField = true;
    bool _firstResponder = false;
    std::string _markedText;
    Rect _caretRect;
    PlatformTextField* _activeTextField = nullptr;

    bool _keyboardShown = false;
    float _keyboardHeight = 216.0f;
    bool _hasWillShow = false;
    Rect _willShowBegin;
    Rect _willShowEnd;
    float _willShowDuration = 0.0f;

    bool _captureFrames = false;
    std::vector<uint8_t> _capturedFrame;
    int _capturedWidth = 0;
    int _capturedHeight = 0;
    int _lastDiscardCount = 0;
};

} // namespace engine
