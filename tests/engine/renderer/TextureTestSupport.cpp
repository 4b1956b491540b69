/*
 * Helpers for texture tests: drawFullScreen paints a texture over the whole test framebuffer,
 * texelOnScreen finds the pixel where a given texel landed, readTexture copies level 0 back
 * through a temporary framebuffer, and the rest build images or query parameters. readTexture
 * binds the harness's own framebuffer again before returning, so later draws go to the same
 * target.
 */
#include "tests/engine/renderer/TextureTestSupport.h"

#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Texture2D.h"

namespace texture_test {

void drawFullScreen(const engine::Texture2D* texture)
{
    const float s = static_cast<float>(render_test::kSize);
    const GLfloat positions[] = {0, 0, 0, s, 0, 0, 0, s, 0, s, s, 0};
    // The bottom vertices take t = 1 and the top ones t = 0, which flips the texture so its first
    // uploaded row ends up at the top of the screen.
    const GLfloat texCoords[] = {0, 1, 1, 1, 0, 0, 1, 0};

    engine::GLProgram* program = texture->getGLProgram();
    program->use();
    program->setUniformsForBuiltins(engine::Mat4(1.0f));
    // GL_ONE, GL_ZERO replaces the destination outright, so neither earlier contents nor the
    // texel's alpha change the written colour.
    engine::GL::blendFunc(GL_ONE, GL_ZERO);
    engine::GL::bindTexture2D(texture->getName());
    engine::GL::enableVertexAttribs(engine::GL::VERTEX_ATTRIB_FLAG_POSITION | engine::GL::VERTEX_ATTRIB_FLAG_TEX_COORD);
    // With no array buffer bound, the attribute calls below read the local arrays directly; a
    // bound buffer would turn those pointers into offsets.
    engine::gles::BindBuffer(GL_ARRAY_BUFFER, 0);
    engine::gles::VertexAttribPointer(engine::GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0, positions);
    engine::gles::VertexAttribPointer(engine::GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    engine::gles::DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

render_test::RGBA texelOnScreen(const engine_test::HeadlessGL& gl, int width, int height, int column, int row)
{
    // Picks the middle of the texel's span: for width 4 on a 256-pixel target, column 1 covers
    // 64..127 and (2*1+1)*256/8 = 96.
    const int x = (2 * column + 1) * gl.width() / (2 * width);
    const int yFromTop = (2 * row + 1) * gl.height() / (2 * height);
    // yFromTop counts down from the top, so it is flipped into GL's bottom-up rows.
    return gl.pixel(x, gl.height() - 1 - yFromTop);
}

std::vector<uint8_t> readTexture(const engine_test::HeadlessGL& gl, const engine::Texture2D* texture)
{
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getName(), 0);
    std::vector<uint8_t> pixels;
    // An incomplete framebuffer leaves pixels empty, so the caller gets an empty result instead of
    // a read.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        pixels.resize(size_t(texture->getPixelsWide()) * size_t(texture->getPixelsHigh()) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, texture->getPixelsWide(), texture->getPixelsHigh(), GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
    }
    glDeleteFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer());
    return pixels;
}

engine::Image* rawImage(int width, int height, const std::vector<uint8_t>& rgba, bool premultiplied)
{
    auto* image = new engine::Image();
    // EXPECT_TRUE does not stop the test, so a failed init still returns the new image, which the
    // caller deletes.
    EXPECT_TRUE(image->initWithRawData(rgba.data(), ssize_t(rgba.size()), width, height, 8, premultiplied));
    return image;
}

engine::Image* decodedImage(const std::vector<uint8_t>& file)
{
    auto* image = new engine::Image();
    EXPECT_TRUE(image->initWithImageData(file.data(), ssize_t(file.size())));
    return image;
}

GLint texParameter(const engine::Texture2D* texture, GLenum name)
{
    engine::GL::bindTexture2D(texture->getName());
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

} // namespace texture_test
