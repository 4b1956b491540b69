#pragma once

// GL with no window system at all, on Mesa's surfaceless EGL platform: the offscreen surface and
// the tests' headless context open it the same way. Inline, so the test fixtures need no link to
// the platform library. Only the opening is shared: each caller decides when its display is
// terminated, since terminating it ends every context on it.

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace engine {

// The surfaceless display, not yet initialised; EGL_NO_DISPLAY when the driver has none.
inline EGLDisplay surfacelessDisplay()
{
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

// A GLES 2.0 context on an initialised display whose ES API is bound, sharing the objects of
// `share` if one is given; EGL_NO_CONTEXT when refused. A driver offering no ES2 config still
// gets asked for a config-less context.
inline EGLContext createES2Context(EGLDisplay display, EGLContext share = EGL_NO_CONTEXT)
{
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    eglChooseConfig(display, configAttribs, &config, 1, &count);
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    return eglCreateContext(display, count > 0 ? config : EGL_NO_CONFIG_KHR, share, contextAttribs);
}

} // namespace engine
