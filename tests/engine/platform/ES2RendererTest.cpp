#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <SDL.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <thread>
#include <utility>

#include "engine/platform/ES2Renderer.h"
#include "tests/support/HeadlessGL.h"

using engine::ES2Renderer;
using engine_test::DrawnFence;
using engine_test::drawAHeavyFrame;

namespace {

std::array<uint8_t, 4> readPixel(GLuint framebuffer, int x, int y)
{
    std::array<uint8_t, 4> px{};
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

// The first texel of a texture written by another context, read through this one: blue.
void expectFirstTexelBlue(GLuint texture)
{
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
}

// Writes one blue texel into `texture` from a thread of its own, through a context the opener
// opens there; false when it opened none.
bool writeBlueOnAnotherThread(const std::function<std::function<void()>()>& open, GLuint texture)
{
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
    return opened;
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

    ASSERT_TRUE(writeBlueOnAnotherThread(open, texture));

    // The surface's context is still this thread's, and sees the texture the other one wrote.
    expectFirstTexelBlue(texture);
    glDeleteTextures(1, &texture);
}

// Asked for, a context sharing the surface's objects is made while the surface is set up; the
// first opener takes it (on its own thread: it is current there and writes what the surface
// sees), later openers make their own. Not asked for, none is made. One never taken goes with
// its surface.
TEST(ES2Renderer, ASharedContextAskedForAheadIsTakenByTheFirstOpener)
{
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "asked for ahead" : "not asked for");
        std::unique_ptr<ES2Renderer> r(ES2Renderer::createOffscreen(0, GL_RGBA8_OES, false, 0, ahead));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->hasSharedContextAhead(), ahead);
        ASSERT_TRUE(r->resizeFromLayer(4, 4));
        const auto open = r->sharedContextOpener();
        ASSERT_TRUE(open);
        GLuint textures[2] = {0, 0};
        glGenTextures(2, textures);

        // Opens a context through the opener on the calling thread and writes blue into texture i.
        EGLContext used[2] = {EGL_NO_CONTEXT, EGL_NO_CONTEXT};
        auto openAndWrite = [&](int i) -> std::function<void()> {
            std::function<void()> close = open();
            if (!close)
                return {};
            used[i] = eglGetCurrentContext();
            const uint8_t blue[4] = {0, 0, 255, 255};
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, blue);
            glFinish();
            return close;
        };
        // Both contexts are open at once, so that they are surely two.
        std::promise<void> firstOpen, secondClosed;
        std::thread first([&] {
            const std::function<void()> close = openAndWrite(0);
            firstOpen.set_value();
            secondClosed.get_future().wait();
            if (close)
                close();
        });
        firstOpen.get_future().wait();
        EXPECT_FALSE(r->hasSharedContextAhead()) << "taken by the first opener";
        std::thread second([&] {
            if (const std::function<void()> close = openAndWrite(1))
                close();
            secondClosed.set_value();
        });
        second.join();
        first.join();
        ASSERT_NE(used[0], EGL_NO_CONTEXT);
        ASSERT_NE(used[1], EGL_NO_CONTEXT);
        EXPECT_NE(used[0], used[1]) << "the second opener makes its own";

        for (GLuint texture : textures)
            expectFirstTexelBlue(texture);
        glDeleteTextures(2, textures);
    }
    std::unique_ptr<ES2Renderer> untaken(ES2Renderer::createOffscreen(0, GL_RGBA8_OES, false, 0, true));
    ASSERT_TRUE(untaken);
    EXPECT_TRUE(untaken->hasSharedContextAhead());
    untaken.reset();
    std::unique_ptr<ES2Renderer> after(ES2Renderer::createOffscreen(0, GL_RGBA8_OES, false, 0));
    ASSERT_TRUE(after) << "the display is still usable";
    EXPECT_TRUE(after->makeCurrent());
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

enum class Surface
{
    Framebuffer,
    WindowOnTheOffscreenDriver,
};

std::string surfaceName(const ::testing::TestParamInfo<Surface>& info)
{
    return info.param == Surface::Framebuffer ? "Framebuffer" : "WindowOnTheOffscreenDriver";
}

