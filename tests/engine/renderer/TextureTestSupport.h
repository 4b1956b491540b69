#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

#include "tests/engine/renderer/RenderTestSupport.h"

namespace engine {
class Image;
class Texture2D;
} // namespace engine

namespace texture_test {

// Draws the whole texture over the whole framebuffer with its own default program and
// blending off, so every texel reaches the framebuffer as the sampler returns it. The top
// row of the image lands at the top of the framebuffer.
void drawFullScreen(const engine::Texture2D* texture);

// The centre of texel (column, row) of a width x height texture drawn by drawFullScreen, in
// GL's bottom-left framebuffer coordinates; rows count from the top of the image.
render_test::RGBA texelOnScreen(const engine_test::HeadlessGL& gl, int width, int height, int column, int row);

// The texture's level 0 read back exactly, through a framebuffer it is attached to, rows in
// upload order. Empty when GL cannot render into the texture's format.
std::vector<uint8_t> readTexture(const engine_test::HeadlessGL& gl, const engine::Texture2D* texture);

// Images for texture and writer tests (the caller releases them); a failed decode fails the
// test and still returns the empty image.
engine::Image* rawImage(int width, int height, const std::vector<uint8_t>& rgba, bool premultiplied = false);
engine::Image* decodedImage(const std::vector<uint8_t>& file);

// A texture parameter of the texture, read back from GL.
GLint texParameter(const engine::Texture2D* texture, GLenum name);

} // namespace texture_test
