/*
 * Sets up an offscreen GLES 2 context on EGL and gives tests helpers around it: reading pixels
 * back, loading the GPU, fencing, comparing colours, and freeing EGL before the leak check. The
 * HeadlessGL constructor takes the engine's surfaceless display or else the default one, and
 * initialises it. It makes an ES2 context current without a surface and builds a framebuffer from
 * a colour texture and a combined depth-stencil renderbuffer. Each failure records a message and
 * returns with ok() false. The destructor undoes only what was set up, keyed on which handles are
 * non-null.
 */
#include "tests/support/HeadlessGL.h"

#include <EGL/egl.h>
#include <dlfcn.h>
#include <link.h>
#include <EGL/eglext.h>
#include <GLES2/gl2ext.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/platform/SurfacelessEGL.h"

namespace engine_test {

namespace {

// A driver without the surfaceless platform still serves tests through its default display.
EGLDisplay openSurfacelessDisplay()
{
    EGLDisplay display = engine::surfacelessDisplay();
    return display != EGL_NO_DISPLAY ? display : eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

} // namespace

HeadlessGL::HeadlessGL(int width, int height)
    : _width(width)
    , _height(height)
{
    EGLDisplay display = openSurfacelessDisplay();
    if (display == EGL_NO_DISPLAY)
        { fail("no EGL display"); return; }
    if (!eglInitialize(display, nullptr, nullptr))
        { fail("eglInitialize failed"); return; }
    // Stored only once eglInitialize succeeded, so the destructor terminates only an initialised
    // display; _context below follows the same rule.
    _display = display;
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        { fail("eglBindAPI failed"); return; }

    EGLContext context = engine::createES2Context(display);
    if (context == EGL_NO_CONTEXT)
        { fail("eglCreateContext failed"); return; }
    _context = context;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        { fail("eglMakeCurrent failed"); return; }

    glGenTextures(1, &_colorTexture);
    glBindTexture(GL_TEXTURE_2D, _colorTexture);
    // A null data pointer allocates width x height storage whose content is undefined until drawn.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);

    glGenRenderbuffers(1, &_depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, _depthStencil);
    // One renderbuffer holds both depth and stencil and is attached to both points below.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    glGenFramebuffers(1, &_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _colorTexture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthStencil);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthStencil);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        { fail("framebuffer incomplete"); return; }
    glViewport(0, 0, width, height);
    _ok = true;
}

HeadlessGL::~HeadlessGL()
{
    if (_context) {
        // The GL objects belong to this context, so it must be current for the deletes to reach
        // them.
        makeCurrent();
        if (_fbo)
            glDeleteFramebuffers(1, &_fbo);
        if (_depthStencil)
            glDeleteRenderbuffers(1, &_depthStencil);
        if (_colorTexture)
            glDeleteTextures(1, &_colorTexture);
        eglMakeCurrent(static_cast<EGLDisplay>(_display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(static_cast<EGLDisplay>(_display), static_cast<EGLContext>(_context));
    }
    if (_display) {
        eglTerminate(static_cast<EGLDisplay>(_display));
        // Also drops this thread's EGL state, so nothing per-thread still refers to the terminated
        // display.
        eglReleaseThread();
    }
}

void HeadlessGL::fail(const std::string& why)
{
    _error = why;
    _ok = false;
}

void HeadlessGL::makeCurrent()
{
    eglMakeCurrent(static_cast<EGLDisplay>(_display), EGL_NO_SURFACE, EGL_NO_SURFACE,
                   static_cast<EGLContext>(_context));
}

void HeadlessGL::bindFramebuffer()
{
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    // Restores the viewport too, since other drawing may have set a different one.
    glViewport(0, 0, _width, _height);
}

RGBA HeadlessGL::pixel(int x, int y) const
{
    RGBA out{};
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    // Rows are packed with no padding; the read leaves this framebuffer bound.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

std::vector<uint8_t> HeadlessGL::readPixels() const
{
    // Widened to size_t before multiplying: 64 x 64 gives 16384 bytes, bottom row first.
    std::vector<uint8_t> out(static_cast<size_t>(_width) * _height * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, _width, _height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

void releaseLeftoverEGL()
{
    // The vendor library is loaded by the first display lookup: not loaded, nothing to end
    // (and looking a display up now would start the driver for nothing).
    void* vendor = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!vendor)
        return;
    // The RTLD_NOLOAD handle added a reference to an already loaded library; closing it gives that
    // reference back.
    dlclose(vendor);
    // Both displays, because openSurfacelessDisplay may have used either; one that is not
    // available is skipped.
    for (EGLDisplay display : {engine::surfacelessDisplay(), eglGetDisplay(EGL_DEFAULT_DISPLAY)}) {
        if (display == EGL_NO_DISPLAY)
            continue;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglTerminate(display);
    }
    eglReleaseThread();
}

bool glDriverLoaded()
{
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // dl_iterate_phdr visits every loaded object; returning 0 keeps it going to the end.
            if (info->dlpi_name && std::strstr(info->dlpi_name, "swrast_dri.so"))
                *static_cast<bool*>(data) = true;
            return 0;
        },
        &found);
    return found;
}

void drawAHeavyFrame(int size)
{
    const char* vs = "attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }";
    const char* fs = "precision mediump float; void main() { gl_FragColor = vec4(0.2, 0.4, 0.6, 0.1); }";
    GLuint program = glCreateProgram();
    for (auto [type, source] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        // Deleting after attaching only marks the shader; it is freed along with the program.
        glDeleteShader(shader);
    }
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    glUseProgram(program);
    // One triangle with corners beyond the clip square covers the whole viewport, so each of the
    // 300 blended copies reads and writes every pixel.
    const float corners[] = {-1, -1, 3, -1, -1, 3};
    // With buffer 0 bound, the attribute pointer below reads straight from the client array
    // corners.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
    glViewport(0, 0, size, size);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int i = 0; i < 300; ++i)
        glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisable(GL_BLEND);
    glDisableVertexAttribArray(0);
    glUseProgram(0);
    glDeleteProgram(program);
}

DrawnFence::DrawnFence()
{
    auto create = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
    _display = eglGetCurrentDisplay();
    if (create && _display != EGL_NO_DISPLAY) {
        EGLSyncKHR sync = create(_display, EGL_SYNC_FENCE_KHR, nullptr);
        // EGL_NO_SYNC_KHR is stored as null, which ok() and the other members test.
        _sync = sync == EGL_NO_SYNC_KHR ? nullptr : sync;
    }
}

DrawnFence::~DrawnFence()
{
    auto destroy = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
    if (_sync && destroy)
        destroy(_display, _sync);
}

bool DrawnFence::signalled() const
{
    auto attrib = reinterpret_cast<PFNEGLGETSYNCATTRIBKHRPROC>(eglGetProcAddress("eglGetSyncAttribKHR"));
    EGLint status = 0;
    // The sync, the entry point and the query must all succeed; the status is read without
    // waiting.
    return _sync && attrib && attrib(_display, _sync, EGL_SYNC_STATUS_KHR, &status) && status == EGL_SIGNALED_KHR;
}

bool colorNear(const RGBA& a, const RGBA& b, int tolerance)
{
    for (int i = 0; i < 4; ++i) {
        // Channels are widened to int so the difference can go negative before abs: 10 and 13
        // differ by 3, beyond the default tolerance of 2.
        if (std::abs(int(a[i]) - int(b[i])) > tolerance)
            return false;
    }
    return true;
}

std::string toString(const RGBA& c)
{
    // Channels are promoted to int and print as numbers, e.g. "(255,0,0,255)".
    return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
           std::to_string(c[3]) + ")";
}

} // namespace engine_test
