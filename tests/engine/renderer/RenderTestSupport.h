#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Mat4.h"
#include "engine/renderer/RenderTypes.h"
#include "tests/support/HeadlessGL.h"

// Shared fixture pieces for the renderer tests: a real GLES2 context with the engine's
// caches reset, orthographic pixel-space projection, and small textures and quads.
namespace render_test {

using engine_test::RGBA;

constexpr int kSize = 64;
constexpr RGBA kBlack = {0, 0, 0, 255};

// The GL extension string with the vertex-array-object extension removed, so that the
// plain path can be exercised on a GPU that has it.
std::string extensionsWithoutVAO();

// Names the cases of a test run on both buffer paths (parameter true: with vertex array objects).
std::string bufferPathName(const ::testing::TestParamInfo<bool>& info);

// Creates the context, gathers the GPU facts (with or without VAOs), resets the state cache
// and the GL call counters, and loads a projection of one unit per pixel, origin bottom-left.
class GLTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Re-gathers the configuration with or without shareable VAOs.
    void useVAO(bool enabled);
    void loadPixelProjection();
    void clear(const RGBA& colour = kBlack);

    RGBA pixel(int x, int y) const { return gl->pixel(x, y); }

    std::unique_ptr<engine_test::HeadlessGL> gl;
};

// A texture of w x h pixels (rows from the top of the image), nearest filtering.
GLuint makeTexture(int width, int height, const std::vector<RGBA>& pixels, GLenum format = GL_RGBA);
GLuint makeSolidTexture(const RGBA& colour);
void deleteTexture(GLuint name);

// An axis-aligned quad from (x, y) to (x + w, y + h) with one colour; texture v grows
// downward from the top of the image.
engine::V3F_C4B_T2F_Quad makeQuad(float x, float y, float w, float h, engine::Color4B colour,
                                  float u0 = 0.0f, float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f);

// Model-view of a translation.
engine::Mat4 translation(float x, float y);

// The GL objects a draw reads from, taken at its first glDrawElements.
struct DrawBuffers
{
    GLint vertexBuffer = 0;
    GLint indexBuffer = 0;
    GLint vao = 0;
};
DrawBuffers captureDrawBuffers(const std::function<void()>& draw);

// Deleting whatever drew `buffers` removed both buffers, deleted a VAO exactly when one was
// used (counted since the last call-count reset), and left VAO 0 bound.
void expectDrawBuffersDeleted(const DrawBuffers& buffers, bool withVAO);

} // namespace render_test

#define EXPECT_PIXEL_NEAR(actual, expected, tolerance)                                             \
    EXPECT_TRUE(engine_test::colorNear((actual), (expected), (tolerance)))                         \
        << "got " << engine_test::toString(actual) << ", want " << engine_test::toString(expected)
