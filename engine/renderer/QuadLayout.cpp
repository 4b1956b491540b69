#include "engine/renderer/QuadLayout.h"

#include <cstddef>

#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/RenderTypes.h"

namespace engine {

void fillQuadIndices(GLushort* indices, ssize_t quadCount)
{
    for (ssize_t i = 0; i < quadCount; ++i) {
        const GLushort first = static_cast<GLushort>(i * 4);
        GLushort* six = indices + i * 6;
        six[0] = first;
        six[1] = static_cast<GLushort>(first + 1);
        six[2] = static_cast<GLushort>(first + 2);
        six[3] = static_cast<GLushort>(first + 3);
        six[4] = static_cast<GLushort>(first + 2);
        six[5] = static_cast<GLushort>(first + 1);
    }
}

void setQuadVertexAttribPointers()
{
    constexpr GLsizei stride = sizeof(V3F_C4B_T2F);
    gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, vertices)));
    gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, colors)));
    gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, texCoords)));
}

} // namespace engine
