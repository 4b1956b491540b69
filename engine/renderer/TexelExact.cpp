/*
 * Decides whether a batch of quads maps each window pixel onto exactly one texel centre, so a
 * linear filter would return texels unchanged. quadsSampleTexelCentres rejects bad inputs and then
 * asks quadSamplesTexelCentres about each quad in turn. That check projects the four corners with
 * toWindow and confirms they form an axis-aligned rectangle on whole pixels. It then confirms the
 * texture coordinates step one texel per pixel, mirrored or turned, from a whole texel.
 */
#include "engine/renderer/TexelExact.h"

#include <cmath>

#include <glm/vec4.hpp>

namespace engine {

namespace {

// Far below what would move a filtered texel by one step of eight bits.
constexpr float kTolerance = 1.0f / 1024.0f;

bool near(float a, float b)
{
    // All tests share one absolute tolerance of 1/1024, in pixels or texels.
    return std::fabs(a - b) <= kTolerance;
}

bool whole(float a)
{
    return near(a, std::round(a));
}

struct Point2
{
    float x = 0.0f;
    float y = 0.0f;
};

// False under a projection that divides: only a flat one keeps texels and pixels in step.
bool toWindow(const Vertex3F& v, const Mat4& projection, const GLint viewport[4], Point2* out)
{
    const glm::vec4 clip = projection * glm::vec4(v.x, v.y, v.z, 1.0f);
    // A w other than 1 means a perspective divide, under which pixel spacing varies across the
    // quad; the negated comparison also rejects NaN.
    if (!(std::fabs(clip.w - 1.0f) <= 1e-6f))
        return false;
    // Viewport transform: clip x in [-1, 1] maps to [vx, vx + width], e.g. clip x 0 in an 800-wide
    // viewport at 0 lands at 400.
    out->x = static_cast<float>(viewport[0]) + (clip.x + 1.0f) * 0.5f * static_cast<float>(viewport[2]);
    out->y = static_cast<float>(viewport[1]) + (clip.y + 1.0f) * 0.5f * static_cast<float>(viewport[3]);
    return std::isfinite(out->x) && std::isfinite(out->y);
}

bool quadSamplesTexelCentres(const V3F_C4B_T2F_Quad& q, const Mat4& projection, const GLint viewport[4],
                             float texelsWide, float texelsHigh)
{
    Point2 bl, br, tl, tr;
    if (!toWindow(q.bl.vertices, projection, viewport, &bl) || !toWindow(q.br.vertices, projection, viewport, &br) ||
        !toWindow(q.tl.vertices, projection, viewport, &tl) || !toWindow(q.tr.vertices, projection, viewport, &tr))
        return false;
    // Upright on whole pixels.
    if (!near(br.y, bl.y) || !near(tl.x, bl.x) || !near(tr.x, br.x) || !near(tr.y, tl.y))
        return false;
    // With the edge tests above, these four pin every corner to a whole pixel, so pixel centres
    // sit at half-integers.
    if (!whole(bl.x) || !whole(bl.y) || !whole(br.x) || !whole(tl.y))
        return false;
    const float width = br.x - bl.x;
    const float height = tl.y - bl.y;
    // Below half a pixel on either side the per-pixel steps would divide by a near-zero size.
    if (std::fabs(width) < 0.5f || std::fabs(height) < 0.5f)
        return false;

    // Texels stepped per pixel along the window's x and y.
    const float u0 = q.bl.texCoords.u * texelsWide;
    const float v0 = q.bl.texCoords.v * texelsHigh;
    // Example: a 64-texel-wide texture with u from 0 to 0.5 across a 32-pixel width gives u0 = 0
    // and ux = (32 - 0) / 32 = 1.
    const float ux = (q.br.texCoords.u * texelsWide - u0) / width;
    const float vx = (q.br.texCoords.v * texelsHigh - v0) / width;
    const float uy = (q.tl.texCoords.u * texelsWide - u0) / height;
    const float vy = (q.tl.texCoords.v * texelsHigh - v0) / height;
    const bool upright = near(std::fabs(ux), 1.0f) && near(vx, 0.0f) && near(uy, 0.0f) && near(std::fabs(vy), 1.0f);
    // A quarter turn swaps the axes: texture u changes along window y and v along x.
    const bool turned = near(ux, 0.0f) && near(std::fabs(vx), 1.0f) && near(std::fabs(uy), 1.0f) && near(vy, 0.0f);
    if (!upright && !turned)
        return false;
    // Starting on a texel corner with unit steps puts each pixel centre at a texel centre.
    if (!whole(u0) || !whole(v0))
        return false;
    // The fourth corner on the same map.
    return near(q.tr.texCoords.u * texelsWide, u0 + ux * width + uy * height) &&
           near(q.tr.texCoords.v * texelsHigh, v0 + vx * width + vy * height);
}

} // namespace

bool quadsSampleTexelCentres(const V3F_C4B_T2F_Quad* quads, ssize_t count, const Mat4& projection,
                             const GLint viewport[4], float texelsWide, float texelsHigh)
{
    // A texture size below 1 or NaN fails the negated tests, and an empty batch answers false.
    if (!quads || count <= 0 || !(texelsWide >= 1.0f) || !(texelsHigh >= 1.0f) || viewport[2] <= 0 ||
        viewport[3] <= 0)
        return false;
    for (ssize_t i = 0; i < count; ++i) {
        if (!quadSamplesTexelCentres(quads[i], projection, viewport, texelsWide, texelsHigh))
            return false;
    }
    return true;
}

} // namespace engine
