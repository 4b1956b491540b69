#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/2d/LayerColor.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteBatchNode.h"
#include "engine/base/Configuration.h"
#include "engine/director/Director.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/base/MatrixStack.h"
#include "engine/base/SystemMemory.h"
#include "engine/director/StatsGlyphs.h"
#include "engine/platform/Application.h"
#include "engine/platform/DirectorCaller.h"
#include "engine/platform/GLView.h"
#include "engine/platform/MainScreen.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/RunLoop.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "tests/support/InstalledFileUtils.h"
#include "tests/support/TestEnvironment.h"

namespace {

using engine::Director;
using engine::Mat4;
using engine::MatrixStack;
using engine::Point;

constexpr float kDesignWidth = 680.0f;
constexpr float kDesignHeight = 1136.0f;

// Where the window's edges land in NDC under the perspective projection.
float edgeInNdc3D()
{
    return 1.1566f / (2.0f * std::tan(glm::radians(30.0f)));
}

// NDC of a point after the projection and model-view stacks.
glm::vec3 project(const glm::vec3& p)
{
    const glm::vec4 clip =
        MatrixStack::get(MatrixStack::Mode::PROJECTION) * MatrixStack::get(MatrixStack::Mode::MODELVIEW) * glm::vec4(p, 1.0f);
    return glm::vec3(clip) / clip.w;
}

// The director with a real GL view over a headless surface of half the design size in
// pixels, laid out at the game's design resolution of 680 x 1136 points (fixed height).
class DirectorViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine::MainScreen::Settings screen;
        screen.headless = true;
        screen.bounds = engine::Size(kDesignWidth / 2, kDesignHeight / 2);
        engine::MainScreen::configure(screen);

        director = Director::getInstance();
        director->setClock(&clock);
        glview = engine::GLView::create("test");
        ASSERT_NE(glview, nullptr);
        director->setOpenGLView(glview);
        glview->setDesignResolutionSize(kDesignWidth, kDesignHeight, engine::ResolutionPolicy::FIXED_HEIGHT);
        view = glview->getPlatformView();
        view->makeCurrent();
    }

    void TearDown() override
    {
        if (director) {
            director->end();
            director->mainLoop();
        }
        engine::RunLoop::destroyInstance();
    }

    void frame()
    {
        clock.advance(1.0 / 60.0);
        director->mainLoop();
    }

    // The view's framebuffer, filled with a colour the director never uses.
    void fillRed()
    {
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 1); // the director's clear colour, as it set it
    }

    std::array<uint8_t, 4> centrePixel()
    {
        int w = 0;
        int h = 0;
        const std::vector<uint8_t> pixels = view->readPixels(&w, &h);
        const size_t i = (static_cast<size_t>(h / 2) * w + w / 2) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }

    engine::ManualClock clock{50.0};
    Director* director = nullptr;
    engine::GLView* glview = nullptr;
    engine::PlatformView* view = nullptr;
};

TEST_F(DirectorViewTest, InstallingTheViewSizesTheWindowAndSetsTheGlDefaults)
{
    EXPECT_TRUE(director->getWinSize().equals(engine::Size(kDesignWidth, kDesignHeight)));
    EXPECT_TRUE(director->getWinSizeInPixels().equals(engine::Size(kDesignWidth, kDesignHeight)));
    EXPECT_TRUE(director->getVisibleSize().equals(engine::Size(kDesignWidth, kDesignHeight)));
    EXPECT_TRUE(director->getVisibleOrigin().equals(Point::ZERO));
    EXPECT_TRUE(director->getEventDispatcher()->isEnabled());
    EXPECT_FALSE(engine::Configuration::getInstance()->getValue("gl.renderer").isNull())
        << "the GPU was queried when the view was installed";

    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    GLint blendSrc = 0;
    GLint blendDst = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrc);
    glGetIntegerv(GL_BLEND_DST_RGB, &blendDst);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(blendSrc, GL_ONE);
    EXPECT_EQ(blendDst, GL_ONE_MINUS_SRC_ALPHA);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(std::vector<float>(clear, clear + 4), (std::vector<float>{0, 0, 0, 1}));
    // The viewport covers the window: 680 x 1136 points at half a pixel per point.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 340, 568}));

    director->setContentScaleFactor(2.0f);
    EXPECT_TRUE(director->getWinSizeInPixels().equals(engine::Size(2 * kDesignWidth, 2 * kDesignHeight)));

    // The same view again changes nothing.
    director->setOpenGLView(glview);
    EXPECT_EQ(director->getOpenGLView(), glview);
}