// A surface of the kind the test names, its context current.
class SurfaceOfEachKind : public ::testing::TestWithParam<Surface>
{
protected:
    // Opens the surface anew, the one before (its renderer already gone) closed.
    void open(int size, bool sharedContextAhead = false)
    {
        renderer.reset();
        if (GetParam() == Surface::Framebuffer) {
            renderer.reset(ES2Renderer::createOffscreen(0, GL_RGBA8_OES, false, 0, sharedContextAhead));
        } else {
            if (!video) {
                setenv("SDL_VIDEODRIVER", "offscreen", 1);
                ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
                video = true;
            }
            if (window)
                SDL_DestroyWindow(window);
            ES2Renderer::setWindowAttributes(0, GL_RGBA8_OES);
            window = SDL_CreateWindow("t", 0, 0, size, size, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            ASSERT_TRUE(window) << SDL_GetError();
            renderer.reset(ES2Renderer::createForWindow(window, 0, GL_RGBA8_OES, false, 0, sharedContextAhead));
        }
        ASSERT_TRUE(renderer);
        ASSERT_TRUE(renderer->resizeFromLayer(size, size));
    }

    void TearDown() override
    {
        renderer.reset();
        if (window)
            SDL_DestroyWindow(window);
        if (video)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    std::unique_ptr<ES2Renderer> renderer;
    SDL_Window* window = nullptr;
    bool video = false;
};

// A window's context (SDL's, made through EGL on this driver) lends its objects to a loader
// thread as the framebuffer's does: the context asked for ahead is there for the first opener,
// and a texture written through it is the surface's.
TEST_P(SurfaceOfEachKind, AnotherThreadWritesATextureTheSurfaceSees)
{
    ASSERT_NO_FATAL_FAILURE(open(4, true));
    EXPECT_TRUE(renderer->hasSharedContextAhead());
    const auto opener = renderer->sharedContextOpener();
    ASSERT_TRUE(opener) << "the surface lends no context";
    GLuint texture = 0;
    glGenTextures(1, &texture);
    ASSERT_TRUE(writeBlueOnAnotherThread(opener, texture));
    EXPECT_FALSE(renderer->hasSharedContextAhead()) << "the opener took the one made ahead";
    expectFirstTexelBlue(texture);
    glDeleteTextures(1, &texture);
}

// Asked for ahead, the surface also readies the driver's shader compiler from a context of its
// own, which it keeps until the first frame is presented and no longer: the first screen's
// programs find the compiler ready, and later frames hold no extra context.
TEST_P(SurfaceOfEachKind, KeepsTheContextThatReadiedTheCompilerUntilTheFirstFrame)
{
    ASSERT_NO_FATAL_FAILURE(open(4, true));
    EXPECT_TRUE(renderer->keepsCompilerContext());
    GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const char* source = "precision mediump float;\nvoid main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n";
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    EXPECT_EQ(compiled, GL_TRUE) << "the surface's own context compiles beside it";
    glDeleteShader(shader);
    EXPECT_TRUE(renderer->keepsCompilerContext());
    renderer->present();
    EXPECT_FALSE(renderer->keepsCompilerContext()) << "kept past the first frame";
    renderer->present();

    ASSERT_NO_FATAL_FAILURE(open(4));
    EXPECT_FALSE(renderer->keepsCompilerContext()) << "made though not asked for";
}

// One made ahead that nobody takes goes with its surface, and the surface still closes cleanly.
TEST_P(SurfaceOfEachKind, AContextMadeAheadAndNeverTakenGoesWithTheSurface)
{
    ASSERT_NO_FATAL_FAILURE(open(4, true));
    EXPECT_TRUE(renderer->hasSharedContextAhead());
    renderer.reset();
    ASSERT_NO_FATAL_FAILURE(open(4));
    EXPECT_TRUE(renderer->makeCurrent());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SurfaceOfEachKind,
                         ::testing::Values(Surface::Framebuffer, Surface::WindowOnTheOffscreenDriver), surfaceName);

class SurfaceShowingNothing : public SurfaceOfEachKind
{
protected:
    static constexpr int kSize = 1024;
};

// A surface nobody looks at has no swap that waits for the frame: left alone, the driver queues
// frame after frame, each holding its memory. A presented frame is drawn by the time the next
// one begins, while the updates before that run beside its drawing.
TEST_P(SurfaceShowingNothing, APresentedFrameIsDrawnOnceTheNextOneBegins)
{
    ASSERT_NO_FATAL_FAILURE(open(kSize));
    drawAHeavyFrame(kSize);
    DrawnFence drawn;
    ASSERT_TRUE(drawn.ok());
    renderer->present();
    renderer->waitForPresentedFrame();
    EXPECT_TRUE(drawn.signalled()) << "the next frame began with the last one still being drawn";
}

// Presented again with no frame begun in between, the surface still keeps no more than one frame
// waiting to be drawn.
TEST_P(SurfaceShowingNothing, PresentingTwiceDrawsTheFirstFrame)
{
    ASSERT_NO_FATAL_FAILURE(open(kSize));
    drawAHeavyFrame(kSize);
    DrawnFence first;
    ASSERT_TRUE(first.ok());
    renderer->present();
    glClear(GL_COLOR_BUFFER_BIT);
    renderer->present();
    EXPECT_TRUE(first.signalled()) << "two frames were left waiting to be drawn";
}

INSTANTIATE_TEST_SUITE_P(Kinds, SurfaceShowingNothing,
                         ::testing::Values(Surface::Framebuffer, Surface::WindowOnTheOffscreenDriver), surfaceName);

} // namespace
