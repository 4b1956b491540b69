/*
 * Routes every GLES 2.0 call the engine makes through inline wrappers that count and announce it,
 * plus a few extension entry points and a first-use hook for the depth and stencil tests. One
 * X-macro list of call names generates both the Call enum here and the name table in the .cpp. An
 * enumerator's value is therefore its index into the counters and into the names. Enable
 * additionally records the first time the depth or stencil test is switched on and fires a
 * one-shot hook before GL sees it. Counters, observer, flag and hook are globals shared by all
 * wrappers, cleared only by the explicit reset and set functions.
 */
#pragma once

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstddef>

// Every GL call of the engine goes through these wrappers, so that tests can count what
// actually reaches GL (the state and uniform caches exist to keep those counts low).
// Each wrapper bumps the call's counter, tells the observer if one is set, then calls GL.
// Main thread only, like GL itself.
namespace engine {
namespace gles {

// The single list of wrapped calls; X is applied to each name in order, so the enum, the counters
// and the name table agree by construction. Adding a call means one X(...) entry here plus a
// wrapper that notes that enumerator, and the static_assert in the .cpp keeps holding because both
// sides grow together. Inserting an entry shifts the value of every later enumerator, so counts
// must be read by enumerator, never by a stored number.
#define ENGINE_GLES_CALLS(X)                                                                       \
    X(ActiveTexture)                                                                               \
    X(AttachShader)                                                                                \
    X(BindAttribLocation)                                                                          \
    X(BindBuffer)                                                                                  \
    X(BindFramebuffer)                                                                             \
    X(BindRenderbuffer)                                                                            \
    X(BindTexture)                                                                                 \
    X(BindVertexArray)                                                                             \
    X(BlendFunc)                                                                                   \
    X(BufferData)                                                                                  \
    X(BufferSubData)                                                                               \
    X(CheckFramebufferStatus)                                                                      \
    X(Clear)                                                                                       \
    X(ClearColor)                                                                                  \
    X(ClearDepthf)                                                                                 \
    X(ClearStencil)                                                                                \
    X(ColorMask)                                                                                   \
    X(CompileShader)                                                                               \
    X(CompressedTexImage2D)                                                                        \
    X(CreateProgram)                                                                               \
    X(CreateShader)                                                                                \
    X(DeleteBuffers)                                                                               \
    X(DeleteFramebuffers)                                                                          \
    X(DeleteProgram)                                                                               \
    X(DeleteRenderbuffers)                                                                         \
    X(DeleteShader)                                                                                \
    X(DeleteTextures)                                                                              \
    X(DeleteVertexArrays)                                                                          \
    X(DepthFunc)                                                                                   \
    X(DepthMask)                                                                                   \
    X(Disable)                                                                                     \
    X(DisableVertexAttribArray)                                                                    \
    X(DrawArrays)                                                                                  \
    X(DrawElements)                                                                                \
    X(Enable)                                                                                      \
    X(EnableVertexAttribArray)                                                                     \
    X(FramebufferRenderbuffer)                                                                     \
    X(FramebufferTexture2D)                                                                        \
    X(GenBuffers)                                                                                  \
    X(GenFramebuffers)                                                                             \
    X(GenRenderbuffers)                                                                            \
    X(GenTextures)                                                                                 \
    X(GenVertexArrays)                                                                             \
    X(GenerateMipmap)                                                                              \
    X(GetError)                                                                                    \
    X(GetFloatv)                                                                                   \
    X(GetIntegerv)                                                                                 \
    X(GetProgramInfoLog)                                                                           \
    X(GetProgramiv)                                                                                \
    X(GetShaderInfoLog)                                                                            \
    X(GetShaderSource)                                                                             \
    X(GetShaderiv)                                                                                 \
    X(GetString)                                                                                   \
    X(GetUniformLocation)                                                                          \
    X(LineWidth)                                                                                   \
    X(LinkProgram)                                                                                 \
    X(MapBuffer)                                                                                   \
    X(PixelStorei)                                                                                 \
    X(ReadPixels)                                                                                  \
    X(ReleaseShaderCompiler)                                                                       \
    X(RenderbufferStorage)                                                                         \
    X(Scissor)                                                                                     \
    X(ShaderSource)                                                                                \
    X(StencilFunc)                                                                                 \
    X(StencilMask)                                                                                 \
    X(StencilOp)                                                                                   \
    X(TexImage2D)                                                                                  \
    X(TexParameteri)                                                                               \
    X(TexSubImage2D)                                                                               \
    X(Uniform1f)                                                                                   \
    X(Uniform1i)                                                                                   \
    X(Uniform2f)                                                                                   \
    X(Uniform3f)                                                                                   \
    X(Uniform4f)                                                                                   \
    X(Uniform4fv)                                                                                  \
    X(UniformMatrix4fv)                                                                            \
    X(UnmapBuffer)                                                                                 \
    X(UseProgram)                                                                                  \
    X(VertexAttribPointer)                                                                         \
    X(Viewport)

// One enumerator per list entry, numbered in list order from 0 (ActiveTexture is 0, AttachShader
// 1, and so on). COUNT comes last and so equals the number of entries, which bounds every index
// into the counters and the name table.
enum class Call : unsigned
{
// Turns each list entry into an enumerator of the same name, e.g. X(DrawElements) becomes
// DrawElements followed by a comma.
#define ENGINE_GLES_ENUM(name) name,
    ENGINE_GLES_CALLS(ENGINE_GLES_ENUM)
#undef ENGINE_GLES_ENUM
    COUNT
};

// Size of detail::counts and of the name table; the cast is needed because Call is a scoped enum
// and does not convert implicitly.
constexpr size_t CALL_COUNT = static_cast<size_t>(Call::COUNT);

// Called before each wrapped GL call; tests use it to act at a precise point of a frame.
using CallObserver = void (*)(Call call);

// Times the wrapper for call has run since the last resetCallCounts; COUNT or any value past it
// yields 0 instead of reading outside the counters.
unsigned long callCount(Call call);
// All calls of every kind since the last reset.
unsigned long totalCallCount();
// Zeroes every counter only; the observer, the depth/stencil flag and its hook stay as they are,
// so tests reset those separately.
void resetCallCounts();
// The GL name without its "gl" prefix, e.g. "DrawElements".
const char* callName(Call call);
// Null removes the observer.
void setCallObserver(CallObserver observer);

// Whether the depth or the stencil test has ever been turned on through Enable. Until then
// neither buffer can have been written by drawing, so a clear of them is only ever needed
// once (tests reset it).
bool depthStencilTestsUsed();
// Clears the flag only, so the next Enable of GL_DEPTH_TEST or GL_STENCIL_TEST runs the first-use
// hook again.
void resetDepthStencilTestsUsed();
// Called once, just before the first Enable of either test reaches GL, so that whoever left
// the buffers uncleared can clear them then. Null removes it.
using DepthStencilFirstUse = void (*)();
// The hook is read only by detail::firstDepthStencilUse, so setting it after the first use has no
// effect until resetDepthStencilTestsUsed.
void setDepthStencilFirstUse(DepthStencilFirstUse hook);

namespace detail {
// Zero-initialised in the .cpp and indexed by a Call's value; only note increments them and only
// resetCallCounts clears them.
extern unsigned long counts[CALL_COUNT];
// Set through setCallObserver; note tests it on every wrapped call.
extern CallObserver observer;
// Raised by firstDepthStencilUse and read inline by Enable, so after the first use an enable of
// either test costs only this flag check.
extern bool depthStencilUsed;
// Raises depthStencilUsed before running the hook, so a hook that itself calls Enable for either
// test does not run the hook a second time.
void firstDepthStencilUse();

// The shared first step of every wrapper. It must be given a real enumerator, never COUNT, because
// it indexes the counters without the bounds check that callCount and callName make.
inline void note(Call call)
{
    // Counted before the observer runs, so an observer that reads callCount(call) already sees
    // this call included.
    ++counts[static_cast<size_t>(call)];
    // The observer runs before GL receives the call. Any wrapped call it makes re-enters note, so
    // it is counted and reported to the observer as well.
    if (observer)
        observer(call);
}
} // namespace detail

// ---- core GLES 2.0 ----
inline void ActiveTexture(GLenum unit) { detail::note(Call::ActiveTexture); glActiveTexture(unit); }
// The one-line wrappers all follow the same pattern: note, then pass every argument unchanged to
// the gl function of the same name. None checks for GL errors, so failures show only through
// GetError.
inline void AttachShader(GLuint program, GLuint shader) { detail::note(Call::AttachShader); glAttachShader(program, shader); }
inline void BindAttribLocation(GLuint program, GLuint index, const GLchar* name)
{
    detail::note(Call::BindAttribLocation);
    glBindAttribLocation(program, index, name);
}
inline void BindBuffer(GLenum target, GLuint buffer) { detail::note(Call::BindBuffer); glBindBuffer(target, buffer); }
inline void BindFramebuffer(GLenum target, GLuint fbo) { detail::note(Call::BindFramebuffer); glBindFramebuffer(target, fbo); }
inline void BindRenderbuffer(GLenum target, GLuint rbo) { detail::note(Call::BindRenderbuffer); glBindRenderbuffer(target, rbo); }
inline void BindTexture(GLenum target, GLuint texture) { detail::note(Call::BindTexture); glBindTexture(target, texture); }
inline void BlendFunc(GLenum src, GLenum dst) { detail::note(Call::BlendFunc); glBlendFunc(src, dst); }
inline void BufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    detail::note(Call::BufferData);
    glBufferData(target, size, data, usage);
}
inline void BufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
{
    detail::note(Call::BufferSubData);
    glBufferSubData(target, offset, size, data);
}
// Wrappers with a result return GL's value untouched; the note comes first, so the counter rises
// even when GL reports a failure.
inline GLenum CheckFramebufferStatus(GLenum target)
{
    detail::note(Call::CheckFramebufferStatus);
    return glCheckFramebufferStatus(target);
}
// Counted once per call whatever the mask, so clearing colour, depth and stencil in one Clear
// counts as one call, while three separate clears count as three.
inline void Clear(GLbitfield mask) { detail::note(Call::Clear); glClear(mask); }
inline void ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { detail::note(Call::ClearColor); glClearColor(r, g, b, a); }
inline void ClearDepthf(GLfloat depth) { detail::note(Call::ClearDepthf); glClearDepthf(depth); }
inline void ClearStencil(GLint s) { detail::note(Call::ClearStencil); glClearStencil(s); }
inline void ColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) { detail::note(Call::ColorMask); glColorMask(r, g, b, a); }
inline void CompileShader(GLuint shader) { detail::note(Call::CompileShader); glCompileShader(shader); }
inline void CompressedTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
                                 GLint border, GLsizei imageSize, const void* data)
{
    detail::note(Call::CompressedTexImage2D);
    glCompressedTexImage2D(target, level, internalFormat, width, height, border, imageSize, data);
}
inline GLuint CreateProgram() { detail::note(Call::CreateProgram); return glCreateProgram(); }
inline GLuint CreateShader(GLenum type) { detail::note(Call::CreateShader); return glCreateShader(type); }
inline void DeleteBuffers(GLsizei n, const GLuint* buffers) { detail::note(Call::DeleteBuffers); glDeleteBuffers(n, buffers); }
inline void DeleteFramebuffers(GLsizei n, const GLuint* fbos) { detail::note(Call::DeleteFramebuffers); glDeleteFramebuffers(n, fbos); }
inline void DeleteProgram(GLuint program) { detail::note(Call::DeleteProgram); glDeleteProgram(program); }
inline void DeleteRenderbuffers(GLsizei n, const GLuint* rbos) { detail::note(Call::DeleteRenderbuffers); glDeleteRenderbuffers(n, rbos); }
inline void DeleteShader(GLuint shader) { detail::note(Call::DeleteShader); glDeleteShader(shader); }
inline void DeleteTextures(GLsizei n, const GLuint* textures) { detail::note(Call::DeleteTextures); glDeleteTextures(n, textures); }
inline void DepthFunc(GLenum func) { detail::note(Call::DepthFunc); glDepthFunc(func); }
inline void DepthMask(GLboolean flag) { detail::note(Call::DepthMask); glDepthMask(flag); }
inline void Disable(GLenum cap) { detail::note(Call::Disable); glDisable(cap); }
inline void DisableVertexAttribArray(GLuint index) { detail::note(Call::DisableVertexAttribArray); glDisableVertexAttribArray(index); }
inline void DrawArrays(GLenum mode, GLint first, GLsizei count) { detail::note(Call::DrawArrays); glDrawArrays(mode, first, count); }
inline void DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    detail::note(Call::DrawElements);
    glDrawElements(mode, count, type, indices);
}
// Enable is counted for every capability. When GL_DEPTH_TEST or GL_STENCIL_TEST is turned on for
// the first time since start or since resetDepthStencilTestsUsed, the first-use hook also runs
// before GL receives the enable. Example: Enable(GL_BLEND) only counts. A first
// Enable(GL_DEPTH_TEST) counts, sets the flag, runs the hook, then enables. A later
// Enable(GL_STENCIL_TEST) only counts and enables, because both tests share the flag.
inline void Enable(GLenum cap)
{
    detail::note(Call::Enable);
    // The flag is tested here rather than inside firstDepthStencilUse, so later enables skip the
    // out-of-line call. Disable has no such check, so turning a test off never clears the flag.
    if ((cap == GL_DEPTH_TEST || cap == GL_STENCIL_TEST) && !detail::depthStencilUsed)
        detail::firstDepthStencilUse();
    // Reached after the hook, so any clear the hook issues runs while the test is still off, and
    // the Enable count is recorded ahead of the hook's own calls.
    glEnable(cap);
}
inline void EnableVertexAttribArray(GLuint index) { detail::note(Call::EnableVertexAttribArray); glEnableVertexAttribArray(index); }
inline void FramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum rbTarget, GLuint rbo)
{
    detail::note(Call::FramebufferRenderbuffer);
    glFramebufferRenderbuffer(target, attachment, rbTarget, rbo);
}
inline void FramebufferTexture2D(GLenum target, GLenum attachment, GLenum texTarget, GLuint texture, GLint level)
{
    detail::note(Call::FramebufferTexture2D);
    glFramebufferTexture2D(target, attachment, texTarget, texture, level);
}
inline void GenBuffers(GLsizei n, GLuint* buffers) { detail::note(Call::GenBuffers); glGenBuffers(n, buffers); }
inline void GenFramebuffers(GLsizei n, GLuint* fbos) { detail::note(Call::GenFramebuffers); glGenFramebuffers(n, fbos); }
inline void GenRenderbuffers(GLsizei n, GLuint* rbos) { detail::note(Call::GenRenderbuffers); glGenRenderbuffers(n, rbos); }
inline void GenTextures(GLsizei n, GLuint* textures) { detail::note(Call::GenTextures); glGenTextures(n, textures); }
inline void GenerateMipmap(GLenum target) { detail::note(Call::GenerateMipmap); glGenerateMipmap(target); }
// Counted like any other call, so polling for errors raises totalCallCount, and tests that compare
// counts see these queries.
inline GLenum GetError() { detail::note(Call::GetError); return glGetError(); }
inline void GetFloatv(GLenum name, GLfloat* data) { detail::note(Call::GetFloatv); glGetFloatv(name, data); }
inline void GetIntegerv(GLenum name, GLint* data) { detail::note(Call::GetIntegerv); glGetIntegerv(name, data); }
inline void GetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* log)
{
    detail::note(Call::GetProgramInfoLog);
    glGetProgramInfoLog(program, bufSize, length, log);
}
inline void GetProgramiv(GLuint program, GLenum name, GLint* value) { detail::note(Call::GetProgramiv); glGetProgramiv(program, name, value); }
inline void GetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* log)
{
    detail::note(Call::GetShaderInfoLog);
    glGetShaderInfoLog(shader, bufSize, length, log);
}
inline void GetShaderSource(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* source)
{
    detail::note(Call::GetShaderSource);
    glGetShaderSource(shader, bufSize, length, source);
}
inline void GetShaderiv(GLuint shader, GLenum name, GLint* value) { detail::note(Call::GetShaderiv); glGetShaderiv(shader, name, value); }
inline const GLubyte* GetString(GLenum name) { detail::note(Call::GetString); return glGetString(name); }
inline GLint GetUniformLocation(GLuint program, const GLchar* name)
{
    detail::note(Call::GetUniformLocation);
    return glGetUniformLocation(program, name);
}
inline void LineWidth(GLfloat width) { detail::note(Call::LineWidth); glLineWidth(width); }
inline void LinkProgram(GLuint program) { detail::note(Call::LinkProgram); glLinkProgram(program); }
inline void PixelStorei(GLenum name, GLint value) { detail::note(Call::PixelStorei); glPixelStorei(name, value); }
inline void ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels)
{
    detail::note(Call::ReadPixels);
    glReadPixels(x, y, width, height, format, type, pixels);
}
inline void ReleaseShaderCompiler() { detail::note(Call::ReleaseShaderCompiler); glReleaseShaderCompiler(); }
inline void RenderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height)
{
    detail::note(Call::RenderbufferStorage);
    glRenderbufferStorage(target, internalFormat, width, height);
}
inline void Scissor(GLint x, GLint y, GLsizei width, GLsizei height) { detail::note(Call::Scissor); glScissor(x, y, width, height); }
inline void ShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths)
{
    detail::note(Call::ShaderSource);
    glShaderSource(shader, count, strings, lengths);
}
inline void StencilFunc(GLenum func, GLint ref, GLuint mask) { detail::note(Call::StencilFunc); glStencilFunc(func, ref, mask); }
inline void StencilMask(GLuint mask) { detail::note(Call::StencilMask); glStencilMask(mask); }
inline void StencilOp(GLenum fail, GLenum zfail, GLenum zpass) { detail::note(Call::StencilOp); glStencilOp(fail, zfail, zpass); }
inline void TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                       GLenum format, GLenum type, const void* pixels)
{
    detail::note(Call::TexImage2D);
    glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}