// Decoders refuse a picture longer than any texture this GPU can hold before decoding it.
TEST_F(DirectorViewTest, InstallingTheViewBoundsDecodedImagesByTheLongestTextureSide)
{
    const int gpuSide = engine::Configuration::getInstance()->getMaxTextureSize();
    ASSERT_GT(gpuSide, 0);
    EXPECT_EQ(engine::Image::getMaxTextureSide(), gpuSide);
    const int side = std::min(gpuSide, engine::Image::kMaxSide);
    EXPECT_TRUE(engine::Image::isDecodableSize(side, 1));
    EXPECT_FALSE(engine::Image::isDecodableSize(side + 1, 1)) << "the GPU's side is " << gpuSide;
    engine::Image::setMaxTextureSide(0);
}

TEST_F(DirectorViewTest, PerspectiveProjectionForTheDesignHeight)
{
    ASSERT_EQ(director->getProjection(), Director::Projection::_3D);
    const float zeye = kDesignHeight / 1.1566f;
    const float w = kDesignWidth;
    const float h = kDesignHeight;
    const Mat4 expected = glm::perspective(glm::radians(60.0f), w / h, 10.0f, zeye + h / 2) *
                          glm::lookAt(glm::vec3(w / 2, h / 2, zeye), glm::vec3(w / 2, h / 2, 0), glm::vec3(0, 1, 0));
    const Mat4& projection = MatrixStack::get(MatrixStack::Mode::PROJECTION);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(projection[c][r], expected[c][r], 1e-5f) << c << "," << r;
    EXPECT_EQ(MatrixStack::get(MatrixStack::Mode::MODELVIEW), Mat4(1.0f));

    // The eye at z-eye = h / 1.1566 sees the window at z = 0 a hair smaller than the viewport
    // (a 60 degree view would need h / 1.1547): its corners sit at NDC +-1.1566 / (2 tan 30).
    const float edge = edgeInNdc3D();
    const glm::vec3 bottomLeft = project({0, 0, 0});
    const glm::vec3 topRight = project({w, h, 0});
    EXPECT_NEAR(bottomLeft.x, -edge, 1e-4f);
    EXPECT_NEAR(bottomLeft.y, -edge, 1e-4f);
    EXPECT_NEAR(topRight.x, edge, 1e-4f);
    EXPECT_NEAR(topRight.y, edge, 1e-4f);
    EXPECT_NEAR(edge, 1.001645f, 1e-6f);
    // The far plane lies half a window behind z = 0, the near plane 10 points from the eye.
    EXPECT_NEAR(project({w / 2, h / 2, -h / 2}).z, 1.0f, 1e-4f);
    EXPECT_NEAR(project({w / 2, h / 2, zeye - 10.0f}).z, -1.0f, 1e-4f);
}

TEST_F(DirectorViewTest, OrthographicProjection)
{
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(director->getProjection(), Director::Projection::_2D);
    EXPECT_EQ(MatrixStack::get(MatrixStack::Mode::PROJECTION),
              glm::ortho(0.0f, kDesignWidth, 0.0f, kDesignHeight, -1024.0f, 1024.0f));
    EXPECT_EQ(MatrixStack::get(MatrixStack::Mode::MODELVIEW), Mat4(1.0f));
    const glm::vec3 topRight = project({kDesignWidth, kDesignHeight, -1024.0f});
    EXPECT_NEAR(topRight.x, 1.0f, 1e-6f);
    EXPECT_NEAR(topRight.y, 1.0f, 1e-6f);
    EXPECT_NEAR(topRight.z, 1.0f, 1e-6f);

    // Custom leaves whatever is loaded.
    const Mat4 before = MatrixStack::get(MatrixStack::Mode::PROJECTION);
    director->setProjection(Director::Projection::CUSTOM);
    EXPECT_EQ(MatrixStack::get(MatrixStack::Mode::PROJECTION), before);
}

