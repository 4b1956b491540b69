#include "engine/platform/ES2Renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2ext.h>
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <utility>
#include <vector>

#include "engine/base/Log.h"
#include "engine/platform/SurfacelessEGL.h"

namespace engine {

namespace {

// Whether a space-separated list of extensions names this one.
bool listsExtension(const char* all, const char* name)
{
    if (!all)
        return false;
    size_t len = std::strlen(name);
    for (const char* p = std::strstr(all, name); p; p = std::strstr(p + 1, name)) {
        bool startOk = p == all || p[-1] == ' ';
        bool endOk = p[len] == '\0' || p[len] == ' ';
        if (startOk && endOk)
            return true;
    }
    return false;
}

bool hasExtension(const char* name)
{
    return listsExtension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
}

// Compiles and links a small program on the current context: the driver's compiler is set up.
void readyShaderCompiler()
{
    static const char* const vertex = "attribute vec4 a_position;\n"
                                      "attribute vec4 a_color;\n"
                                      "varying vec4 v_color;\n"
                                      "void main() { gl_Position = a_position; v_color = a_color; }\n";
    static const char* const fragment = "precision mediump float;\n"
                                        "varying vec4 v_color;\n"
                                        "uniform sampler2D u_texture;\n"
                                        "void main() { gl_FragColor = v_color * texture2D(u_texture, v_color.xy); }\n";
    const GLuint program = glCreateProgram();
    for (const auto& [type, source] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertex},
                                       std::pair<GLenum, const char*>{GL_FRAGMENT_SHADER, fragment}}) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    glDeleteProgram(program);
    glFinish();
}

// Contexts of ours on the surfaceless display; it is terminated when the last one goes, so
// the driver's threads do not outlive the last surface.
int s_displayUsers = 0;

// A context may be current with no surface on this display: what a loader thread's context needs.
bool takesContextsWithoutSurface(EGLDisplay display)
{
    return listsExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
}

} // namespace

// A context sharing the renderer's objects, made on a thread of its own; taken once. Beside it,
// on another thread, a context that readies the shader compiler.
struct ES2Renderer::AheadContext
{
    std::future<EGLContext> made;
    std::atomic<bool> taken{false};
    std::future<EGLContext> compilerReadied;
};

void checkGLError(const char* where, int line)
{
    GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        std::printf("OpenGL error 0x%04X in %s %d\n", error, where, line);
}

void ES2Renderer::setWindowAttributes(GLenum depthFormat, GLenum pixelFormat)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (pixelFormat == GL_RGB565) {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    } else {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    }
    bool depth = depthFormat != 0;
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth ? (depthFormat == GL_DEPTH_COMPONENT16 ? 16 : 24) : 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, depthFormat == GL_DEPTH24_STENCIL8_OES ? 8 : 0);
}

ES2Renderer* ES2Renderer::createForWindow(SDL_Window* window, GLenum depthFormat, GLenum pixelFormat,
                                          bool multiSampling, int samples, bool sharedContextAhead)
{
    if (!window)
        return nullptr;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        log("no OpenGL ES 2.0 context for the window: %s", SDL_GetError());
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    auto* r = new ES2Renderer();
    r->_window = window;
    r->_sdlContext = context;
    const char* driver = SDL_GetCurrentVideoDriver();
    r->_showsNothing = driver && std::strcmp(driver, "offscreen") == 0;
    // A window whose context SDL made through EGL lends it to loader threads as the surfaceless
    // one does; one made through GLX does not.
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext shared = eglGetCurrentContext();
    if (display != EGL_NO_DISPLAY && shared != EGL_NO_CONTEXT && takesContextsWithoutSurface(display)) {
        r->_eglDisplay = display;
        r->_eglContext = shared;
        if (sharedContextAhead)
            r->startSharedContextAhead();
    }
    r->initFormats(depthFormat, pixelFormat, multiSampling, samples);
    checkGLError("ES2Renderer::createForWindow", __LINE__);
    return r;
}

bool ES2Renderer::initializeOffscreenDisplay()
{
    EGLDisplay display = surfacelessDisplay();
    return display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr);
}

