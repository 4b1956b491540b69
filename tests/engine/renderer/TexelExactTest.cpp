/*
 * Runs engine::quadsSampleTexelCentres over a table of cases, each pairing a list of quads on a 16
 * x 16 texture with a projection, a viewport and the verdict expected. The helpers build an
 * upright quad, one whose texture region is turned a quarter, and a parallelogram. The loop
 * reports the case name with any mismatch.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <vector>

#include "engine/renderer/TexelExact.h"

using engine::V3F_C4B_T2F_Quad;

namespace {

// Texel positions are divided by this to get texture coordinates, so texel 8 becomes 0.5; the same
// value is also passed as the texture's width and height.
constexpr float kTexels = 16.0f; // a 16 x 16 texture

// A quad from (x, y) to (x + w, y + h) in world units, sampling texels (u0, v0)..(u1, v1).
V3F_C4B_T2F_Quad quad(float x, float y, float w, float h, float u0, float v0, float u1, float v1)
{
    V3F_C4B_T2F_Quad q;
    const engine::Color4B white(255, 255, 255, 255);
    // The top corners take v0 and the bottom ones v1, so texture rows run downward while world y
    // runs upward.
    q.tl = {{x, y + h, 0.0f}, white, {u0 / kTexels, v0 / kTexels}};
    q.bl = {{x, y, 0.0f}, white, {u0 / kTexels, v1 / kTexels}};
    q.tr = {{x + w, y + h, 0.0f}, white, {u1 / kTexels, v0 / kTexels}};
    q.br = {{x + w, y, 0.0f}, white, {u1 / kTexels, v1 / kTexels}};
    return q;
}

// The same region turned a quarter in the texture, as an atlas stores rotated frames.
V3F_C4B_T2F_Quad turned(float x, float y, float w, float h, float u0, float v0)
{
    V3F_C4B_T2F_Quad q = quad(x, y, w, h, 0, 0, 0, 0);
    q.tl.texCoords = {u0 / kTexels, v0 / kTexels};
    // Stepping from tl to tr advances v by w, and stepping down from tl to bl advances u by h;
    // turned(10, 20, 6, 4, 2, 3) thus reads u 2..6 and v 3..9.
    q.tr.texCoords = {u0 / kTexels, (v0 + w) / kTexels};
    q.bl.texCoords = {(u0 + h) / kTexels, v0 / kTexels};
    q.br.texCoords = {(u0 + h) / kTexels, (v0 + w) / kTexels};
    return q;
}

// A parallelogram: the fourth corner moved off the rectangle the other three make.
V3F_C4B_T2F_Quad skewed(float x, float y, float w, float h)
{
    V3F_C4B_T2F_Quad q = quad(x, y, w, h, 0, 0, w, h);
    q.tr.vertices.x += 1.0f;
    return q;
}

struct Case
{
    const char* name;
    std::vector<V3F_C4B_T2F_Quad> quads;
    engine::Mat4 projection;
    GLint viewport[4];
    bool exact;
};

TEST(TexelExact, OnlyQuadsOnWholePixelsSteppingOneTexelPerPixelFromATexelCornerQualify)
{
    // With the ortho range 0..100 on a 100-pixel viewport, one world unit is one pixel, so an
    // 8-unit quad sampling 8 texels steps one texel per pixel. On the 200-pixel viewport a unit is
    // two pixels, which is why only the 4-unit quad passes there.
    const engine::Mat4 flat = glm::ortho(0.0f, 100.0f, 0.0f, 100.0f, -1024.0f, 1024.0f);
    const engine::Mat4 deep = glm::perspective(1.0f, 1.0f, 0.1f, 100.0f);
    const Case cases[] = {
        {"upright", {quad(10, 20, 8, 8, 0, 0, 8, 8)}, flat, {0, 0, 100, 100}, true},
        {"offset into the texture", {quad(10, 20, 4, 6, 3, 5, 7, 11)}, flat, {0, 0, 100, 100}, true},
        {"mirrored", {quad(10, 20, 8, 8, 8, 0, 0, 8)}, flat, {0, 0, 100, 100}, true},
        {"turned a quarter", {turned(10, 20, 6, 4, 2, 3)}, flat, {0, 0, 100, 100}, true},
        {"within a thousandth of a pixel", {quad(10.0001f, 20, 8, 8, 0, 0, 8, 8)}, flat, {0, 0, 100, 100}, true},
        {"half a pixel off", {quad(10.5f, 20, 8, 8, 0, 0, 8, 8)}, flat, {0, 0, 100, 100}, false},
        {"a hundredth of a pixel off", {quad(10, 20.01f, 8, 8, 0, 0, 8, 8)}, flat, {0, 0, 100, 100}, false},
        {"half a texel in", {quad(10, 20, 8, 8, 0.5f, 0, 8.5f, 8)}, flat, {0, 0, 100, 100}, false},
        {"scaled up", {quad(10, 20, 16, 8, 0, 0, 8, 8)}, flat, {0, 0, 100, 100}, false},
        {"through a viewport twice the size", {quad(10, 20, 8, 8, 0, 0, 8, 8)}, flat, {0, 0, 200, 200}, false},
        {"half-size quad through a viewport twice the size", {quad(10, 20, 4, 4, 0, 0, 8, 8)}, flat, {0, 0, 200, 200},
         true},
        {"under a perspective", {quad(10, 20, 8, 8, 0, 0, 8, 8)}, deep, {0, 0, 100, 100}, false},
        {"skewed", {skewed(10, 20, 8, 8)}, flat, {0, 0, 100, 100}, false},
        {"one of two off", {quad(10, 20, 8, 8, 0, 0, 8, 8), quad(30.5f, 20, 8, 8, 0, 0, 8, 8)}, flat,
         {0, 0, 100, 100}, false},
        {"empty", {}, flat, {0, 0, 100, 100}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::quadsSampleTexelCentres(c.quads.data(), static_cast<ssize_t>(c.quads.size()), c.projection,
                                                  c.viewport, kTexels, kTexels),
                  c.exact)
            << c.name;
    }
}

} // namespace