inline void TexParameteri(GLenum target, GLenum name, GLint value) { detail::note(Call::TexParameteri); glTexParameteri(target, name, value); }
inline void TexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                          GLenum type, const void* pixels)
{
    detail::note(Call::TexSubImage2D);
    glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
}
inline void Uniform1f(GLint location, GLfloat v) { detail::note(Call::Uniform1f); glUniform1f(location, v); }
inline void Uniform1i(GLint location, GLint v) { detail::note(Call::Uniform1i); glUniform1i(location, v); }
inline void Uniform2f(GLint location, GLfloat a, GLfloat b) { detail::note(Call::Uniform2f); glUniform2f(location, a, b); }
inline void Uniform3f(GLint location, GLfloat a, GLfloat b, GLfloat c) { detail::note(Call::Uniform3f); glUniform3f(location, a, b, c); }
inline void Uniform4f(GLint location, GLfloat a, GLfloat b, GLfloat c, GLfloat d)
{
    detail::note(Call::Uniform4f);
    glUniform4f(location, a, b, c, d);
}
// Counted as one call however large count is, so uploading several vec4 values through this array
// form is one Uniform4fv, where separate Uniform4f calls would count once each.
inline void Uniform4fv(GLint location, GLsizei count, const GLfloat* v) { detail::note(Call::Uniform4fv); glUniform4fv(location, count, v); }
inline void UniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* v)
{
    detail::note(Call::UniformMatrix4fv);
    glUniformMatrix4fv(location, count, transpose, v);
}
inline void UseProgram(GLuint program) { detail::note(Call::UseProgram); glUseProgram(program); }
inline void VertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                const void* pointer)
{
    detail::note(Call::VertexAttribPointer);
    glVertexAttribPointer(index, size, type, normalized, stride, pointer);
}
// Like every wrapper above it, this one holds no state of its own: each call reaches GL, and its
// count equals the number of calls made.
inline void Viewport(GLint x, GLint y, GLsizei width, GLsizei height) { detail::note(Call::Viewport); glViewport(x, y, width, height); }