TEST_F(DirectorViewTest, ConvertToGLFlipsViewCoordinatesUnderBothProjections)
{
    // y flips about the window's middle; under the perspective the scale is the inverse of
    // the window's size in NDC, so the view's edges map a little inside the window.
    const std::vector<Point> viewPoints = {
        {0, 0}, {kDesignWidth / 2, kDesignHeight / 2}, {kDesignWidth, kDesignHeight}, {100, 200}};
    const Point centre(kDesignWidth / 2, kDesignHeight / 2);
    struct Projection
    {
        Director::Projection projection;
        float scale;
    };
    for (const Projection& p : {Projection{Director::Projection::_2D, 1.0f},
                                Projection{Director::Projection::_3D, 1.0f / edgeInNdc3D()}}) {
        director->setProjection(p.projection);
        for (const Point& v : viewPoints) {
            const Point expected(centre.x + (v.x - centre.x) * p.scale, centre.y - (v.y - centre.y) * p.scale);
            const Point gl = director->convertToGL(v);
            EXPECT_NEAR(gl.x, expected.x, 0.01f) << static_cast<int>(p.projection) << " (" << v.x << "," << v.y << ")";
            EXPECT_NEAR(gl.y, expected.y, 0.01f) << static_cast<int>(p.projection) << " (" << v.x << "," << v.y << ")";
        }
    }
    // The corner cases of the orthographic projection, spelled out.
    director->setProjection(Director::Projection::_2D);
    EXPECT_TRUE(director->convertToGL(Point(0, 0)).equals(Point(0, kDesignHeight)));
    EXPECT_NEAR(director->convertToGL(Point(kDesignWidth, kDesignHeight)).y, 0.0f, 1e-3f);
    // In 3D the top-left corner lands 0.16 % inside the window.
    director->setProjection(Director::Projection::_3D);
    EXPECT_NEAR(director->convertToGL(Point(0, 0)).x, 0.558f, 0.01f);
    EXPECT_NEAR(director->convertToGL(Point(0, 0)).y, kDesignHeight - 0.933f, 0.01f);
}

TEST_F(DirectorViewTest, FramesClearTheSurfaceAndSkippedOrStoppedFramesLeaveIt)
{
    auto* scene = engine::Scene::create();
    director->runWithScene(scene);

    fillRed();
    frame(); // first pass after starting: nothing drawn
    EXPECT_EQ(centrePixel(), (std::array<uint8_t, 4>{255, 0, 0, 255}));

    view->setFrameCaptureEnabled(true);
    frame();
    EXPECT_EQ(centrePixel(), (std::array<uint8_t, 4>{0, 0, 0, 255})) << "a drawn frame starts from the clear";
    EXPECT_EQ(view->capturedWidth(), 340) << "and is presented";
    EXPECT_EQ(director->getRunningScene(), scene);

    static_cast<engine::DisplayLinkDirector*>(director)->stopAnimation();
    fillRed();
    frame();
    EXPECT_EQ(centrePixel(), (std::array<uint8_t, 4>{255, 0, 0, 255})) << "a stopped director draws nothing";
}

