#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <functional>
#include <memory>
#include <regex>
#include <thread>

#include "engine/platform/ES2Renderer.h"

using engine::ES2Renderer;

namespace {

std::array<uint8_t, 4> readPixel(GLuint framebuffer, int x, int y)
{
    std::array<uint8_t, 4> px{};
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

struct FormatCase
{
    GLenum pixelFormat;
    GLenum depthFormat;
    int tolerance; // RGB565 quantises the colour
};

std::string formatName(const ::testing::TestParamInfo<FormatCase>& info)
{
    static const char* const names[] = {"RGB565Depth24Stencil8", "RGBA8NoDepth", "RGB565Depth24"};
    return names[info.index];
}

class OffscreenSurface : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(OffscreenSurface, DrawsIntoItsOwnFramebufferOfTheAskedFormats)
{
    const FormatCase c = GetParam();
    std::unique_ptr<ES2Renderer> r(ES2Renderer::createOffscreen(c.depthFormat, c.pixelFormat, false, 0));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->isOffscreen());
    EXPECT_NE(r->defaultFrameBuffer(), 0u) << "the screen is never assumed to be framebuffer 0";
    ASSERT_TRUE(r->resizeFromLayer(40, 30));
    EXPECT_EQ(r->backingWidth(), 40);
    EXPECT_EQ(r->backingHeight(), 30);

    glBindFramebuffer(GL_FRAMEBUFFER, r->defaultFrameBuffer());
    GLint red = 0, depth = 0, stencil = 0;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    EXPECT_EQ(red, c.pixelFormat == GL_RGB565 ? 5 : 8);
    EXPECT_EQ(depth, c.depthFormat == 0 ? 0 : 24);
    EXPECT_EQ(stencil, c.depthFormat == GL_DEPTH24_STENCIL8_OES ? 8 : 0);
    EXPECT_EQ(r->depthBuffer() != 0, c.depthFormat != 0);

    glViewport(0, 0, 40, 30);
    glClearColor(1.0f, 0.5f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 10, 10);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    r->present();

    auto inside = readPixel(r->defaultFrameBuffer(), 5, 5);
    auto outside = readPixel(r->defaultFrameBuffer(), 39, 29);
    EXPECT_NEAR(inside[2], 255, c.tolerance);
    EXPECT_NEAR(inside[0], 0, c.tolerance);
    EXPECT_NEAR(outside[0], 255, c.tolerance);
    EXPECT_NEAR(outside[1], 128, c.tolerance);
    EXPECT_NEAR(outside[2], 64, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, OffscreenSurface,
                         ::testing::Values(FormatCase{GL_RGB565, GL_DEPTH24_STENCIL8_OES, 9},
                                           FormatCase{GL_RGBA8_OES, 0, 1},
                                           FormatCase{GL_RGB565, GL_DEPTH_COMPONENT24_OES, 9}),
                         formatName);

TEST(ES2Renderer, ResizingKeepsTheFramebufferComplete)
{
    std::unique_ptr<ES2Renderer> r(ES2Renderer::createOffscreen(GL_DEPTH24_STENCIL8_OES, GL_RGB565, false, 0));
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->resizeFromLayer(16, 16));
    GLuint depth = r->depthBuffer();
    ASSERT_TRUE(r->resizeFromLayer(64, 128));
    EXPECT_EQ(r->depthBuffer(), depth) << "the depth buffer is made once and resized";
    glBindFramebuffer(GL_FRAMEBUFFER, r->defaultFrameBuffer());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(r->backingHeight(), 128);
    EXPECT_TRUE(std::regex_match(r->description(), std::regex("<ES2Renderer = [0-9A-F]{8} \\| size = 64x128>")))
        << r->description();
}

TEST(ES2Renderer, MultisamplingThatCannotBeHadIsDroppedNotFatal)
{
    std::unique_ptr<ES2Renderer> r(ES2Renderer::createOffscreen(0, GL_RGB565, true, 4));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->isMultiSampling());
    EXPECT_EQ(r->msaaFrameBuffer(), 0u);
    EXPECT_TRUE(r->resizeFromLayer(8, 8));
}

TEST(ES2Renderer, AnotherThreadWritesATextureThroughTheSharedContextOpener)
{
    std::unique_ptr<ES2Renderer> r(ES2Renderer::createOffscreen(0, GL_RGBA8_OES, false, 0));
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->resizeFromLayer(4, 4));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    const auto open = r->sharedContextOpener();
    ASSERT_TRUE(open);

    bool opened = false;
    std::thread writer([&] {
        const std::function<void()> close = open();
        opened = static_cast<bool>(close);
        if (!close)
            return;
        const uint8_t blue[4] = {0, 0, 255, 255};
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, blue);
        glFinish();
        close();
    });
    writer.join();
    ASSERT_TRUE(opened);

    // The surface's context is still this thread's, and sees the texture the other one wrote.
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glBindTexture(GL_TEXTURE_2D, texture);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    const auto px = readPixel(fbo, 0, 0);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[2], 255);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
}

TEST(ES2Renderer, TwoSurfacesKeepTheirOwnContexts)
{
    std::unique_ptr<ES2Renderer> a(ES2Renderer::createOffscreen(0, GL_RGBA8_OES, false, 0));
    std::unique_ptr<ES2Renderer> b(ES2Renderer::createOffscreen(0, GL_RGBA8_OES, false, 0));
    ASSERT_TRUE(a && b);
    a->makeCurrent();
    a->resizeFromLayer(4, 4);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    b->makeCurrent();
    b->resizeFromLayer(4, 4);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    b.reset();
    ASSERT_TRUE(a->makeCurrent());
    auto px = readPixel(a->defaultFrameBuffer(), 1, 1);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
}

} // namespace