ES2Renderer* ES2Renderer::createOffscreen(GLenum depthFormat, GLenum pixelFormat, bool multiSampling, int samples,
                                          bool sharedContextAhead)
{
    EGLDisplay display = surfacelessDisplay();
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        log("no EGL surfaceless display");
        return nullptr;
    }
    ++s_displayUsers;
    auto giveUpDisplay = [display] {
        if (--s_displayUsers == 0)
            eglTerminate(display);
        eglReleaseThread();
    };
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        giveUpDisplay();
        return nullptr;
    }
    EGLContext context = createES2Context(display);
    if (context == EGL_NO_CONTEXT) {
        log("no OpenGL ES 2.0 context on the surfaceless display");
        giveUpDisplay();
        return nullptr;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        eglDestroyContext(display, context);
        giveUpDisplay();
        return nullptr;
    }

    auto* r = new ES2Renderer();
    r->_eglDisplay = display;
    r->_eglContext = context;
    if (sharedContextAhead)
        r->startSharedContextAhead();
    r->initFormats(depthFormat, pixelFormat, multiSampling, samples);
    if (!r->createFramebufferObject()) {
        delete r;
        return nullptr;
    }
    return r;
}

void ES2Renderer::startSharedContextAhead()
{
    // Started once this context is current, so that the two do not wait on each other.
    auto display = static_cast<EGLDisplay>(_eglDisplay);
    auto context = static_cast<EGLContext>(_eglContext);
    _ahead = std::make_shared<AheadContext>();
    _ahead->made = std::async(std::launch::async, [display, context] {
        EGLContext shared = eglBindAPI(EGL_OPENGL_ES_API) ? createES2Context(display, context) : EGL_NO_CONTEXT;
        eglReleaseThread();
        return shared;
    });
    // A driver's first program readies its compiler, which costs many times a later one (Mesa
    // builds its built-in functions then, some 60 ms on a desktop core). Done here, it runs
    // beside the start-up; the compiler stays ready while a context that used it lives, so this
    // one is kept until the first frame is presented, by when the first screen's programs are made.
    _ahead->compilerReadied = std::async(std::launch::async, [display, context] {
        EGLContext own = eglBindAPI(EGL_OPENGL_ES_API) ? createES2Context(display, context) : EGL_NO_CONTEXT;
        if (own != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, own)) {
            readyShaderCompiler();
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglReleaseThread();
        return own;
    });
}

void ES2Renderer::releaseCompilerContext()
{
    if (!_ahead || !_ahead->compilerReadied.valid())
        return;
    EGLContext own = _ahead->compilerReadied.get();
    if (own != EGL_NO_CONTEXT)
        eglDestroyContext(static_cast<EGLDisplay>(_eglDisplay), own);
}

bool ES2Renderer::keepsCompilerContext() const
{
    return _ahead && _ahead->compilerReadied.valid();
}

std::function<std::function<void()>()> ES2Renderer::sharedContextOpener() const
{
    if (!_eglContext)
        return {};
    auto display = static_cast<EGLDisplay>(_eglDisplay);
    auto share = static_cast<EGLContext>(_eglContext);
    return [display, share, ahead = _ahead]() -> std::function<void()> {
        if (!eglBindAPI(EGL_OPENGL_ES_API))
            return {};
        EGLContext context = EGL_NO_CONTEXT;
        if (ahead && !ahead->taken.exchange(true))
            context = ahead->made.get();
        if (context == EGL_NO_CONTEXT)
            context = createES2Context(display, share);
        if (context == EGL_NO_CONTEXT)
            return {};
        if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            eglDestroyContext(display, context);
            return {};
        }
        return [display, context] {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display, context);
            eglReleaseThread();
        };
    };
}

bool ES2Renderer::hasSharedContextAhead() const
{
    return _ahead && !_ahead->taken.load();
}

ES2Renderer::~ES2Renderer()
{
    // Contexts made ahead and still ours go before the one they share with.
    releaseCompilerContext();
    if (_ahead && !_ahead->taken.exchange(true)) {
        EGLContext unused = _ahead->made.get();
        if (unused != EGL_NO_CONTEXT)
            eglDestroyContext(static_cast<EGLDisplay>(_eglDisplay), unused);
    }
    // A window's display and context are SDL's, given up with the window.
    if (_eglContext && !_window) {
        auto display = static_cast<EGLDisplay>(_eglDisplay);
        makeCurrent();
        deleteBuffers();
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, static_cast<EGLContext>(_eglContext));
        if (--s_displayUsers == 0)
            eglTerminate(display);
        eglReleaseThread();
    }
    if (_sdlContext) {
        SDL_GL_MakeCurrent(_window, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(_sdlContext));
    }
}

void ES2Renderer::initFormats(GLenum depthFormat, GLenum pixelFormat, bool multiSampling, int samples)
{
    _depthFormat = depthFormat;
    _pixelFormat = pixelFormat;
    if (multiSampling)
        log("multisampling is not available here; drawing without it (%d samples asked)", samples);
    loadExtensions();
}

void ES2Renderer::loadExtensions()
{
    if (!hasExtension("GL_EXT_discard_framebuffer"))
        return;
    void* fn = _window ? SDL_GL_GetProcAddress("glDiscardFramebufferEXT")
                       : reinterpret_cast<void*>(eglGetProcAddress("glDiscardFramebufferEXT"));
    _discard = reinterpret_cast<DiscardFn>(fn);
}