// ---- extensions, looked up once through EGL ----
// OES_vertex_array_object. Without the extension the generator yields zeros and the others
// do nothing; callers check Configuration::supportsShareableVAO first.
void GenVertexArrays(GLsizei n, GLuint* arrays);
// These extension wrappers are out of line because they call through pointers looked up via EGL.
// They are counted even when the extension is missing and nothing reaches GL.
void BindVertexArray(GLuint array);
void DeleteVertexArrays(GLsizei n, const GLuint* arrays);
// OES_mapbuffer. Null when the extension is missing or the mapping fails.
void* MapBuffer(GLenum target, GLenum access);
// Returns GL_FALSE when the extension is missing; an override set through overrideUnmapBuffer is
// used first, whether or not the extension exists.
GLboolean UnmapBuffer(GLenum target);
// Whether the current GL offers the entry points above.
bool hasVertexArrayFunctions();
// True only when both MapBuffer and UnmapBuffer entry points exist; the test override is not
// considered, so this reports the driver alone.
bool hasMapBufferFunctions();
// Tests only: UnmapBuffer calls this instead of the driver's (null restores the driver's), so a
// test can make an unmap report lost contents.
void overrideUnmapBuffer(PFNGLUNMAPBUFFEROESPROC unmap);

} // namespace gles
} // namespace engine
