#pragma once

#include <GLES2/gl2.h>

#include <sys/types.h>

#include "engine/base/Mat4.h"
#include "engine/renderer/RenderTypes.h"

namespace engine {

// Whether quads, given in world coordinates, sample their texture only at texel centres when
// drawn through `projection` into `viewport` (x, y, width, height): each quad lies on whole
// pixels and steps exactly one texel per pixel along the texture's axes (mirrored or turned a
// quarter is fine), from a texel corner. Linear filtering then returns each texel as it is,
// just as nearest filtering does, which costs the rasteriser far less. `texelsWide` and
// `texelsHigh` are the texture's size in texels.
bool quadsSampleTexelCentres(const V3F_C4B_T2F_Quad* quads, ssize_t count, const Mat4& projection,
                             const GLint viewport[4], float texelsWide, float texelsHigh);

} // namespace engine
