/*
 * Holds the shared state behind the inline GL wrappers: the per-call counters, the observer, the
 * depth/stencil flag and its hook. It also holds the out-of-line parts, meaning the count and name
 * lookups and the extension wrappers, which resolve their entry points once through EGL. Each
 * extension wrapper notes the call first, then either forwards to the resolved pointer or falls
 * back to a zero, null or GL_FALSE result.
 */
#include "engine/base/GLCalls.h"

#include <EGL/egl.h>

namespace engine {
namespace gles {

namespace detail {
// One slot per Call enumerator, indexed by the enumerator's value and zero at program start.
unsigned long counts[CALL_COUNT] = {};
CallObserver observer = nullptr;
bool depthStencilUsed = false;
} // namespace detail

namespace {
// Kept outside detail, so only setDepthStencilFirstUse and firstDepthStencilUse ever touch it.
DepthStencilFirstUse g_depthStencilFirstUse = nullptr;
} // namespace

void detail::firstDepthStencilUse()
{
    depthStencilUsed = true;
    if (g_depthStencilFirstUse)
        g_depthStencilFirstUse();
}

bool depthStencilTestsUsed()
{
    return detail::depthStencilUsed;
}

void resetDepthStencilTestsUsed()
{
    detail::depthStencilUsed = false;
}

void setDepthStencilFirstUse(DepthStencilFirstUse hook)
{
    g_depthStencilFirstUse = hook;
}

namespace {

const char* const kCallNames[] = {
#define ENGINE_GLES_NAME(name) #name,
    ENGINE_GLES_CALLS(ENGINE_GLES_NAME)
#undef ENGINE_GLES_NAME
};
// Fails to compile if names and enumerators ever differ in number; callName relies on this to
// index the table after checking only against COUNT.
static_assert(sizeof(kCallNames) / sizeof(kCallNames[0]) == CALL_COUNT, "one name per call");

// Extension entry points are not exported by the GLES library; EGL hands out dispatch stubs
// that stay valid for every context, so one lookup per process is enough.
struct Extensions
{
    PFNGLGENVERTEXARRAYSOESPROC genVertexArrays = nullptr;
    PFNGLBINDVERTEXARRAYOESPROC bindVertexArray = nullptr;
    PFNGLDELETEVERTEXARRAYSOESPROC deleteVertexArrays = nullptr;
    PFNGLMAPBUFFEROESPROC mapBuffer = nullptr;
    PFNGLUNMAPBUFFEROESPROC unmapBuffer = nullptr;

    Extensions()
    {
        genVertexArrays = reinterpret_cast<PFNGLGENVERTEXARRAYSOESPROC>(eglGetProcAddress("glGenVertexArraysOES"));
        bindVertexArray = reinterpret_cast<PFNGLBINDVERTEXARRAYOESPROC>(eglGetProcAddress("glBindVertexArrayOES"));
        deleteVertexArrays =
            reinterpret_cast<PFNGLDELETEVERTEXARRAYSOESPROC>(eglGetProcAddress("glDeleteVertexArraysOES"));
        mapBuffer = reinterpret_cast<PFNGLMAPBUFFEROESPROC>(eglGetProcAddress("glMapBufferOES"));
        unmapBuffer = reinterpret_cast<PFNGLUNMAPBUFFEROESPROC>(eglGetProcAddress("glUnmapBufferOES"));
    }
};

// The function-local static is built on the first call, so the EGL lookups happen once, at the
// first extension wrapper or has* query.
const Extensions& extensions()
{
    static const Extensions ext;
    return ext;
}

} // namespace

unsigned long callCount(Call call)
{
    return call < Call::COUNT ? detail::counts[static_cast<size_t>(call)] : 0;
}

unsigned long totalCallCount()
{
    unsigned long total = 0;
    for (unsigned long count : detail::counts)
        total += count;
    return total;
}

void resetCallCounts()
{
    for (unsigned long& count : detail::counts)
        count = 0;
}

const char* callName(Call call)
{
    // Out-of-range values yield an empty string rather than null, so callers can print the result
    // directly.
    return call < Call::COUNT ? kCallNames[static_cast<size_t>(call)] : "";
}

void setCallObserver(CallObserver observer)
{
    detail::observer = observer;
}

void GenVertexArrays(GLsizei n, GLuint* arrays)
{
    detail::note(Call::GenVertexArrays);
    if (extensions().genVertexArrays) {
        extensions().genVertexArrays(n, arrays);
        return;
    }
    // Fallback when the extension is missing: fills all n slots with 0, the GL name meaning no
    // array; an n of zero or less writes nothing.
    for (GLsizei i = 0; i < n; ++i)
        arrays[i] = 0;
}

void BindVertexArray(GLuint array)
{
    detail::note(Call::BindVertexArray);
    if (extensions().bindVertexArray)
        extensions().bindVertexArray(array);
}

void DeleteVertexArrays(GLsizei n, const GLuint* arrays)
{
    detail::note(Call::DeleteVertexArrays);
    if (extensions().deleteVertexArrays)
        extensions().deleteVertexArrays(n, arrays);
}

void* MapBuffer(GLenum target, GLenum access)
{
    detail::note(Call::MapBuffer);
    return extensions().mapBuffer ? extensions().mapBuffer(target, access) : nullptr;
}

namespace {

PFNGLUNMAPBUFFEROESPROC s_unmapOverride = nullptr;

} // namespace

GLboolean UnmapBuffer(GLenum target)
{
    detail::note(Call::UnmapBuffer);
    // Checked before the driver pointer, so a test's override is used whether or not the extension
    // was found.
    if (s_unmapOverride)
        return s_unmapOverride(target);
    return extensions().unmapBuffer ? extensions().unmapBuffer(target) : GL_FALSE;
}

void overrideUnmapBuffer(PFNGLUNMAPBUFFEROESPROC unmap)
{
    s_unmapOverride = unmap;
}

bool hasVertexArrayFunctions()
{
    const Extensions& ext = extensions();
    // All three are required; a driver offering only some of them is treated as offering none.
    return ext.genVertexArrays && ext.bindVertexArray && ext.deleteVertexArrays;
}

bool hasMapBufferFunctions()
{
    return extensions().mapBuffer && extensions().unmapBuffer;
}

} // namespace gles
} // namespace engine
