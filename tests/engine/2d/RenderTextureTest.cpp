/*
 * Checks RenderTexture end to end on a 64 × 64 window. It covers drawing a node tree into an
 * offscreen texture, reading it back as an Image with rows flipped or not, and saving PNGs once
 * the next frame renders. It also covers failing on an incomplete framebuffer or a zero size,
 * clearing, pixel size on a dense screen, auto draw, and the two-texture path some GPUs take. The
 * fixture builds on sprite_test::Stage, which supplies scene, director, glview, step, frame and
 * pixel. SetUp routes engine log lines into a static vector that logged searches. hold retains
 * objects into keep so TearDown can release them after unhooking the log sink.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/2d/DrawNode.h"
#include "engine/2d/LayerColor.h"
#include "engine/2d/RenderTexture.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/base/Configuration.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/director/Director.h"
#include "engine/platform/GLView.h"
#include "engine/platform/PlatformView.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Texture2D.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"

using namespace engine;
using sprite_test::RGBA;

namespace {

// A function-local static, so the captureless lambda given to setLogSink can reach it. SetUp
// clears it, so lines never carry from one test to the next.
std::vector<std::string>& logLines()
{
    static std::vector<std::string> lines;
    return lines;
}

bool logged(const std::string& text)
{
    // A substring match against every captured line, so a message can be found inside a longer
    // one.
    for (const std::string& line : logLines()) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// Exposes the full initialisation, which takes a depth-stencil format.
class ProbeRenderTexture : public RenderTexture
{
public:
    // Created with new and ended with release, so a test can call initWithWidthAndHeight with its
    // own depth-stencil format instead of going through create.
    ProbeRenderTexture() = default;
};

// RGBA at (x, y) of rows stored top first.
RGBA at(const std::vector<uint8_t>& pixels, int width, int x, int y)
{
    // Four bytes per pixel in row-major order: in a 64-wide buffer, (4, 0) starts at byte 16 and
    // (0, 1) at byte 256. The casts keep the multiplication in size_t.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

std::vector<uint8_t> imagePixels(Image* image)
{
    // Copies getDataLen bytes from getData, so the vector stays usable after the image is
    // released.
    return std::vector<uint8_t>(image->getData(), image->getData() + image->getDataLen());
}

// A 64 x 64 window, one point per pixel.
class RenderTextureTest : public sprite_test::Stage
{
protected:
    void SetUp() override
    {
        Stage::SetUp();
        logLines().clear();
        setLogSink([](const char* line) { logLines().push_back(line); });
    }

    // The sink goes first, so nothing logged while releasing held objects or tearing down the
    // stage lands in the vector.
    void TearDown() override
    {
        setLogSink(nullptr);
        for (Ref* held : keep)
            held->release();
        Stage::TearDown();
    }

    template <typename T>
    T* hold(T* object)
    {
        // The retain balances the release in TearDown, and keep records the object so it gets
        // exactly one.
        object->retain();
        keep.push_back(object);
        return object;
    }

    // Different at the top and the bottom, so a flipped picture shows: a red band along the
    // top, a blue square in the lower-left corner, a green dot and a yellow sprite.
    Node* makeContent()
    {
        // Only the container is held; the layers, dot and sprite hang off it as children.
        Node* content = hold(Node::create());
        LayerColor* band = LayerColor::create(Color4B(255, 0, 0, 255), 64, 16);
        // A 16-high band at y 48 of a 64-high y-up area covers the top 16 rows, which makes an
        // upside-down read obvious.
        band->setPosition(0, 48);
        content->addChild(band);
        LayerColor* corner = LayerColor::create(Color4B(0, 0, 255, 255), 16, 16);
        content->addChild(corner);
        DrawNode* dot = DrawNode::create();
        dot->drawDot(Point(44, 28), 6, Color4F::GREEN);
        content->addChild(dot);
        Texture2D* yellow = sprite_test::makeTexture("yellow8", 8, 8, sprite_test::solid(8, 8, {255, 255, 0, 255}));
        Sprite* sprite = Sprite::createWithTexture(yellow);
        sprite->setPosition(24, 28);
        content->addChild(sprite);
        return content;
    }

    // A render texture of the window's size with the content drawn into it this frame.
    RenderTexture* renderContent(Node* content)
    {
        RenderTexture* rt = hold(RenderTexture::create(64, 64, PixelFormat::RGBA8888));
        // Cleared to opaque black, so the parts the content leaves empty match the screen's black.
        rt->beginWithClear(0, 0, 0, 1);
        content->visit();
        rt->end();
        return rt;
    }

    void expectSamePixels(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected, int tolerance)
    {
        // An ASSERT here returns from this helper only; the calling test goes on.
        ASSERT_EQ(actual.size(), expected.size());
        int mismatches = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const RGBA a = at(actual, 64, x, y);
                const RGBA e = at(expected, 64, x, y);
                // Thanks to the short-circuit, ++mismatches runs only for a differing pixel. Every
                // mismatch is counted, but only the first five are reported.
                if (!engine_test::colorNear(a, e, tolerance) && ++mismatches <= 5)
                    ADD_FAILURE() << "(" << x << ", " << y << " from the top): got " << engine_test::toString(a)
                                  << ", want " << engine_test::toString(e);
            }
        }
        EXPECT_EQ(mismatches, 0);
    }

    std::vector<Ref*> keep;
};

} // namespace

TEST_F(RenderTextureTest, SceneDrawnIntoTheTextureEqualsTheSameSceneOnScreen)
{
    Node* content = makeContent();
    scene->addChild(content);
    step();
    const std::vector<uint8_t> screen = frame();
    // frame() rows are top first, so (32, 2) lies in the red band.
    EXPECT_RGBA_NEAR(at(screen, 64, 32, 2), (RGBA{255, 0, 0, 255}), 2);
    // Removed before drawing into the texture, so the next step shows nothing of it on screen.
    content->removeFromParent();

    RenderTexture* rt = renderContent(content);
    step();
    // The drawing went into the texture, not onto the screen, and left the screen's clear
    // colour and viewport as they were.
    EXPECT_RGBA_NEAR(pixel(32, 60), (RGBA{0, 0, 0, 255}), 2);
    EXPECT_RGBA_NEAR(pixel(4, 4), (RGBA{0, 0, 0, 255}), 2);

    // true asks for rows top first, the same order as frame(), so the two compare directly.
    Image* image = rt->newImage(true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 64);
    EXPECT_EQ(image->getHeight(), 64);
    EXPECT_FALSE(image->hasPremultipliedAlpha());
    // The screen is RGB565: pure colours survive it, so the two agree closely.
    expectSamePixels(imagePixels(image), screen, 4);
    image->release();

    // Without flipping, the rows come in GL's order: the bottom row first.
    Image* raw = rt->newImage(false);
    // Row 0 is the bottom row here, and (4, 0) lies in the blue lower-left square.
    EXPECT_RGBA_NEAR(at(imagePixels(raw), 64, 4, 0), (RGBA{0, 0, 255, 255}), 2);
    raw->release();

    // Shown through its sprite, the texture appears upright where the scene was.
    rt->setPosition(32, 32);
    // Centred at (32, 32), the 64 × 64 texture covers the window as the scene did.
    scene->addChild(rt);
    step();
    expectSamePixels(frame(), screen, 4);
}

TEST_F(RenderTextureTest, SavedPngDecodesToTheSamePixelsOnceTheFrameIsRendered)
{
    RenderTexture* rt = renderContent(makeContent());
    const std::string dir = FileUtils::getInstance()->getWritablePath();
    std::vector<std::string> outcomes;
    // Records each path passed back and whether that save worked, and checks each callback names
    // this render texture.
    const auto record = [&](RenderTexture* sender, const std::string& path, bool ok) {
        EXPECT_EQ(sender, rt);
        outcomes.push_back(path + (ok ? " ok" : " failed"));
    };
    EXPECT_EQ(rt->getSaveStatus(), RenderTexture::SaveStatus::NONE);
    // saveToFile only queues the save: it returns true at once, the status turns PENDING, and no
    // file exists until the next frame.
    EXPECT_TRUE(rt->saveToFile("shot.png", record));
    EXPECT_TRUE(rt->saveToFile("again.png", record));
    EXPECT_EQ(rt->getSaveStatus(), RenderTexture::SaveStatus::PENDING);
    EXPECT_TRUE(outcomes.empty());
    EXPECT_FALSE(std::filesystem::exists(dir + "shot.png")) << "nothing is written before the frame is rendered";

    step();
    // Both queued saves run during the step, in the order queued, each reporting the full path
    // under the writable directory.
    EXPECT_EQ(outcomes, (std::vector<std::string>{dir + "shot.png ok", dir + "again.png ok"}));
    EXPECT_EQ(rt->getSaveStatus(), RenderTexture::SaveStatus::SUCCEEDED);

    // Written in place: only the two files, no temporary left beside them.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"again.png", "shot.png"}));

    Image* decoded = new Image();
    ASSERT_TRUE(decoded->initWithImageFile(dir + "shot.png"));
    ASSERT_EQ(decoded->getWidth(), 64);
    ASSERT_EQ(decoded->getHeight(), 64);
    // Bytes divided by the 4096 pixels: 12288 bytes give 3 channels and 16384 give 4. Only RGB is
    // compared below, since the PNG may or may not carry alpha.
    const size_t channels = static_cast<size_t>(decoded->getDataLen()) / (64 * 64);
    ASSERT_TRUE(channels == 3 || channels == 4);
    Image* expected = rt->newImage(true);
    const std::vector<uint8_t> want = imagePixels(expected);
    int mismatches = 0;
    for (size_t p = 0; p < 64 * 64; ++p) {
        for (size_t c = 0; c < 3; ++c) {
            if (decoded->getData()[p * channels + c] != want[p * 4 + c])
                ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Top row first: the red band leads the file.
    EXPECT_EQ(decoded->getData()[0], 255);
    // The first pixel is the top-left one, inside the red band, so byte 0 is red 255 and byte 2,
    // its blue, is 0.
    EXPECT_EQ(decoded->getData()[2], 0);
    expected->release();
    decoded->release();
}

TEST_F(RenderTextureTest, SavingIntoAMissingDirectoryReportsFailure)
{
    RenderTexture* rt = renderContent(makeContent());
    const std::string path = FileUtils::getInstance()->getWritablePath() + "no/such/dir/shot.png";
    int calls = 0;
    bool succeeded = true;
    // Queuing still succeeds; the missing directory only shows when the save runs during the step.
    EXPECT_TRUE(rt->saveToFile("no/such/dir/shot.png", [&](RenderTexture*, const std::string& where, bool ok) {
        ++calls;
        succeeded = ok;
        EXPECT_EQ(where, path);
    }));
    step();
    // The callback runs once and reports failure, and the log names the full path that could not
    // be written.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(rt->getSaveStatus(), RenderTexture::SaveStatus::FAILED);
    EXPECT_TRUE(logged("could not save the texture to " + path));
    EXPECT_FALSE(std::filesystem::exists(path));

    // A name that names nothing fails at once.
    EXPECT_FALSE(rt->saveToFile("", nullptr));
    // The earlier FAILED status stays as it was after the rejected call.
    EXPECT_EQ(rt->getSaveStatus(), RenderTexture::SaveStatus::FAILED);
}

TEST_F(RenderTextureTest, IncompleteFramebufferFailsAndSaysWhy)
{
    GLint before = 0;
    // Saved so the test can check that a failed initialisation leaves the framebuffer binding as
    // it found it.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);

    // A colour format cannot serve as the depth attachment.
    auto* broken = new ProbeRenderTexture();
    EXPECT_FALSE(broken->initWithWidthAndHeight(16, 16, PixelFormat::RGBA8888, GL_RGBA4));
    EXPECT_TRUE(logged("the framebuffer is incomplete (GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT)"));
    // A failed initialisation leaves no sprite, and newImage then gives nullptr instead of pixels.
    EXPECT_EQ(broken->getSprite(), nullptr);
    EXPECT_EQ(broken->newImage(), nullptr);
    broken->release();
    GLint after = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(after, before);

    // A real depth format is fine.
    auto* withDepth = new ProbeRenderTexture();
    EXPECT_TRUE(withDepth->initWithWidthAndHeight(16, 16, PixelFormat::RGBA8888, GL_DEPTH_COMPONENT16));
    withDepth->release();

    logLines().clear();
    // A zero width is refused, with a log naming the size.
    EXPECT_EQ(RenderTexture::create(0, 10), nullptr);
    EXPECT_TRUE(logged("cannot make a texture of 0 x 10 points"));

    // The screen still draws afterwards.
    step();
    // A frame after the failures still clears the screen to black.
    EXPECT_RGBA_NEAR(pixel(4, 4), (RGBA{0, 0, 0, 255}), 2);
}

TEST_F(RenderTextureTest, ClearFillsTheTextureWithoutTouchingTheScreensClearColour)
{
    RenderTexture* rt = hold(RenderTexture::create(32, 16));
    // The sprite is flipped vertically, blends as premultiplied alpha, and is the render texture's
    // own child.
    EXPECT_EQ(rt->getSprite()->getScaleY(), -1.0f);
    EXPECT_EQ(rt->getSprite()->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    EXPECT_EQ(rt->getSprite()->getParent(), rt);

    rt->beginWithClear(0, 0, 1, 1);
    rt->end();
    step();
    // beginWithClear asked for colour only, so the clear flags hold GL_COLOR_BUFFER_BIT alone.
    EXPECT_EQ(rt->getClearFlags(), static_cast<GLbitfield>(GL_COLOR_BUFFER_BIT));
    Image* image = rt->newImage();
    ASSERT_EQ(image->getWidth(), 32);
    ASSERT_EQ(image->getHeight(), 16);
    const std::vector<uint8_t> pixels = imagePixels(image);
    // All four corners at tolerance 0: the clear must reach every edge of the 32 × 16 texture.
    for (int y : {0, 15})
        for (int x : {0, 31})
            EXPECT_RGBA_NEAR(at(pixels, 32, x, y), (RGBA{0, 0, 255, 255}), 0);
    image->release();

    // Filled with -1, so a query that wrote nothing would fail the check on the blue component.
    GLfloat clear[4] = {-1, -1, -1, -1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // The texture was cleared to blue, yet GL's clear colour has blue 0 again afterwards.
    EXPECT_EQ(clear[2], 0.0f);
    EXPECT_RGBA_NEAR(pixel(4, 4), (RGBA{0, 0, 0, 255}), 2);
}

// The bars beside a letterboxed design are the window's: a colour layer marked to cover the
// window, drawn into a render texture, fills the texture whatever the window's shape.
TEST_F(RenderTextureTest, AColourLayerMarkedToCoverTheWindowFillsTheWholeTexture)
{
    // The 64 x 64 design shown whole on a surface twice as wide and half as high.
    glview->getPlatformView()->setFrameSize(128, 32);
    // SHOW_ALL fits the 64 × 64 design into the 32-high frame at half size, leaving bars on both
    // sides of a 32 × 32 picture.
    glview->setDesignResolutionSize(64, 64, ResolutionPolicy::SHOW_ALL);
    const struct
    {
        const char* name;
        Color4B colour;
        RGBA expected; // over the opaque black the texture is cleared to
    } cases[] = {
        {"opaque", Color4B(0, 255, 0, 255), {0, 255, 0, 255}},
        {"translucent", Color4B(255, 0, 0, 128), {128, 0, 0, 255}},
    };
    // Red 255 at alpha 128 blended over opaque black leaves about 255 × 128 / 255 = 128 red, the
    // translucent case's expected value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LayerColor* layer = hold(LayerColor::create(c.colour));
        // Whatever the window's shape, every one of the 4096 texture pixels must take the layer's
        // colour.
        layer->setCoversWindow(true);
        RenderTexture* rt = hold(RenderTexture::create(64, 64, PixelFormat::RGBA8888));
        rt->beginWithClear(0, 0, 0, 1);
        layer->visit();
        rt->end();
        step();
        Image* image = rt->newImage();
        ASSERT_NE(image, nullptr);
        const std::vector<uint8_t> pixels = imagePixels(image);
        image->release();
        int uncovered = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const RGBA p = at(pixels, 64, x, y);
                // Colour only: the alpha a translucent layer leaves depends on the blend.
                if (std::abs(p[0] - c.expected[0]) > 2 || std::abs(p[1] - c.expected[1]) > 2 ||
                    std::abs(p[2] - c.expected[2]) > 2) {
                    // Counts every uncovered pixel but reports only the first three.
                    if (++uncovered <= 3)
                        ADD_FAILURE() << "(" << x << ", " << y << " from the top): got " << engine_test::toString(p);
                }
            }
        }
        EXPECT_EQ(uncovered, 0);
    }
}

TEST_F(RenderTextureTest, TextureHasThePixelSizeOfItsPointsOnADenseScreen)
{
    director->setContentScaleFactor(2.0f);
    RenderTexture* rt = hold(RenderTexture::create(20, 10));
    Texture2D* texture = rt->getSprite()->getTexture();
    // A content scale of 2 doubles the pixel size, so 20 × 10 points give a 40 × 20 texture, while
    // the sprite keeps the size in points.
    EXPECT_EQ(texture->getPixelsWide(), 40);
    EXPECT_EQ(texture->getPixelsHigh(), 20);
    EXPECT_TRUE(rt->getSprite()->getContentSize().equals(Size(20, 10)));
    Image* image = rt->newImage();
    EXPECT_EQ(image->getWidth(), 40);
    EXPECT_EQ(image->getHeight(), 20);
    image->release();
    // Only EXPECT checks precede this line, so the scale is always restored for later tests.
    director->setContentScaleFactor(1.0f);
}

TEST_F(RenderTextureTest, AutoDrawRedrawsItsOwnChildrenEachFrame)
{
    RenderTexture* rt = RenderTexture::create(64, 64);
    EXPECT_FALSE(rt->isAutoDraw());
    LayerColor* square = LayerColor::create(Color4B(0, 255, 0, 255), 8, 8);
    square->setPosition(4, 4);
    rt->addChild(square);
    scene->addChild(rt);
    step();
    // Without auto draw the children are not drawn at all.
    Image* image = rt->newImage(false);
    // Nothing was drawn, so the texture keeps its initial transparent black.
    EXPECT_RGBA_NEAR(at(imagePixels(image), 64, 6, 6), (RGBA{0, 0, 0, 0}), 0);
    image->release();

    rt->setAutoDraw(true);
    step();
    image = rt->newImage(false);
    // With auto draw on, the step draws the square, which spans 4 to 12 on both axes from the
    // bottom. So (6, 6) is green and (20, 20) stays transparent.
    EXPECT_RGBA_NEAR(at(imagePixels(image), 64, 6, 6), (RGBA{0, 255, 0, 255}), 2);
    EXPECT_RGBA_NEAR(at(imagePixels(image), 64, 20, 20), (RGBA{0, 0, 0, 0}), 0);
    image->release();
}

TEST_F(RenderTextureTest, GpusThatNeedASecondTargetStillDrawTheSamePicture)
{
    Node* content = makeContent();
    RenderTexture* plainRt = renderContent(content);

    Configuration* configuration = Configuration::getInstance();
    // Appends the extension to the real list and gathers GPU info again, so the next RenderTexture
    // takes the path for such GPUs.
    const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    configuration->overrideGLExtensions((extensions + " GL_QCOM_tiled_rendering").c_str());
    configuration->gatherGPUInfo();
    // Reset right before creation, so the count covers only this render texture.
    gles::resetCallCounts();
    RenderTexture* qcomRt = renderContent(content);
    EXPECT_EQ(gles::callCount(gles::Call::GenTextures), 2u) << "the target and its copy";
    step();
    Image* plain = plainRt->newImage();
    Image* qcom = qcomRt->newImage();
    // Tolerance 0: the second-target path must reproduce the plain texture exactly.
    expectSamePixels(imagePixels(qcom), imagePixels(plain), 0);
    plain->release();
    qcom->release();
    // Restores the real extension list and GPU info, so later tests see the actual device.
    configuration->clearGLExtensionsOverride();
    configuration->gatherGPUInfo();
}
