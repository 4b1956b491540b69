/*
 * Helpers for the renderer tests, built on a headless GL context of kSize by kSize pixels.
 * GLTest::SetUp creates the context, gathers the GPU configuration with vertex array objects on,
 * and resets the engine's state cache. It then loads a pixel projection, clears to black and
 * zeroes the GL call counters, so that tests count only their own calls; TearDown undoes all of
 * this in reverse. The free functions build textures and quads and watch glDrawElements through
 * the call observer. They record which buffers a draw used, so that tests can later check those
 * buffers were deleted.
 */
#include "tests/engine/renderer/RenderTestSupport.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/base/Configuration.h"
#include "engine/base/MatrixStack.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/ShaderCache.h"

namespace render_test {

// Splits the string on single spaces and drops every token containing "vertex_array_object", for
// example "GL_A GL_OES_vertex_array_object GL_B" gives "GL_A GL_B " with its trailing space; a
// null extension string yields an empty result.
std::string extensionsWithoutVAO()
{
    const GLubyte* raw = glGetString(GL_EXTENSIONS);
    std::string all = raw ? reinterpret_cast<const char*>(raw) : "";
    std::string kept;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(' ', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string name = all.substr(start, end - start);
        // Empty tokens, which come from doubled spaces, are skipped rather than kept as extra
        // spaces.
        if (!name.empty() && name.find("vertex_array_object") == std::string::npos)
            kept += name + " ";
        // Stepping past the space; after the last token end equals size, so start passes size and
        // the loop stops.
        start = end + 1;
    }
    return kept;
}

std::string bufferPathName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "WithVAO" : "WithoutVAO";
}

// The context must exist before anything that queries GL; the call counters are reset last so that
// setup's own calls are not counted.
void GLTest::SetUp()
{
    gl = std::make_unique<engine_test::HeadlessGL>(kSize, kSize);
    // A fatal assertion here only returns from SetUp, so derived fixtures check HasFatalFailure
    // before going on.
    ASSERT_TRUE(gl->ok()) << gl->error();
    useVAO(true);
    engine::GL::invalidateStateCache();
    loadPixelProjection();
    clear();
    engine::gles::resetCallCounts();
}

// The observer is detached first and the singletons are destroyed while the context still exists;
// the context goes last.
void GLTest::TearDown()
{
    engine::gles::setCallObserver(nullptr);
    engine::ShaderCache::destroyInstance();
    engine::Configuration::destroyInstance();
    engine::GL::invalidateStateCache();
    gl.reset();
}

void GLTest::useVAO(bool enabled)
{
    auto* configuration = engine::Configuration::getInstance();
    if (enabled) {
        configuration->clearGLExtensionsOverride();
    } else {
        const std::string extensions = extensionsWithoutVAO();
        configuration->overrideGLExtensions(extensions.c_str());
    }
    configuration->gatherGPUInfo();
    // Fails when the override did not take effect, and also when enabled is true on a GPU without
    // the extension.
    ASSERT_EQ(configuration->supportsShareableVAO(), enabled);
}

void GLTest::loadPixelProjection()
{
    engine::MatrixStack::setMode(engine::MatrixStack::Mode::PROJECTION);
    // Maps x and y from 0 to kSize onto the viewport, one unit per pixel with the origin at the
    // bottom-left; the mode is left at model-view for later loads.
    engine::MatrixStack::load(glm::ortho(0.0f, float(kSize), 0.0f, float(kSize), -1024.0f, 1024.0f));
    engine::MatrixStack::setMode(engine::MatrixStack::Mode::MODELVIEW);
}

void GLTest::clear(const RGBA& colour)
{
    gl->bindFramebuffer();
    glClearColor(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, colour[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Writes one byte per pixel for GL_ALPHA (the alpha) and GL_LUMINANCE (the red), and all four for
// any other format; pixels must hold width times height entries.
GLuint makeTexture(int width, int height, const std::vector<RGBA>& pixels, GLenum format)
{
    std::vector<uint8_t> bytes;
    for (const RGBA& p : pixels) {
        switch (format) {
        case GL_ALPHA:
            bytes.push_back(p[3]);
            break;
        case GL_LUMINANCE:
            bytes.push_back(p[0]);
            break;
        default:
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    // Through the state cache, so that its idea of unit 0 stays right.
    engine::GL::bindTexture2D(name);
    // Rows of one-byte texels need not be four-byte aligned; a 2x2 GL_ALPHA image has rows of 2
    // bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, format, GL_UNSIGNED_BYTE, bytes.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return name;
}

GLuint makeSolidTexture(const RGBA& colour)
{
    return makeTexture(1, 1, {colour});
}

void deleteTexture(GLuint name)
{
    engine::GL::deleteTexture(name);
}

engine::V3F_C4B_T2F_Quad makeQuad(float x, float y, float w, float h, engine::Color4B colour, float u0, float v0,
                                  float u1, float v1)
{
    engine::V3F_C4B_T2F_Quad quad;
    // The top corners carry v0 because y grows upward in the pixel projection, so the first
    // uploaded row lands at the top of the quad.
    quad.tl = {{x, y + h, 0.0f}, colour, {u0, v0}};
    quad.bl = {{x, y, 0.0f}, colour, {u0, v1}};
    quad.tr = {{x + w, y + h, 0.0f}, colour, {u1, v0}};
    quad.br = {{x + w, y, 0.0f}, colour, {u1, v1}};
    return quad;
}

engine::Mat4 translation(float x, float y)
{
    return glm::translate(engine::Mat4(1.0f), glm::vec3(x, y, 0.0f));
}

DrawBuffers captureDrawBuffers(const std::function<void()>& draw)
{
    // The observer is a plain function, so the capture goes through a static.
    static DrawBuffers* capture = nullptr;
    DrawBuffers buffers;
    capture = &buffers;
    engine::gles::setCallObserver([](engine::gles::Call call) {
        // Only the first glDrawElements is recorded, because the capture pointer is cleared after
        // it.
        if (call != engine::gles::Call::DrawElements || !capture)
            return;
        // The vertex buffer is the one bound to attribute 0 at the moment of the draw.
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &capture->vertexBuffer);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &capture->indexBuffer);
        // Stays 0 when the draw ran on the plain path without a VAO.
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING_OES, &capture->vao);
        capture = nullptr;
    });
    draw();
    engine::gles::setCallObserver(nullptr);
    // Cleared again in case draw() never reached glDrawElements, so the static never outlives the
    // local it points to.
    capture = nullptr;
    return buffers;
}

void expectDrawBuffersDeleted(const DrawBuffers& buffers, bool withVAO)
{
    EXPECT_FALSE(glIsBuffer(GLuint(buffers.vertexBuffer)));
    EXPECT_FALSE(glIsBuffer(GLuint(buffers.indexBuffer)));
    // Counts only since the last resetCallCounts, so the caller resets just before destroying the
    // owner.
    EXPECT_EQ(engine::gles::callCount(engine::gles::Call::DeleteVertexArrays), withVAO ? 1u : 0u);
    GLint bound = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING_OES, &bound);
    EXPECT_EQ(bound, 0);
}

} // namespace render_test
