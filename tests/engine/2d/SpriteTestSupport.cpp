/*
 * Implements the sprite_test fixture and image helpers. SetUp configures a headless main screen of
 * the stage's size, puts the test clock into the director, creates a GL view with an exact-fit
 * design resolution of the same size, makes its context current, sets a 2D projection and runs an
 * empty scene. step() moves the clock on by 1/60 s and runs one main-loop pass per frame. frame()
 * and pixel() read the view back. makeTexture puts raw RGBA pixels into the texture cache, and
 * writePng writes them to a file.
 */
#include "tests/engine/2d/SpriteTestSupport.h"

#include <png.h>

#include <filesystem>

#include "engine/2d/Scene.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/GLView.h"
#include "engine/platform/MainScreen.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/RunLoop.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace sprite_test {

void Stage::SetUp()
{
    engine::MainScreen::Settings screen;
    screen.headless = true;
    screen.bounds = engine::Size(static_cast<float>(_width), static_cast<float>(_height));
    engine::MainScreen::configure(screen);

    director = engine::Director::getInstance();
    director->setClock(&clock);
    glview = engine::GLView::create("sprites");
    ASSERT_NE(glview, nullptr);
    director->setOpenGLView(glview);
    glview->setDesignResolutionSize(static_cast<float>(_width), static_cast<float>(_height),
                                    engine::ResolutionPolicy::EXACT_FIT);
    glview->getPlatformView()->makeCurrent();
    director->setProjection(engine::Director::Projection::_2D);

    scene = engine::Scene::create();
    director->runWithScene(scene);
    step(2); // the first frame measures no time; the second enters the scene
}

void Stage::TearDown()
{
    // The sprite frame cache is destroyed first, then the director is ended and given one more
    // main-loop pass.
    engine::SpriteFrameCache::destroyInstance();
    if (director) {
        director->end();
        director->mainLoop();
    }
    engine::RunLoop::destroyInstance();
}

void Stage::step(int frames)
{
    for (int i = 0; i < frames; ++i) {
        clock.advance(1.0 / 60.0);
        director->mainLoop();
    }
}

std::vector<uint8_t> Stage::frame()
{
    int w = 0;
    int h = 0;
    return glview->getPlatformView()->readPixels(&w, &h);
}

RGBA Stage::pixel(int x, int y)
{
    int w = 0;
    int h = 0;
    const std::vector<uint8_t> pixels = glview->getPlatformView()->readPixels(&w, &h);
    // A point outside the view reads as transparent black.
    if (x < 0 || y < 0 || x >= w || y >= h)
        return {0, 0, 0, 0};
    // y counts up from the bottom of the view, like sprite positions, and the buffer's rows are
    // taken top first, so y = 0 reads the last row. Each pixel is 4 bytes.
    const size_t i = (static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

std::vector<RGBA> solid(int width, int height, const RGBA& colour)
{
    return std::vector<RGBA>(static_cast<size_t>(width) * static_cast<size_t>(height), colour);
}

engine::Texture2D* makeTexture(const std::string& key, int width, int height, const std::vector<RGBA>& pixels,
                               bool premultiplied)
{
    auto* image = new engine::Image();
    engine::Texture2D* texture = nullptr;
    // Each RGBA is read as 4 bytes with 8 bits per component, so the byte length is the pixel
    // count × 4.
    if (image->initWithRawData(reinterpret_cast<const unsigned char*>(pixels.data()),
                               static_cast<ssize_t>(pixels.size() * 4), width, height, 8, premultiplied))
        texture = engine::Director::getInstance()->getTextureCache()->addImage(image, key);
    // The image is released whatever the result. makeTexture returns null when the raw data is
    // rejected.
    image->release();
    return texture;
}

bool writePng(const std::string& path, int width, int height, const std::vector<RGBA>& pixels)
{
    // Parent folders are created so that tests can write into new subfolders such as full/img.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // This uses libpng's simplified write API. A row stride of 0 lets it compute the stride from
    // the width, and null means no colour map.
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

} // namespace sprite_test
