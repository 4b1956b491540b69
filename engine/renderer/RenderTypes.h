#pragma once

#include <GLES2/gl2.h>

#include "engine/base/Types.h"

namespace engine {

// Vertex formats shared by the renderer, the texture atlas and every node that draws.
// Their layouts are what GL is told through the attribute pointers, so they are fixed.

struct Vertex3F
{
    GLfloat x = 0.0f;
    GLfloat y = 0.0f;
    GLfloat z = 0.0f;

    Vertex3F() = default;
    Vertex3F(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}
};

struct Tex2F
{
    GLfloat u = 0.0f;
    GLfloat v = 0.0f;

    Tex2F() = default;
    Tex2F(float uu, float vv) : u(uu), v(vv) {}
};

// 24 bytes: position at 0, colour (four normalised bytes) at 12, texture coordinate at 16.
struct V3F_C4B_T2F
{
    Vertex3F vertices;
    Color4B colors;
    Tex2F texCoords;
};

// Corners in the order top-left, bottom-left, top-right, bottom-right.
struct V3F_C4B_T2F_Quad
{
    V3F_C4B_T2F tl;
    V3F_C4B_T2F bl;
    V3F_C4B_T2F tr;
    V3F_C4B_T2F br;
};

static_assert(sizeof(Vertex3F) == 12, "packed position");
static_assert(sizeof(Tex2F) == 8, "packed texture coordinate");
static_assert(sizeof(V3F_C4B_T2F) == 24, "vertex layout fed to GL");
static_assert(sizeof(V3F_C4B_T2F_Quad) == 96, "quad layout fed to GL");

// A source and a destination blend factor.
struct BlendFunc
{
    GLenum src;
    GLenum dst;

    static const BlendFunc DISABLE;                 // GL_ONE, GL_ZERO
    static const BlendFunc ALPHA_PREMULTIPLIED;     // GL_ONE, GL_ONE_MINUS_SRC_ALPHA
    static const BlendFunc ALPHA_NON_PREMULTIPLIED; // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
    static const BlendFunc ADDITIVE;                // GL_SRC_ALPHA, GL_ONE

    bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
    bool operator!=(const BlendFunc& o) const { return !(*this == o); }
};

} // namespace engine
