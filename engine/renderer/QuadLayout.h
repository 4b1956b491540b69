#pragma once

#include <GLES2/gl2.h>

#include <sys/types.h>

namespace engine {

// The GL side of the V3F_C4B_T2F_Quad layout, shared by the renderer's buffer and the
// texture atlases.

// Six indices per quad: 4i, 4i+1, 4i+2, 4i+3, 4i+2, 4i+1, that is the triangles
// (top-left, bottom-left, top-right) and (bottom-right, top-right, bottom-left).
void fillQuadIndices(GLushort* indices, ssize_t quadCount);

// Gives the array buffer fresh storage of `bufferBytes` (so GL need not wait for draws still
// reading the old one) and fills its first `dataBytes` from `data` through a write-only
// mapping, or a plain copy where mapping is unavailable. Leaves no array buffer bound.
void refillArrayBuffer(GLuint buffer, GLsizeiptr bufferBytes, const void* data, GLsizeiptr dataBytes);

// Points attribute slots 0 (position), 1 (colour) and 2 (texture coordinate) at the
// interleaved vertices of the bound array buffer.
void setQuadVertexAttribPointers();

} // namespace engine