// A design shown whole on a wider surface leaves bars beside it: they take the clear colour
// the game chose, and keep it when the view is laid out anew.
TEST_F(DirectorViewTest, TheChosenClearColourFillsTheBarsBesideAShownDesign)
{
    auto* scene = engine::Scene::create();
    scene->addChild(engine::LayerColor::create(engine::Color4B(0, 0, 255, 255)));
    director->runWithScene(scene);
    director->setClearColor(engine::Color4F(0, 1, 0, 1));
    view->setFrameSize(kDesignWidth, kDesignHeight / 2); // twice as wide as the design's shape
    glview->setDesignResolutionSize(kDesignWidth, kDesignHeight, engine::ResolutionPolicy::SHOW_ALL);
    frame();
    frame();
    int w = 0;
    int h = 0;
    const std::vector<uint8_t> pixels = view->readPixels(&w, &h);
    ASSERT_EQ(w, 680);
    auto at = [&](int x) {
        const size_t i = (static_cast<size_t>(h / 2) * w + x) * 4;
        return std::array<uint8_t, 4>{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    };
    for (int x : {0, 165, 680 - 166, 679})
        EXPECT_EQ(at(x), (std::array<uint8_t, 4>{0, 255, 0, 255})) << "bar at " << x;
    for (int x : {175, 340, 680 - 176})
        EXPECT_EQ(at(x), (std::array<uint8_t, 4>{0, 0, 255, 255})) << "design at " << x;
}

// A popup's dimming darkens the whole window, bars included, when its layer is marked so and
// covers the design; any other layer keeps to the design and leaves the bars their colour.
TEST_F(DirectorViewTest, AColourLayerMarkedToCoverTheWindowDarkensTheBarsToo)
{
    struct Case
    {
        const char* name;
        engine::Color4B colour;
        bool coversWindow;
        float width; // of the layer from the design's left edge, in design points
        uint8_t bar;    // the grey of the bars afterwards, over a white clear colour
        uint8_t design; // the grey in the design's middle
    };
    const Case cases[] = {
        {"translucent dimming, marked", engine::Color4B(0, 0, 0, 120), true, kDesignWidth, 135, 135},
        {"translucent dimming, not marked", engine::Color4B(0, 0, 0, 120), false, kDesignWidth, 255, 135},
        {"marked, but only part of the design", engine::Color4B(0, 0, 0, 120), true, kDesignWidth / 2, 255, 255},
        {"opaque, marked", engine::Color4B(64, 64, 64, 255), true, kDesignWidth, 64, 64},
        {"opaque, not marked", engine::Color4B(64, 64, 64, 255), false, kDesignWidth, 255, 64},
    };
    view->setFrameSize(kDesignWidth, kDesignHeight / 2); // twice as wide as the design's shape
    glview->setDesignResolutionSize(kDesignWidth, kDesignHeight, engine::ResolutionPolicy::SHOW_ALL);
    director->setClearColor(engine::Color4F(1, 1, 1, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* scene = engine::Scene::create();
        auto* layer = engine::LayerColor::create(c.colour, c.width, kDesignHeight);
        layer->setCoversWindow(c.coversWindow);
        scene->addChild(layer);
        director->replaceScene(scene);
        frame();
        frame();
        int w = 0;
        int h = 0;
        const std::vector<uint8_t> pixels = view->readPixels(&w, &h);
        ASSERT_EQ(w, 680);
        auto grey = [&](int x, int y) {
            const size_t i = (static_cast<size_t>(y) * w + x) * 4;
            return static_cast<int>(pixels[i + 1]);
        };
        for (int x : {0, 165, 680 - 166, 679})
            for (int y : {0, h / 2, h - 1})
                EXPECT_NEAR(grey(x, y), c.bar, 2) << "bar at " << x << "," << y;
        EXPECT_NEAR(grey(340 + 20, h / 2), c.design, 2) << "design";
        // The design area is the viewport again for whatever draws next.
        GLint port[4] = {};
        glGetIntegerv(GL_VIEWPORT, port);
        EXPECT_EQ(port[0], 170);
        EXPECT_EQ(port[2], 340);
    }
}

TEST_F(DirectorViewTest, TheVisitQueuesCommandsThatTheRendererDraws)
{
    auto* scene = engine::Scene::create();
    // A green layer over the lower half of the window.
    scene->addChild(engine::LayerColor::create(engine::Color4B(0, 255, 0, 255), kDesignWidth, kDesignHeight / 2));
    director->runWithScene(scene);
    ASSERT_NE(director->getRenderer(), nullptr);
    EXPECT_TRUE(director->getRenderer()->isGLViewAssigned()) << "installing the view prepared the renderer";

    frame();
    frame();
    int w = 0;
    int h = 0;
    const std::vector<uint8_t> pixels = view->readPixels(&w, &h); // top row first
    auto at = [&](int x, int y) {
        const size_t i = (static_cast<size_t>(y) * w + x) * 4;
        return std::array<uint8_t, 4>{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    };
    EXPECT_EQ(at(w / 2, h * 3 / 4), (std::array<uint8_t, 4>{0, 255, 0, 255})) << "lower half: the layer";
    EXPECT_EQ(at(w / 2, h / 4), (std::array<uint8_t, 4>{0, 0, 0, 255})) << "upper half: the clear colour";
    EXPECT_GE(director->getRenderer()->getDrawnBatches(), 1);
}

TEST_F(DirectorViewTest, AFrameThatCompiledShadersReleasesTheCompilerAndALaterSceneStillCompilesAndDraws)
{
    using engine::gles::Call;
    engine::GLProgram::releaseCompiler(); // whatever setting up the view compiled
    director->runWithScene(engine::Scene::create());
    frame();
    frame(); // the renderer builds its own programs
    frame();
    engine::gles::resetCallCounts();
    frame();
    EXPECT_EQ(engine::gles::callCount(Call::ReleaseShaderCompiler), 0u) << "nothing was compiled";

    // A scene whose layer builds its program: the compiler goes once a frame has been shown.
    auto* green = engine::Scene::create();
    green->addChild(engine::LayerColor::create(engine::Color4B(0, 255, 0, 255), kDesignWidth, kDesignHeight));
    director->replaceScene(green);
    frame();
    EXPECT_EQ(centrePixel(), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    frame();
    EXPECT_EQ(engine::gles::callCount(Call::ReleaseShaderCompiler), 1u);
    frame();
    EXPECT_EQ(engine::gles::callCount(Call::ReleaseShaderCompiler), 1u) << "nothing new was compiled";

    // A sprite batch needs a program nothing has built yet: compiled after the release.
    const uint8_t blue[4] = {0, 0, 255, 255};
    auto* texture = new engine::Texture2D();
    ASSERT_TRUE(texture->initWithData(blue, sizeof(blue), engine::PixelFormat::RGBA8888, 1, 1, engine::Size(1, 1)));
    auto* batch = engine::SpriteBatchNode::createWithTexture(texture, 1);
    auto* sprite = engine::Sprite::createWithTexture(texture);
    texture->release();
    sprite->setScale(kDesignWidth, kDesignHeight);
    sprite->setPosition(Point(kDesignWidth / 2, kDesignHeight / 2));
    batch->addChild(sprite);
    auto* spriteScene = engine::Scene::create();
    spriteScene->addChild(batch);
    director->replaceScene(spriteScene);
    frame();
    EXPECT_EQ(centrePixel(), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    frame();
    EXPECT_EQ(engine::gles::callCount(Call::ReleaseShaderCompiler), 2u);
}

TEST_F(DirectorViewTest, ShowingStatisticsRegistersTheirGlyphTexture)
{
    director->setDisplayStats(true);
    frame();
    frame();
    engine::Texture2D* glyphs = director->getTextureCache()->getTextureForKey("/engine_fps_images");
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(glyphs->getPixelFormat(), engine::Texture2D::PixelFormat::RGBA4444);
    EXPECT_EQ(glyphs->getPixelsWide(), 999);
    EXPECT_EQ(glyphs->getPixelsHigh(), 54);
    EXPECT_EQ(engine::Texture2D::getDefaultAlphaPixelFormat(), engine::Texture2D::PixelFormat::RGBA8888)
        << "the default format is restored";

    // A new design resolution rebuilds it.
    glview->setDesignResolutionSize(kDesignWidth, kDesignHeight, engine::ResolutionPolicy::SHOW_ALL);
    EXPECT_NE(director->getTextureCache()->getTextureForKey("/engine_fps_images"), nullptr);
}

TEST(StatsGlyphsTest, CharactersFromTheFullStopUpwardInTwelveByThirtyTwoCells)
{
    auto* image = new engine::Image();
    ASSERT_TRUE(image->initWithImageData(engine::kStatsGlyphsPng, static_cast<ssize_t>(engine::kStatsGlyphsPngSize)));
    ASSERT_EQ(image->getWidth(), 999);
    ASSERT_EQ(image->getHeight(), 54);
    ASSERT_EQ(image->getDataLen(), 999 * 54 * 4);
    auto inkIn = [&](int cell) {
        int ink = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = cell * 12; x < cell * 12 + 12 && x < 999; ++x)
                ink += image->getData()[(static_cast<size_t>(y) * 999 + x) * 4 + 3] > 128 ? 1 : 0;
        return ink;
    };
    // Every character the labels show has a glyph in its cell.
    for (char c : std::string("0123456789./:GLcalsver"))
        EXPECT_GT(inkIn(c - '.'), 0) << c;
    // '1' has less ink than '8'; past '~' the cells are empty.
    EXPECT_LT(inkIn('1' - '.'), inkIn('8' - '.'));
    EXPECT_EQ(inkIn('~' - '.' + 1), 0);
    image->release();
}

TEST_F(DirectorViewTest, PurgeEndsTheView)
{
    director->runWithScene(engine::Scene::create());
    frame();
    frame();
    director->end();
    director->mainLoop();
    director = nullptr;
    EXPECT_FALSE(engine::DirectorCaller::hasSharedInstance());
    // The GL state cache was forgotten, and with it the matrix stacks.
    EXPECT_EQ(MatrixStack::get(MatrixStack::Mode::PROJECTION), Mat4(1.0f));
    // The next director starts without a view; nothing of the old one leaks (LeakSanitizer).
    EXPECT_EQ(Director::getInstance()->getOpenGLView(), nullptr);
    Director::getInstance()->end();
    Director::getInstance()->mainLoop();
}

// The display link's callback purges the director, deleting it and its view while the link
// is still calling: nothing may be touched afterwards (AddressSanitizer watches).
TEST_F(DirectorViewTest, EndThroughTheDisplayLinkPurgesInsideItsCallback)
{
    struct App : engine::Application
    {
        bool applicationDidFinishLaunching() override { return true; }
        void applicationDidEnterBackground() override {}
        void applicationWillEnterForeground() override {}
    } app;
    engine::RunLoop* loop = engine::RunLoop::getInstance();
    loop->setStepped(true);

    auto* scene = engine::Scene::create();
    director->runWithScene(scene); // starts the display link through the application
    ASSERT_TRUE(engine::DirectorCaller::hasSharedInstance());
    loop->step(2);
    ASSERT_EQ(director->getRunningScene(), scene);
    const unsigned int frames = director->getTotalFrames();
    loop->step(3);
    EXPECT_EQ(director->getTotalFrames(), frames + 3) << "one frame per refresh at 1/60 s";

    director->end();
    loop->step(1);
    director = nullptr;
    EXPECT_FALSE(engine::DirectorCaller::hasSharedInstance());
    EXPECT_EQ(loop->refreshTargetCount(), 0u) << "the link left the run loop";
    loop->step(3); // nothing is called any more
}

// File lookup that holds reads of one path until let go, and records whether it was destroyed
// with a read still running through it.
class HeldReadFileUtils : public engine_test::InstalledFileUtils<HeldReadFileUtils>
{
public:
    ~HeldReadFileUtils() override
    {
        std::unique_lock<std::mutex> lock(_mutex);
        s_destroyedWhileReading = _reading > 0;
        // Let a read still here finish while this object is whole, so the test itself stays defined.
        _held.clear();
        _changed.notify_all();
        _changed.wait(lock, [&] { return _reading == 0; });
    }

    engine::Data getDataFromFile(const std::string& filename) override
    {
        {
            std::unique_lock<std::mutex> lock(_mutex);
            ++_reading;
            ++_begun;
            _changed.notify_all();
            _changed.wait(lock, [&] { return filename != _held; });
        }
        engine::Data data = FileUtilsLinux::getDataFromFile(filename);
        std::lock_guard<std::mutex> lock(_mutex);
        --_reading;
        _changed.notify_all();
        return data;
    }

    static void hold(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _held = path;
        _begun = 0;
    }

    static void letGo()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _held.clear();
        _changed.notify_all();
    }

    static bool waitForRead()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(30), [&] { return _begun > 0; });
    }

    static std::atomic<bool> s_destroyedWhileReading;

private:
    // Shared by the whole test, so letting go stays safe whenever the object went.
    static inline std::mutex _mutex;
    static inline std::condition_variable _changed;
    static inline std::string _held;
    static inline int _reading = 0;
    static inline int _begun = 0;
};

std::atomic<bool> HeldReadFileUtils::s_destroyedWhileReading{false};

// A read-ahead still reading when the director is purged is waited for before the file utility
// it reads through goes (the game prefetches its sheet at start-up; a player may quit at once).
TEST_F(DirectorViewTest, PurgeWaitsForAReadAheadBeforeTheFileUtilityGoes)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("readahead");
    std::ofstream(dir + "/sheet.png", std::ios::binary) << "not really a picture";
    engine::FileUtilsLinux::setResourceRootOverride(dir);
    HeldReadFileUtils* files = HeldReadFileUtils::install();
    ASSERT_NE(files, nullptr);
    HeldReadFileUtils::s_destroyedWhileReading = false;
    HeldReadFileUtils::hold(dir + "/sheet.png");

    director->runWithScene(engine::Scene::create());
    frame();
    director->getTextureCache()->prefetchImage("sheet.png");
    ASSERT_TRUE(HeldReadFileUtils::waitForRead());

    // The read is let go a while after the purge starts: a purge that waits for it finishes
    // either way; one that does not destroys the file utility under it first.
    std::thread letGo([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        HeldReadFileUtils::letGo();
    });
    director->end();
    director->mainLoop();
    director = nullptr;
    letGo.join();
    engine::FileUtilsLinux::setResourceRootOverride("");
    EXPECT_FALSE(HeldReadFileUtils::s_destroyedWhileReading) << "the file utility went with a read in flight";
    engine::FileUtils::destroyInstance();
}

} // namespace
