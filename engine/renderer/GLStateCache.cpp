/*
 * Keeps one process-wide record of the GL state last set through these functions, and skips any GL
 * call that would only repeat it. Each setter compares the wanted value with State, stores the new
 * value, then calls GL. Deleting a program or texture, and invalidateStateCache, turn entries back
 * into unknowns so that later setters reach GL again. A texture registered with settleBeforeUse
 * has its wait run once, on its first bind or delete, before the cache is consulted.
 */
#include "engine/renderer/GLStateCache.h"

#include <utility>
#include <vector>

#include "engine/base/Configuration.h"
#include "engine/base/MatrixStack.h"
#include "engine/renderer/GLCalls.h"

namespace engine {
namespace GL {

namespace {

// -1 stands for "unknown": the first setter after a reset always reaches GL.
struct State
{
    GLint program = -1;
    GLint blendSrc = -1;
    GLint blendDst = -1;
    GLint activeTexture = -1;
    // Indexed by unit number; units at or beyond MAX_ACTIVE_TEXTURE have no entry here and are
    // never cached.
    GLint boundTextures[MAX_ACTIVE_TEXTURE];
    // Starts at 0 rather than -1, and invalidateStateCache also sets it to 0, so a bindVAO(0) made
    // right after either finds a match and makes no GL call.
    GLuint vao = 0;
    bool attribPosition = false;
    bool attribColor = false;
    bool attribTexCoord = false;
    // Textures another context is writing, with what waits for each.
    std::vector<std::pair<GLuint, std::function<void()>>> unsettled;

    State()
    {
        for (GLint& t : boundTextures)
            t = -1;
    }
};

State& state()
{
    static State s;
    return s;
}

// Calls GL only when the wanted state differs from the cached flag, then records it. The index is
// the fixed attribute location that enableVertexAttribs passes for each flag.
void setAttrib(bool& cached, bool wanted, GLuint index)
{
    if (cached == wanted)
        return;
    if (wanted)
        gles::EnableVertexAttribArray(index);
    else
        gles::DisableVertexAttribArray(index);
    cached = wanted;
}

// Linear search that stops at the first match. A texture registered twice therefore keeps its
// second wait for its next bind or delete.
void settle(State& s, GLuint textureId)
{
    for (auto it = s.unsettled.begin(); it != s.unsettled.end(); ++it) {
        if (it->first == textureId) {
            // Off the list first: the wait may bind the texture itself.
            std::function<void()> wait = std::move(it->second);
            s.unsettled.erase(it);
            if (wait)
                wait();
            return;
        }
    }
}

} // namespace

// Id 0 is never queued, so binding or deleting texture 0 never waits. Repeated registrations of
// one id are kept as separate entries.
void settleBeforeUse(GLuint textureId, std::function<void()> settle)
{
    if (textureId)
        state().unsettled.emplace_back(textureId, std::move(settle));
}

void invalidateStateCache()
{
    MatrixStack::reset();
    State& s = state();
    s.attribPosition = s.attribColor = s.attribTexCoord = false;
    s.program = -1;
    for (GLint& t : s.boundTextures)
        t = -1;
    s.blendSrc = -1;
    s.blendDst = -1;
    s.vao = 0;
}

void useProgram(GLuint program)
{
    // After a reset, the cached -1 makes the first call reach GL.
    if (static_cast<GLint>(program) != state().program) {
        state().program = static_cast<GLint>(program);
        gles::UseProgram(program);
    }
}

void deleteProgram(GLuint program)
{
    if (static_cast<GLint>(program) == state().program)
        state().program = -1;
    gles::DeleteProgram(program);
}

void blendFunc(GLenum sfactor, GLenum dfactor)
{
    State& s = state();
    // A change in either factor reaches GL. For example, going from (GL_SRC_ALPHA,
    // GL_ONE_MINUS_SRC_ALPHA) to (GL_ONE, GL_ZERO) caches the new pair and disables GL_BLEND.
    if (static_cast<GLint>(sfactor) != s.blendSrc || static_cast<GLint>(dfactor) != s.blendDst) {
        s.blendSrc = static_cast<GLint>(sfactor);
        s.blendDst = static_cast<GLint>(dfactor);
        setBlending(sfactor, dfactor);
    }
}

void setBlending(GLenum sfactor, GLenum dfactor)
{
    if (sfactor == GL_ONE && dfactor == GL_ZERO) {
        gles::Disable(GL_BLEND);
    } else {
        gles::Enable(GL_BLEND);
        gles::BlendFunc(sfactor, dfactor);
    }
}

void bindTexture2D(GLuint textureId)
{
    bindTexture2DN(0, textureId);
}

void bindTexture2DN(GLuint textureUnit, GLuint textureId)
{
    State& s = state();
    // Settling happens before the cache check, so a texture already cached as bound on this unit
    // still waits on its first use.
    if (!s.unsettled.empty())
        settle(s, textureId);
    const GLint unitEnum = static_cast<GLint>(GL_TEXTURE0 + textureUnit);
    // For example, unit 20 gives GL_TEXTURE0 + 20. Its binding is sent every time, but the active
    // unit is still tracked.
    if (textureUnit >= MAX_ACTIVE_TEXTURE) {
        // Beyond the cached units: always reach GL.
        if (s.activeTexture != unitEnum) {
            s.activeTexture = unitEnum;
            gles::ActiveTexture(static_cast<GLenum>(unitEnum));
        }
        gles::BindTexture(GL_TEXTURE_2D, textureId);
        return;
    }
    if (s.boundTextures[textureUnit] == static_cast<GLint>(textureId))
        return;
    s.boundTextures[textureUnit] = static_cast<GLint>(textureId);
    // The active unit is left where it was set, so later binds to the same unit skip
    // ActiveTexture.
    if (s.activeTexture != unitEnum) {
        s.activeTexture = unitEnum;
        gles::ActiveTexture(static_cast<GLenum>(unitEnum));
    }
    gles::BindTexture(GL_TEXTURE_2D, textureId);
}

void deleteTexture(GLuint textureId)
{
    if (!state().unsettled.empty())
        settle(state(), textureId);
    // GL unbinds a deleted texture from every unit, so every unit's cache must forget it.
    for (GLint& bound : state().boundTextures) {
        if (bound == static_cast<GLint>(textureId))
            bound = -1;
    }
    gles::DeleteTextures(1, &textureId);
}

void bindVAO(GLuint vaoId)
{
    // Without support the cached VAO never changes.
    if (!Configuration::getInstance()->supportsShareableVAO())
        return;
    if (state().vao != vaoId) {
        state().vao = vaoId;
        gles::BindVertexArray(vaoId);
    }
}

void enableVertexAttribs(unsigned flags)
{
    // VAO 0 is bound first so that the attribute enables below apply to the default vertex array,
    // whose state the three cached flags describe.
    bindVAO(0);
    State& s = state();
    setAttrib(s.attribPosition, (flags & VERTEX_ATTRIB_FLAG_POSITION) != 0, 0);
    setAttrib(s.attribColor, (flags & VERTEX_ATTRIB_FLAG_COLOR) != 0, 1);
    setAttrib(s.attribTexCoord, (flags & VERTEX_ATTRIB_FLAG_TEX_COORD) != 0, 2);
}

} // namespace GL
} // namespace engine
