/*
 * GL helpers for drawing interleaved quads: a fixed index pattern, a per-batch vertex upload and
 * the attribute layout. The indices are written once into an element buffer. Each batch then
 * refills the array buffer, and while that buffer is bound the attribute pointers describe its
 * 24-byte vertices.
 */
#include "engine/renderer/QuadLayout.h"

#include <cstddef>
#include <cstring>

#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/RenderTypes.h"

namespace engine {

void fillQuadIndices(GLushort* indices, ssize_t quadCount)
{
    for (ssize_t i = 0; i < quadCount; ++i) {
        // Indices are 16-bit, so quad i needs 4i+3 ≤ 65535, which allows at most 16384 quads
        // before the values wrap.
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

void refillArrayBuffer(GLuint buffer, GLsizeiptr bufferBytes, const void* data, GLsizeiptr dataBytes)
{
    gles::BindBuffer(GL_ARRAY_BUFFER, buffer);
    // Called with null data, so GL allocates a new store and the draws still reading the old one
    // keep it.
    gles::BufferData(GL_ARRAY_BUFFER, bufferBytes, nullptr, GL_DYNAMIC_DRAW);
    void* mapped = gles::MapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES);
    bool stored = false;
    if (mapped) {
        // dataBytes must not exceed bufferBytes, or the copy runs past the mapped range.
        std::memcpy(mapped, data, static_cast<size_t>(dataBytes));
        // False means the store's contents were lost while mapped (GL says they are undefined).
        stored = gles::UnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
    }
    if (!stored)
        gles::BufferSubData(GL_ARRAY_BUFFER, 0, dataBytes, data);
    gles::BindBuffer(GL_ARRAY_BUFFER, 0);
}

void setQuadVertexAttribPointers()
{
    // The offsets are 0, 12 and 16 within a 24-byte stride. GL_TRUE scales the colour bytes to
    // 0..1.
    constexpr GLsizei stride = sizeof(V3F_C4B_T2F);
    gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, vertices)));
    gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, colors)));
    gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, texCoords)));
}

} // namespace engine
