#pragma once

#include <GLES2/gl2.h>

#include <functional>

namespace engine {

// The process-wide cache of GL state that the engine sets most often: the current program,
// the blend factors, the 2-D texture of each unit, the vertex-array object and the three
// vertex attribute arrays. Each setter reaches GL only when the value differs from the
// cached one. Main thread only.
namespace GL {

enum : unsigned
{
    VERTEX_ATTRIB_FLAG_NONE = 0,
    VERTEX_ATTRIB_FLAG_POSITION = 1 << 0,
    VERTEX_ATTRIB_FLAG_COLOR = 1 << 1,
    VERTEX_ATTRIB_FLAG_TEX_COORD = 1 << 2,
    VERTEX_ATTRIB_FLAG_POS_COLOR_TEX =
        VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_COLOR | VERTEX_ATTRIB_FLAG_TEX_COORD,
};

// The number of texture units whose bindings are cached.
constexpr unsigned MAX_ACTIVE_TEXTURE = 16;

// Forgets everything cached (the active unit stays) and resets the matrix stacks, so that
// the next setter of each kind reaches GL again.
void invalidateStateCache();

void useProgram(GLuint program);
// Forgets the program if it is the current one, then deletes it.
void deleteProgram(GLuint program);

void blendFunc(GLenum sfactor, GLenum dfactor);
// Applies the pair without consulting the cache: (GL_ONE, GL_ZERO) turns blending off.
void setBlending(GLenum sfactor, GLenum dfactor);

void bindTexture2D(GLuint textureId);
void bindTexture2DN(GLuint textureUnit, GLuint textureId);
// A texture whose pixels another context is still writing: the first bind or delete of it
// here calls `settle` (once), which returns when the pixels are there.
void settleBeforeUse(GLuint textureId, std::function<void()> settle);
// Forgets the texture on every unit that holds it, then deletes it.
void deleteTexture(GLuint textureId);

// Does nothing unless the GPU supports shareable vertex-array objects.
void bindVAO(GLuint vaoId);

// Binds VAO 0, then enables exactly the attribute arrays named by the flags.
void enableVertexAttribs(unsigned flags);

} // namespace GL
} // namespace engine