bool ES2Renderer::createFramebufferObject()
{
    glGenFramebuffers(1, &_defaultFramebuffer);
    if (!_defaultFramebuffer) {
        log("Can't create default frame buffer");
        return false;
    }
    glGenRenderbuffers(1, &_colorRenderbuffer);
    if (!_colorRenderbuffer) {
        log("Can't create default render buffer");
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, _defaultFramebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _colorRenderbuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colorRenderbuffer);
    checkGLError("ES2Renderer::createFramebufferObject", __LINE__);
    return true;
}

void ES2Renderer::deleteBuffers()
{
    if (_depthBuffer)
        glDeleteRenderbuffers(1, &_depthBuffer);
    if (_colorRenderbuffer)
        glDeleteRenderbuffers(1, &_colorRenderbuffer);
    if (_defaultFramebuffer)
        glDeleteFramebuffers(1, &_defaultFramebuffer);
    _depthBuffer = _colorRenderbuffer = _defaultFramebuffer = 0;
}

bool ES2Renderer::makeCurrent()
{
    if (_window)
        return SDL_GL_MakeCurrent(_window, static_cast<SDL_GLContext>(_sdlContext)) == 0;
    return eglMakeCurrent(static_cast<EGLDisplay>(_eglDisplay), EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(_eglContext)) == EGL_TRUE;
}

bool ES2Renderer::resizeFromLayer(int width, int height)
{
    if (_window) {
        SDL_GL_GetDrawableSize(_window, &_backingWidth, &_backingHeight);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        checkGLError("ES2Renderer::resizeFromLayer", __LINE__);
        return true;
    }

    _backingWidth = width > 0 ? width : 1;
    _backingHeight = height > 0 ? height : 1;
    glBindFramebuffer(GL_FRAMEBUFFER, _defaultFramebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _colorRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, _pixelFormat, _backingWidth, _backingHeight);
    checkGLError("ES2Renderer::resizeFromLayer", __LINE__);

    if (_depthFormat) {
        if (!_depthBuffer) {
            glGenRenderbuffers(1, &_depthBuffer);
            if (!_depthBuffer) {
                log("Can't create depth buffer");
                return false;
            }
        }
        glBindRenderbuffer(GL_RENDERBUFFER, _depthBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, _depthFormat, _backingWidth, _backingHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthBuffer);
        if (_depthFormat == GL_DEPTH24_STENCIL8_OES)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _colorRenderbuffer);
    }
    checkGLError("ES2Renderer::resizeFromLayer", __LINE__);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        log("framebuffer incomplete: 0x%04X", status);
        return false;
    }
    return true;
}

std::string ES2Renderer::description() const
{
    char buf[96];
    std::snprintf(buf, sizeof(buf), "<%s = %08X | size = %ix%i>", "ES2Renderer",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), _backingWidth, _backingHeight);
    return buf;
}

bool ES2Renderer::discardAttachments(const GLenum* attachments, int count)
{
    if (!_discard || count <= 0)
        return false;
    std::vector<GLenum> names(attachments, attachments + count);
    if (_window) {
        for (GLenum& a : names) {
            if (a == GL_COLOR_ATTACHMENT0)
                a = GL_COLOR_EXT;
            else if (a == GL_DEPTH_ATTACHMENT)
                a = GL_DEPTH_EXT;
            else if (a == GL_STENCIL_ATTACHMENT)
                a = GL_STENCIL_EXT;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, _defaultFramebuffer);
    _discard(GL_FRAMEBUFFER, static_cast<GLsizei>(names.size()), names.data());
    return true;
}

void ES2Renderer::present()
{
    // Where nothing is shown, nothing else waits for a frame to be drawn: the driver would
    // queue frame after frame, each keeping its commands and memory (the software rasteriser
    // keeps up to 64 frames' worth, some 25 MB on the title screen). A frame starts being drawn
    // here and the next one is built meanwhile; it is waited for before the next one draws.
    // Should nobody have waited, this frame and the one before are drawn to the end now, so
    // that never more than one waits.
    if (_framePending) {
        waitForPresentedFrame();
    } else if (!_window || _showsNothing) {
        glFlush();
        _framePending = true;
    }
    if (_window)
        SDL_GL_SwapWindow(_window);
    // Once the first frame is on its way; the compiler stays ready for the contexts that used it.
    releaseCompilerContext();
}

void ES2Renderer::waitForPresentedFrame()
{
    if (!_framePending)
        return;
    _framePending = false;
    glFinish();
}

} // namespace engine
