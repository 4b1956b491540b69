#pragma once

#include <GLES2/gl2.h>

#include <functional>
#include <memory>
#include <string>

struct SDL_Window;

namespace engine {

// The GL ES 2.0 context and the buffers a frame is drawn into. Two kinds of surface:
// an SDL window (its default framebuffer is the screen), or a context on EGL's surfaceless
// platform that draws into our own framebuffer object, for running with no display.
// Nothing above this class assumes framebuffer 0 is the screen: ask defaultFrameBuffer().
class ES2Renderer
{
public:
    // Sets SDL's GL attributes for the next window: ES 2.0, the colour and depth formats.
    static void setWindowAttributes(GLenum depthFormat, GLenum pixelFormat);

    // A context for a window made with SDL_WINDOW_OPENGL; null when none can be made. When SDL
    // made it through EGL, it shares its objects as the surfaceless one does (sharedContextOpener,
    // `sharedContextAhead`).
    static ES2Renderer* createForWindow(SDL_Window* window, GLenum depthFormat, GLenum pixelFormat,
                                        bool multiSampling, int samples, bool sharedContextAhead = false);
    // A surfaceless context with its own framebuffer object; null when none can be made. With
    // `sharedContextAhead`, a context sharing its objects is made on another thread from the moment
    // this one is current, while the framebuffer is set up and the caller goes on: the first
    // sharedContextOpener() call takes it instead of making one then.
    static ES2Renderer* createOffscreen(GLenum depthFormat, GLenum pixelFormat, bool multiSampling,
                                        int samples, bool sharedContextAhead = false);
    // Initialises the surfaceless display, loading the driver, ahead of createOffscreen (which
    // then finds it so); false when it cannot be.
    static bool initializeOffscreenDisplay();

    ~ES2Renderer();
    ES2Renderer(const ES2Renderer&) = delete;
    ES2Renderer& operator=(const ES2Renderer&) = delete;

    bool makeCurrent();

    // Sizes the buffers: the framebuffer object to the given pixels, a window's buffers to
    // its drawable. Returns whether the framebuffer is complete.
    bool resizeFromLayer(int width, int height);

    int backingWidth() const { return _backingWidth; }
    int backingHeight() const { return _backingHeight; }
    std::string description() const;

    GLuint defaultFrameBuffer() const { return _defaultFramebuffer; }
    GLuint colorRenderBuffer() const { return _colorRenderbuffer; }
    GLuint depthBuffer() const { return _depthBuffer; }
    GLuint msaaFrameBuffer() const { return _msaaFramebuffer; }
    GLuint msaaColorBuffer() const { return _msaaColorbuffer; }
    GLenum depthFormat() const { return _depthFormat; }
    GLenum pixelFormat() const { return _pixelFormat; }
    bool isMultiSampling() const { return _multiSampling; }
    bool isOffscreen() const { return _window == nullptr; }

    // Tells the GL it need not keep these attachments of the default framebuffer; false when
    // the driver has no discard. Names are the framebuffer-object ones (GL_DEPTH_ATTACHMENT):
    // they are translated for a window's framebuffer.
    bool discardAttachments(const GLenum* attachments, int count);
    bool isDiscardSupported() const { return _discard != nullptr; }

    // For another thread: a function that opens there a context sharing this one's objects,
    // current with no surface, and returns what closes it (empty when it cannot be opened). Empty
    // for a window's context made through GLX. The opener must be done before this renderer goes.
    std::function<std::function<void()>()> sharedContextOpener() const;
    // A shared context asked for ahead is being made or waits for its opener.
    bool hasSharedContextAhead() const;
    // Asked for ahead too: a context of its own that readies the driver's shader compiler on another
    // thread, kept until the first frame is presented (the compiler stays ready while it lives).
    bool keepsCompilerContext() const;

    // Shows the frame: a window swaps; a framebuffer object keeps the frame. A surface that
    // shows nothing sends the frame to be drawn and returns; the frame is waited for when the
    // next one begins (waitForPresentedFrame) or, failing that, when the next one is presented.
    void present();
    // Before a frame's drawing on a surface that shows nothing: returns once the frame presented
    // last is drawn. Nothing happens on a window that shows its frames.
    void waitForPresentedFrame();

private:
    ES2Renderer() = default;
    bool createFramebufferObject();
    void deleteBuffers();
    void initFormats(GLenum depthFormat, GLenum pixelFormat, bool multiSampling, int samples);
    void loadExtensions();
    void startSharedContextAhead();
    void releaseCompilerContext();

    SDL_Window* _window = nullptr;
    // A window on SDL's offscreen driver: its swap neither flushes nor waits for the frame.
    bool _showsNothing = false;
    // A frame was sent to be drawn and nobody has waited for it yet.
    bool _framePending = false;
    void* _sdlContext = nullptr;
    // The context others share with: ours on the surfaceless display, or a window's that SDL
    // made through EGL (then SDL's, not ours to end).
    void* _eglDisplay = nullptr;
    void* _eglContext = nullptr;
    struct AheadContext;
    // Until an opener takes it, or this renderer goes.
    std::shared_ptr<AheadContext> _ahead;

    int _backingWidth = 0;
    int _backingHeight = 0;
    int _samplesToUse = 0;
    bool _multiSampling = false;
    GLenum _depthFormat = 0;
    GLenum _pixelFormat = 0;
    GLuint _defaultFramebuffer = 0;
    GLuint _colorRenderbuffer = 0;
    GLuint _depthBuffer = 0;
    GLuint _msaaFramebuffer = 0;
    GLuint _msaaColorbuffer = 0;

    using DiscardFn = void (*)(GLenum target, GLsizei count, const GLenum* attachments);
    DiscardFn _discard = nullptr;
};

// Prints "OpenGL error 0x%04X in %s %d" when the GL reports an error; nothing else happens.
void checkGLError(const char* where, int line);

} // namespace engine
